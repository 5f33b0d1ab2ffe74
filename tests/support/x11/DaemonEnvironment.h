// The environment a test gives the real Tavio_Driver it starts: its working
// directory (also its runtime directory), the test's private X display, a
// fixed language, and GTK kept from reaching for session services the test
// machine does not run.
#ifndef TESTS_SUPPORT_X11_DAEMONENVIRONMENT_H
#define TESTS_SUPPORT_X11_DAEMONENVIRONMENT_H

#include <cstdlib>
#include <map>
#include <string>

inline std::map<std::string, std::string>
DaemonEnvironment(const std::string &workDir, const std::string &display) {
  // Under ThreadSanitizer, the daemon's wxWidgets internals are not checked
  // (see WxTestApp.cpp).
  const char *tsan = std::getenv("TSAN_OPTIONS");
  // The working directory doubles as the runtime directory, so that daemons
  // of tests running side by side each hold a single-instance lock of their
  // own.
  return {{"BOARD_DRIVER_HOME", workDir},
          {"XDG_RUNTIME_DIR", workDir},
          {"DISPLAY", display},
          {"LANG", "C.UTF-8"},
          {"LC_ALL", ""},
          {"NO_AT_BRIDGE", "1"},
          {"GSETTINGS_BACKEND", "memory"},
          {"TSAN_OPTIONS", std::string(tsan ? tsan : "") +
                               ":ignore_noninstrumented_modules=1"}};
}

#endif
