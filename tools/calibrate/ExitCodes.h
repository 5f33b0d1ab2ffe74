// The exit status of tavio-calibrate, one per outcome, so that scripts and
// the desktop can tell them apart. Listed in --help and the manual page.
#ifndef CALIBRATE_EXITCODES_H
#define CALIBRATE_EXITCODES_H

namespace ExitCode {

constexpr int kSaved = 0;     // every point taken; the driver saved them
constexpr int kUsage = 1;     // bad command line
constexpr int kCancelled = 2; // Esc, the window closed, or a signal
constexpr int kTimedOut = 3;  // no point within the time limit
constexpr int kNoDaemon = 4;  // nothing listens on the driver's IPC port
constexpr int kNoBoard = 5;   // the driver refused: no board attached
constexpr int kTakenOver = 6; // the driver dropped the connection
constexpr int kNoDisplay = 7; // no X display to show the targets on
// Every point taken, but the driver did not write the configuration.
constexpr int kNotSaved = 8;

} // namespace ExitCode

#endif // CALIBRATE_EXITCODES_H
