// The environment a test gives the real Tavio_Driver it starts: its working
// directory (also its runtime directory), the test's private X display and
// the XTest pointer on it (whatever session the caller runs in: from a
// Wayland desktop the daemon would otherwise choose the uinput pointer, which
// the private display never sees), a fixed language, and GTK kept from
// reaching for session services the test machine does not run. Tests of the
// uinput pointer set BOARD_POINTER_BACKEND themselves.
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
          {"BOARD_POINTER_BACKEND", "xtest"},
          {"LANG", "C.UTF-8"},
          {"LC_ALL", ""},
          {"NO_AT_BRIDGE", "1"},
          {"GSETTINGS_BACKEND", "memory"},
          {"TSAN_OPTIONS", std::string(tsan ? tsan : "") +
                               ":ignore_noninstrumented_modules=1"}};
}

#endif
