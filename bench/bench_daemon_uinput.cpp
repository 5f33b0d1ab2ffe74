// The whole daemon with the emulated optical touch screen attached, once
// with each pointer backend, against a private Xvfb: the time from a
// raw-touch report written to the board's node to
//   uinput  the first event the daemon writes to /dev/uinput (emulated in
//           the same testbed, so umockdev's forwarding of the write to this
//           process is part of the figure)
//   touch   the SYN_REPORT that ends the frame on the virtual touch screen
//           (the same emulated /dev/uinput)
//   xtest   the raw motion an XInput2 observer of the X server sees
//
// Runs inside umockdev's preload (the daemon inherits the testbed):
//   testbed/run-in-umockdev <build>/bench/bench_daemon_uinput [reports]
#include "BenchDaemon.h"
#include "BenchFigures.h"
#include "XPointerRecorder.h"
#include "support/InputReportCases.h"
#include "testbed/EmulatedTouchScreen.h"
#include "testbed/EmulatedUinput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Contact Down(uint16_t x, uint16_t y) {
  return Contact{0x05, 0, x, y, 3, 4};
}
Contact Up(uint16_t x, uint16_t y) {
  return Contact{0x04, 0, x, y, 0, 0};
}
const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

class Bench {
public:
  bool Start() {
    if (!daemon.StartDisplay(1920, 1080) || !pointer.Open(daemon.Display()))
      return false;
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
    uinput = std::make_unique<EmulatedUinput>(bed.Testbed());
    return true;
  }

  // Starts the daemon with the backend and waits until it streams touches.
  bool StartDaemon(const char *backend) {
    return StartOnTouchScreen(daemon, controller, backend);
  }

  void StopDaemon() { daemon.Stop(); }

  bool Send(const Contact &contact) {
    return bed.SendInputReport(screen,
                               TouchReport(0x34, contact, kAbsent, 1, 1)) &&
           bed.WaitUntilInputRead(screen);
  }

  // Reports alternating between two points far enough apart that the
  // smoothed pointer moves at once; the pen stays down throughout.
  void Latency(const std::string &backend, int count) {
    const bool viaUinput = backend != "xtest";
    Send(Down(16500, 16250));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Clear(viaUinput);
    std::vector<double> times;
    int misses = 0;
    for (int i = 0; i < count; ++i) {
      const uint16_t x = (i % 2) ? 16500 : 17500;
      const auto t0 = Clock::now();
      if (!bed.SendInputReport(
              screen, TouchReport(0x34, Down(x, 16250), kAbsent, 1, 1)))
        break;
      // The touch screen's frame of one contact moving along x: its
      // position, the single-touch position and the SYN_REPORT.
      const bool seen = backend == "touch"    ? uinput->WaitForEvents(3, 2000)
                        : backend == "uinput" ? uinput->WaitForEvents(1, 2000)
                                              : pointer.WaitForCount(1, 2000);
      const auto t1 = Clock::now();
      if (seen)
        times.push_back(
            std::chrono::duration<double, std::micro>(t1 - t0).count());
      else
        ++misses;
      bed.WaitUntilInputRead(screen);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      Clear(viaUinput);
      daemon.DrainConsole();
    }
    Send(Up(16500, 16250));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Clear(viaUinput);
    std::printf("%s: report -> %s, %zu reports (%d without event):\n",
                backend.c_str(),
                backend == "touch"    ? "SYN_REPORT of its frame at /dev/uinput"
                : backend == "uinput" ? "event written to /dev/uinput"
                                      : "X raw motion at an observer",
                times.size(), misses);
    if (!times.empty())
      PrintLatency(times);
  }

private:
  void Clear(bool viaUinput) {
    if (viaUinput)
      uinput->TakeEvents();
    else
      pointer.Take();
  }
  RealDaemon daemon;
  XPointerRecorder pointer;
  EmulatedTouchScreen bed;
  ControllerModel controller;
  EmulatedDevice screen;
  std::unique_ptr<EmulatedUinput> uinput;
};

} // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  Bench bench;
  if (!bench.Start())
    return 1;
  for (const char *backend : {"uinput", "touch", "xtest"}) {
    if (!bench.StartDaemon(backend))
      return 1;
    bench.Latency(backend, count);
    bench.StopDaemon();
  }
  return 0;
}
