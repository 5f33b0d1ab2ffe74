// The start of the whole daemon for the benchmark drivers: the optical touch
// screen's configuration, the daemon on the private display with a pointer
// backend, and the wait until the board is attached and start-up has
// settled, so that the figures measure only what comes after.
#ifndef BENCH_BENCHDAEMON_H
#define BENCH_BENCHDAEMON_H

#include "RealDaemon.h"
#include "support/DvtConfig.h"
#include "support/TcpListener.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

// Starts the daemon with backend ("xtest" or "uinput") and the variables of
// env added to its environment, and waits until the controller has been set
// to the data mode once more than before (the touch screen streams raw
// touches). False, with the daemon's console on standard error, when it did
// not attach within 20 s.
inline bool
StartOnTouchScreen(RealDaemon &daemon, const ControllerModel &controller,
                   const char *backend,
                   const std::map<std::string, std::string> &env = {}) {
  const size_t before = controller.DataModeRequests();
  daemon.Dir().write("Config/config.xml",
                     DvtConfigText(TcpListener::FreePort()));
  const auto attached = [&] {
    daemon.DrainConsole();
    return controller.DataModeRequests() > before;
  };
  std::map<std::string, std::string> all = env;
  all["BOARD_POINTER_BACKEND"] = backend;
  if (!daemon.Start(all) || !WaitFor(attached, std::chrono::seconds(20))) {
    std::fprintf(stderr, "the daemon did not attach:\n%s\n",
                 daemon.Transcript().c_str());
    return false;
  }
  // The receiver thread ends right after the data mode; the figures start
  // once it has gone and start-up has settled.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  daemon.DrainConsole();
  return true;
}

#endif
