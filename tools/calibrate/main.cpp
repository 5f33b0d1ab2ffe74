// tavio-calibrate (installed also as Orient_Run in the driver's working
// directory, which the driver starts from the board's orient key): the
// on-screen calibration of the board with the running Tavio_Driver.
// `tavio-calibrate --help` tells the options and exit codes.
#include "CalibrateApp.h"
#include "ExitCodes.h"
#include "Options.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(CalibrateApp);

int main(int argc, char **argv) {
  // --help and a bad command line are answered without a display.
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    std::fprintf(stderr, "tavio-calibrate: %s\n", error.c_str());
    return ExitCode::kUsage;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return ExitCode::kSaved;
  }
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
    std::puts("tavio-calibrate: no X display to show the targets on (is "
              "DISPLAY set?)");
    return ExitCode::kNoDisplay;
  }
  return wxEntry(argc, argv);
}
