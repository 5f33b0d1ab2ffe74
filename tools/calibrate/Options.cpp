/*
 * Turns the argument list into Options in one left-to-right pass, stopping at the first problem
 * with a one-line reason in error. A value comes either joined as --name=value or as the next
 * argument. Checks that involve more than one option run after the pass, so they do not depend on
 * argument order. IsGridCount serves both --points and the default count, and UsageText takes its
 * exit codes from the ExitCode constants.
 */
#include "Options.h"

#include "ExitCodes.h"

#include <cerrno>
#include <cstdlib>

namespace {

// A whole decimal number in [min, max].
bool ParseNumber(const std::string &text, int min, int max, int &out) {
  // strtol on an empty string parses nothing and leaves end on the terminator, so the check below
  // would otherwise accept it as 0.
  if (text.empty())
    return false;
  char *end = nullptr;
  // errno is reset so that an ERANGE seen afterwards comes from this call alone.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Trailing text such as "12abc" stops end at 'a' and is rejected. The range is checked on the
  // long before narrowing, so a huge value cannot wrap into range.
  if (errno != 0 || *end != '\0' || value < min || value > max)
    return false;
  out = static_cast<int>(value);
  return true;
}

} // namespace

bool IsGridCount(int points) {
  return points == 4 || points == 9 || points == 12 || points == 20 ||
         points == 25;
}

bool ParseOptions(const std::vector<std::string> &args, Options &options,
                  std::string &error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    std::string name = arg, value;
    bool hasValue = false;
    const std::size_t eq = arg.find('=');
    // Only arguments beginning with "--" are split at '='. "--points=9" gives name "--points" and
    // value "9", while "-h=1" keeps its whole text as the name and is reported as unknown.
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // An inline value wins. Otherwise the next argument is consumed and i advanced, so the loop
    // does not read it again as an option; "--points --help" therefore tries to parse "--help" as
    // the number.
    const auto takeValue = [&]() {
      if (hasValue)
        return true;
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };

    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--side-keys") {
      options.sideKeys = true;
    } else if (name == "--points") {
      if (!takeValue())
        return false;
      int n = 0;
      // The range check comes first; "16" then passes it but fails the grid check.
      if (!ParseNumber(value, 1, 25, n) || !IsGridCount(n)) {
        error = "--points takes 4, 9, 12, 20 or 25, not \"" + value + "\"";
        return false;
      }
      options.points = n;
    } else if (name == "--timeout") {
      if (!takeValue())
        return false;
      int s = 0;
      if (!ParseNumber(value, 1, 3600, s)) {
        error = "--timeout takes seconds from 1 to 3600, not \"" + value + "\"";
        return false;
      }
      options.timeoutSeconds = s;
    } else {
      error = "unknown option \"" + arg + "\" (see --help)";
      return false;
    }
  }
  // Checked after the loop so that "--points 9 --side-keys" and the reverse order are both
  // rejected; points stays 0 unless --points was given.
  if (options.sideKeys && options.points != 0) {
    error = "--side-keys always measures 4 points; leave out --points";
    return false;
  }
  return true;
}

std::string UsageText() {
  using namespace ExitCode;
  // Exit codes are turned into text from the constants, so the help cannot drift from them.
  const auto code = [](int c) { return std::to_string(c); };
  // BOARD_WORKDIR is joined to the adjacent literals at compile time, so it must expand to a
  // string literal.
  return "Usage: tavio-calibrate [--points N] [--side-keys] [--timeout S]\n"
         "\n"
         "Calibrates the board with the running Tavio_Driver: shows one "
         "target at a\n"
         "time on the whole screen; touch each with the pen and hold it "
         "until the next\n"
         "one appears. The driver saves the new calibration after the last "
         "target.\n"
         "\n"
         "  --points N   targets to touch: 4, 9, 12, 20 or 25 (default: as "
         "many as the\n"
         "               stored calibration has, else 9)\n"
         "  --side-keys  measure the two ends of both side-key strips of the "
         "frame instead\n"
         "  --timeout S  give up after S seconds without a point (default "
         "60)\n"
         "  --help       this text\n"
         "\n"
         "Esc or closing the window cancels: nothing is saved and the stored "
         "calibration\n"
         "stays. The driver's IPC port is read from Config/config.xml in the "
         "driver's\n"
         "working directory ($BOARD_DRIVER_HOME, else " BOARD_WORKDIR ").\n"
         "\n"
         "Standard output: one line per target shown, \"target K of N at "
         "X,Y\" (X,Y the\n"
         "screen pixel; \"at -\" for a side-key end), then one closing line.\n"
         "\n"
         "Exit status:\n"
         "  " +
         code(kSaved) +
         "  calibration saved\n"
         "  " +
         code(kUsage) +
         "  bad command line\n"
         "  " +
         code(kCancelled) +
         "  cancelled (Esc, window closed, SIGINT or SIGTERM)\n"
         "  " +
         code(kTimedOut) +
         "  no point measured within the time limit\n"
         "  " +
         code(kNoDaemon) +
         "  no driver listening on the IPC port (or no configuration to\n"
         "     find the port in)\n"
         "  " +
         code(kNoBoard) +
         "  the driver refused: no board attached\n"
         "  " +
         code(kTakenOver) +
         "  the driver dropped the connection (another "
         "program took it over,\n"
         "     or the driver stopped)\n"
         "  " +
         code(kNoDisplay) + "  no X display\n" + "  " + code(kNotSaved) +
         "  every point measured, but the driver did not save them (it\n"
         "     cannot write Config/config.xml)\n";
}
