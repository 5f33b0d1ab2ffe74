// xrandr on a test's private display, for the tests that split a wide
// screen into monitors ("--setmonitor NAME W/mmxH/mm+X+Y none") or redefine
// them ("--delmonitor NAME").
#ifndef TESTS_SUPPORT_X11_XRANDR_H
#define TESTS_SUPPORT_X11_XRANDR_H

#include <cstdlib>
#include <string>

// Runs xrandr with arguments on display; true when it succeeded.
inline bool Xrandr(const std::string &display, const std::string &arguments) {
  const std::string command =
      "DISPLAY=" + display + " xrandr " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

#endif // TESTS_SUPPORT_X11_XRANDR_H
