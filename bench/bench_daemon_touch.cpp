// The whole daemon with the emulated optical touch screen attached, against
// a private Xvfb:
//   latency N  time from a raw-touch report written to the node to the
//              pointer motion an XInput2 observer sees (N reports)
//   idle S     CPU and wake-ups of all the daemon's threads over S seconds,
//              board attached, no touch
//   hold S     CPU and X events while a finger is held still for S seconds
// Without arguments all three run: latency 500, idle 10, hold 5.
//
// Runs inside umockdev's preload (the daemon inherits the testbed):
//   testbed/run-in-umockdev <build>/bench/bench_daemon_touch
#include "BenchDaemon.h"
#include "BenchFigures.h"
#include "XPointerRecorder.h"
#include "support/InputReportCases.h"
#include "testbed/EmulatedTouchScreen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  double cpuSeconds = 0;
  long wakeups = 0; // voluntary + involuntary context switches
  int threads = 0;
};

// Summed over every thread of process pid.
Usage ProcessUsage(pid_t pid) {
  Usage u;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(base.c_str());
  if (!dir)
    return u;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (const dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.')
      continue;
    ++u.threads;
    std::ifstream stat(base + "/" + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)),
                     std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string f;
      long utime = 0, stime = 0;
      for (int i = 3; i <= 15 && (fields >> f); ++i) {
        if (i == 14)
          utime = std::atol(f.c_str());
        if (i == 15)
          stime = std::atol(f.c_str());
      }
      u.cpuSeconds += (utime + stime) / tick;
    }
    std::ifstream status(base + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        u.wakeups += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
  closedir(dir);
  return u;
}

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
    if (!daemon.StartDisplay(1920, 1080) || !pointer.Open(daemon.Display())) {
      std::fprintf(stderr, "no X display\n");
      return false;
    }
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
    return StartOnTouchScreen(daemon, controller, "xtest");
  }

  void Stop() { daemon.Stop(); }

  bool Send(const Contact &contact) {
    return bed.SendInputReport(screen,
                               TouchReport(0x34, contact, kAbsent, 1, 1)) &&
           bed.WaitUntilInputRead(screen);
  }

  void Latency(int count) {
    std::vector<double> times;
    Send(Down(16500, 16250));
    pointer.WaitForEvent(XPointerEvent::Press(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pointer.Take();
    int misses = 0;
    for (int i = 0; i < count; ++i) {
      // Far enough apart that the smoothed pointer moves at the first pass.
      const uint16_t x = (i % 2) ? 16500 : 17500;
      const auto t0 = Clock::now();
      if (!bed.SendInputReport(
              screen, TouchReport(0x34, Down(x, 16250), kAbsent, 1, 1)))
        break;
      if (!pointer.WaitForCount(1, 2000)) {
        ++misses;
        continue;
      }
      const auto t1 = Clock::now();
      times.push_back(
          std::chrono::duration<double, std::micro>(t1 - t0).count());
      bed.WaitUntilInputRead(screen);
      // Let the smoothed pointer settle on the new point.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pointer.Take();
      daemon.DrainConsole();
    }
    Send(Up(16500, 16250));
    pointer.WaitForEvent(XPointerEvent::Release(1));
    std::printf("report -> X raw motion, %zu reports (%d without motion):\n",
                times.size(), misses);
    PrintLatency(times);
  }

  void Idle(int seconds) {
    daemon.DrainConsole();
    const Usage before = ProcessUsage(daemon.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Usage after = ProcessUsage(daemon.Pid());
    daemon.DrainConsole();
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf("idle, board attached, %d s: %d threads, CPU %.3f s "
                "(%.4f %% of a core), %ld wake-ups (%.2f per second)\n",
                seconds, after.threads, cpu, 100.0 * cpu / seconds,
                after.wakeups - before.wakeups,
                double(after.wakeups - before.wakeups) / seconds);
  }

  void Hold(int seconds) {
    pointer.Take();
    Send(Down(16500, 16250));
    pointer.WaitForEvent(XPointerEvent::Press(1));
    const Usage before = ProcessUsage(daemon.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Usage after = ProcessUsage(daemon.Pid());
    const std::vector<XPointerEvent> events = pointer.Take();
    Send(Up(16500, 16250));
    pointer.WaitForEvent(XPointerEvent::Release(1));
    daemon.DrainConsole();
    int motions = 0, buttons = 0;
    for (const XPointerEvent &e : events)
      (e.type == XPointerEvent::kMotion ? motions : buttons)++;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf("finger held still, %d s: CPU %.3f s (%.2f %% of a core), "
                "%ld wake-ups; X events: %d motions, %d button events:",
                seconds, cpu, 100.0 * cpu / seconds,
                after.wakeups - before.wakeups, motions, buttons);
    for (const XPointerEvent &e : events)
      if (e.type != XPointerEvent::kMotion)
        std::printf(" %s", ToString(e).c_str());
    std::printf("\n");
  }

private:
  RealDaemon daemon;
  XPointerRecorder pointer;
  EmulatedTouchScreen bed;
  ControllerModel controller;
  EmulatedDevice screen;
};

} // namespace

int main(int argc, char **argv) {
  Bench bench;
  if (!bench.Start())
    return 1;
  const std::string what = argc > 1 ? argv[1] : "all";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "latency" || what == "all")
    bench.Latency(n > 0 ? n : 500);
  if (what == "idle" || what == "all")
    bench.Idle(n > 0 && what == "idle" ? n : 10);
  if (what == "hold" || what == "all")
    bench.Hold(n > 0 && what == "hold" ? n : 5);
  bench.Stop();
  return 0;
}
