// Looks for running programs by name in /proc: how the daemon tells whether
// the whiteboard software is already running before it starts it.
#ifndef PROCESSSCAN_H
#define PROCESSSCAN_H

// pid of the first process whose program name (argv[0] without its path)
// is name, compared case-sensitively when exact, ignoring letter case
// otherwise; -1 when there is none, -2 when /proc cannot be read.
long FindProcessByName(const char *name, bool exact);

// Whether the whiteboard software ("KestoWBSW", exact name) is running.
bool IsSoftwareRunning();

#endif // PROCESSSCAN_H
