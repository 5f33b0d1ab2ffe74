// The command line of tavio-calibrate.
#ifndef CALIBRATE_OPTIONS_H
#define CALIBRATE_OPTIONS_H

#include <string>
#include <vector>

struct Options {
  // Calibration points to measure; 0: the stored calibration's count (or 9).
  int points = 0;
  // Measure the ends of the side-key strips instead of the screen.
  bool sideKeys = false;
  // Seconds without a measured point before the calibration is given up.
  int timeoutSeconds = 60;
  bool help = false;
};

// The point counts the driver lays out as a grid.
bool IsGridCount(int points);

// Parses args (without the program name). False with a one-line reason in
// error when an option is unknown, lacks its value or has a value out of
// range.
bool ParseOptions(const std::vector<std::string> &args, Options &options,
                  std::string &error);

// The --help text.
std::string UsageText();

#endif // CALIBRATE_OPTIONS_H
