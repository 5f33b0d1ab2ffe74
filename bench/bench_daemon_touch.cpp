// The whole daemon with the emulated optical touch screen attached, against
// a private Xvfb:
//   latency N  time from a raw-touch report written to the node to the
//              pointer motion an XInput2 observer sees (N reports)
//   idle S     CPU and wake-ups of all the daemon's threads over S seconds,
//              board attached, no touch
//   hold S     CPU and X events while a finger is held still for S seconds
//   draw S R   CPU and wake-ups (context switches) of the whole daemon while
//              a finger draws circles for S seconds at R reports a second
//              (default 10 s at 100 and at 200), per report; the rate the
//              emulation kept is printed beside the one asked for
//   hops N     where the time of `latency` goes: N reports, each followed
//              hop by hop (the daemon runs with the hop trace on, see
//              Source/HopTrace/HopTrace.h), and the median and 99th
//              percentile of every hop's time since the previous hop
// Without arguments latency 500, idle 10 and hold 5 run.
//
// Runs inside umockdev's preload (the daemon inherits the testbed), best in a
// network namespace of its own, from the source tree's root:
//   unshare -n sh -c 'ip link set lo up && testbed/run-in-umockdev
//       build/dev/bench/bench_daemon_touch hops 500'
#include "BareReader.h"
#include "BenchDaemon.h"
#include "BenchFigures.h"
#include "HopTrace.h"
#include "XPointerRecorder.h"
#include "support/InputReportCases.h"
#include "testbed/EmulatedTouchScreen.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each thread's share of what happened between two snapshots, per report:
// which threads wake and whether they went to sleep themselves (voluntary)
// or were switched out.
void PrintPerThread(const Usage &before, const Usage &after, long reports) {
  if (reports <= 0)
    return;
  std::printf("  %-8s %-16s %10s %12s %12s\n", "thread", "name", "CPU ms",
              "vol/report", "invol/report");
  for (const auto &[tid, a] : after.byThread) {
    const auto b = before.byThread.find(tid);
    const ThreadUsage zero;
    const ThreadUsage &p = b == before.byThread.end() ? zero : b->second;
    const long vol = a.voluntary - p.voluntary;
    const long invol = a.involuntary - p.involuntary;
    if (vol == 0 && invol == 0)
      continue;
    std::printf("  %-8ld %-16s %10.1f %12.2f %12.2f\n", tid, a.name.c_str(),
                1000.0 * (a.cpuSeconds - p.cpuSeconds), double(vol) / reports,
                double(invol) / reports);
  }
}

Contact Down(uint16_t x, uint16_t y) {
  return Contact{0x05, 0, x, y, 3, 4};
}
Contact Up(uint16_t x, uint16_t y) {
  return Contact{0x04, 0, x, y, 0, 0};
}
const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

// Report i of a finger drawing circles (about 340 px across on 1920 x 1080,
// one turn a second) at rate reports a second.
Contact CirclePoint(long i, int rate) {
  const double kPi = 3.14159265358979323846;
  const double a = 2 * kPi * double(i) / rate;
  return Down(static_cast<uint16_t>(16500 + 3000 * std::cos(a)),
              static_cast<uint16_t>(16250 + 5300 * std::sin(a)));
}

// What reading the node costs by itself, per report: one thread of this
// process that waits in poll and reads, as any reader of the node must.
// On the emulated node every read also asks umockdev's preload, which
// answers over a socket, so this is the baseline the daemon's own figures
// are read against.
struct ReadCost {
  double cpuPerReport = 0; // seconds
  double wakeupsPerReport = 0;
  double rateKept = 0;
};

// The hops of one report, in order, as the hops table names them.
const char *const kHopNames[HopTrace::kHopCount] = {
    "node written",       "reader read returned", "dispatcher dequeued",
    "callback entered",   "work thread took it",  "X request flushed",
    "observer saw motion"};

class Bench {
public:
  ~Bench() { HopTrace::UnmapRing(ring); }

  // The display and the emulated touch screen, without the daemon yet.
  bool Prepare() {
    if (!daemon.StartDisplay(1920, 1080) || !pointer.Open(daemon.Display())) {
      std::fprintf(stderr, "no X display\n");
      return false;
    }
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
    return true;
  }

  // With trace, the daemon records its hops into a ring in its directory.
  bool Start(bool trace) {
    std::map<std::string, std::string> env;
    if (trace) {
      const std::string path = (daemon.Dir().path() / "hops.ring").string();
      if (!HopTrace::CreateRingFile(path.c_str()) ||
          !(ring = HopTrace::MapRing(path.c_str()))) {
        std::fprintf(stderr, "cannot make the hop ring %s\n", path.c_str());
        return false;
      }
      env[HopTrace::kEnvVariable] = path;
    }
    return StartOnTouchScreen(daemon, controller, "xtest", env);
  }

  void Stop() { daemon.Stop(); }

  bool Send(const Contact &contact) {
    return bed.SendInputReport(screen,
                               TouchReport(0x34, contact, kAbsent, 1, 1)) &&
           bed.WaitUntilInputRead(screen);
  }

  void Latency(int count, std::vector<double> bare) {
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
    if (!bare.empty() && !times.empty()) {
      std::printf("report -> bare read of the node returned, same run, %zu "
                  "reports:\n",
                  bare.size());
      PrintLatency(bare); // sorts
      std::printf("  median of the daemon / median of the bare read: %.2f\n",
                  Percentile(times, 0.5) / Percentile(bare, 0.5));
    }
  }

  // Like Latency, each report with a scan time of its own; the hops of each
  // are picked from the ring once the pointer has settled.
  void Hops(int count) {
    using namespace HopTrace;
    constexpr int kHops = kHopCount;
    std::vector<double> deltas[kHops]; // [0]: the total
    int incomplete = 0, missing[kHops] = {};
    Send(Down(16500, 16250));
    pointer.WaitForEvent(XPointerEvent::Press(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pointer.Take();
    for (int i = 0; i < count; ++i) {
      const uint16_t x = (i % 2) ? 16500 : 17500;
      // Never the scan time 1 of the press above.
      const uint16_t scan = static_cast<uint16_t>(2 + i % 60000);
      const uint64_t from = ring->appended.load();
      Append(*ring, kNodeWritten, scan);
      if (!bed.SendInputReport(
              screen, TouchReport(0x34, Down(x, 16250), kAbsent, scan, 1)))
        break;
      if (pointer.WaitForCount(1, 2000))
        Append(*ring, kObserverSaw, scan);
      bed.WaitUntilInputRead(screen);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pointer.Take();
      daemon.DrainConsole();

      // The first record of each hop for this report.
      uint64_t at[kHops] = {};
      const uint64_t to = ring->appended.load();
      for (uint64_t r = to - from > kCapacity ? to - kCapacity : from; r < to;
           ++r) {
        const Record &record = ring->records[r % kCapacity];
        if (record.scanTime == scan && record.hop < kHops && !at[record.hop])
          at[record.hop] = record.ns;
      }
      bool whole = true;
      for (int h = 0; h < kHops; ++h)
        if (!at[h]) {
          ++missing[h];
          whole = false;
        }
      if (!whole) {
        ++incomplete;
        continue;
      }
      for (int h = 1; h < kHops; ++h)
        deltas[h].push_back((double(at[h]) - double(at[h - 1])) / 1000);
      deltas[0].push_back((double(at[kHops - 1]) - double(at[0])) / 1000);
    }
    Send(Up(16500, 16250));
    pointer.WaitForEvent(XPointerEvent::Release(1));

    std::printf("report -> X raw motion by hop, %zu reports (%d incomplete",
                deltas[0].size(), incomplete);
    for (int h = 0; h < kHops; ++h)
      if (missing[h])
        std::printf("; %d without \"%s\"", missing[h], kHopNames[h]);
    std::printf("):\n");
    if (deltas[0].empty())
      return;
    std::printf("  %-46s %10s %10s\n", "hop (time since the previous hop)",
                "median us", "p99 us");
    for (int h = 1; h <= kHops; ++h) {
      std::vector<double> &d = deltas[h % kHops];
      std::sort(d.begin(), d.end());
      const std::string name =
          h < kHops ? std::string(kHopNames[h - 1]) + " -> " + kHopNames[h]
                    : std::string("total: ") + kHopNames[0] + " -> " +
                          kHopNames[kHops - 1];
      std::printf("  %-46s %10.1f %10.1f\n", name.c_str(), Percentile(d, 0.5),
                  Percentile(d, 0.99));
    }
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

  // The bare read of the node at rate reports a second for seconds, with
  // the reports the drawing sends (see ReadCost).
  ReadCost BareRead(int seconds, int rate) {
    ReadCost cost;
    BareReader reader(screen.devNode);
    if (!reader.Running())
      return cost;
    const ThreadUsage before = reader.Usage();
    const auto start = Clock::now();
    const auto period = std::chrono::nanoseconds(1000000000L / rate);
    long sent = 0;
    for (long i = 1; i <= long(seconds) * rate; ++i) {
      std::this_thread::sleep_until(start + i * period);
      if (!Send(CirclePoint(i, rate)))
        break;
      ++sent;
    }
    const double elapsed =
        std::chrono::duration<double>(Clock::now() - start).count();
    const ThreadUsage after = reader.Usage();
    if (sent > 0) {
      cost.cpuPerReport = (after.cpuSeconds - before.cpuSeconds) / sent;
      cost.wakeupsPerReport = double(after.voluntary + after.involuntary -
                                     before.voluntary - before.involuntary) /
                              sent;
      cost.rateKept = sent / elapsed;
    }
    return cost;
  }

  // Report written -> the bare read of it returned, count reports sent as
  // Latency sends them: the baseline of the daemon's latency.
  std::vector<double> BareReadLatency(int count) {
    std::vector<double> times;
    BareReader reader(screen.devNode);
    if (!reader.Running())
      return times;
    long bytes = 0;
    for (int i = 0; i < count; ++i) {
      const uint16_t x = (i % 2) ? 16500 : 17500;
      const std::vector<uint8_t> report =
          TouchReport(0x34, Down(x, 16250), kAbsent, 1, 1);
      const auto t0 = Clock::now();
      if (!bed.SendInputReport(screen, report))
        break;
      bytes += long(report.size());
      Clock::time_point t1;
      if (!reader.WaitForBytes(bytes, t1))
        break;
      times.push_back(
          std::chrono::duration<double, std::micro>(t1 - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return times;
  }

  // A finger drawing circles at rate reports a second for seconds; the
  // daemon's CPU and context switches per report over the drawing, beside
  // the bare read of the same node at the same rate.
  void Draw(int seconds, int rate, const ReadCost &bare) {
    pointer.Take();
    const auto position = [&](long i) { return CirclePoint(i, rate); };
    Send(position(0));
    pointer.WaitForEvent(XPointerEvent::Press(1));
    daemon.DrainConsole();
    const Usage before = ProcessUsage(daemon.Pid());
    const auto start = Clock::now();
    const auto period = std::chrono::nanoseconds(1000000000L / rate);
    long sent = 0;
    for (long i = 1; i <= long(seconds) * rate; ++i) {
      std::this_thread::sleep_until(start + i * period);
      if (!Send(position(i)))
        break;
      ++sent;
    }
    const double elapsed =
        std::chrono::duration<double>(Clock::now() - start).count();
    const Usage after = ProcessUsage(daemon.Pid());
    Send(Up(16500, 16250));
    pointer.WaitForEvent(XPointerEvent::Release(1));
    daemon.DrainConsole();
    const std::vector<XPointerEvent> events = pointer.Take();
    long motions = 0;
    for (const XPointerEvent &e : events)
      motions += e.type == XPointerEvent::kMotion;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    const long wakeups = after.wakeups - before.wakeups;
    std::printf("drawing %d s at %d reports/s (kept %.1f/s, %ld reports): CPU "
                "%.3f s (%.2f %% of a core), %.2f wake-ups and %.2f X motions "
                "per report\n",
                seconds, rate, sent / elapsed, sent, cpu, 100.0 * cpu / elapsed,
                sent ? double(wakeups) / sent : 0.0,
                sent ? double(motions) / sent : 0.0);
    PrintPerThread(before, after, sent);
    if (sent > 0) {
      const double perReport = double(wakeups) / sent;
      const double cpuPerReport = cpu / sent;
      std::printf("  bare read of the node at %d reports/s (kept %.1f/s): "
                  "%.2f wake-ups and %.1f us of CPU per report\n",
                  rate, bare.rateKept, bare.wakeupsPerReport,
                  1e6 * bare.cpuPerReport);
      std::printf("  the daemon beyond the bare read: %.2f wake-ups and %.1f "
                  "us of CPU per report (%.2f %% of a core at %d reports/s)\n",
                  perReport - bare.wakeupsPerReport,
                  1e6 * (cpuPerReport - bare.cpuPerReport),
                  100.0 * (cpuPerReport - bare.cpuPerReport) * rate, rate);
    }
  }

private:
  RealDaemon daemon;
  XPointerRecorder pointer;
  EmulatedTouchScreen bed;
  ControllerModel controller;
  EmulatedDevice screen;
  HopTrace::Ring *ring = nullptr; // the daemon's hop trace, when on
};

} // namespace

int main(int argc, char **argv) {
  Bench bench;
  const std::string what = argc > 1 ? argv[1] : "all";
  const int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (!bench.Prepare())
    return 1;
  // The drawing's baselines are read before the daemon holds the node.
  std::vector<std::pair<int, ReadCost>> draws;
  if (what == "draw") {
    const int seconds = n > 0 ? n : 10;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 0;
    for (int r : rate > 0 ? std::vector<int>{rate} : std::vector<int>{100, 200})
      draws.emplace_back(r, bench.BareRead(seconds, r));
  }
  std::vector<double> bareLatency;
  if (what == "latency" || what == "all")
    bareLatency = bench.BareReadLatency(n > 0 ? n : 500);
  if (!bench.Start(what == "hops"))
    return 1;
  if (what == "hops")
    bench.Hops(n > 0 ? n : 500);
  if (what == "latency" || what == "all")
    bench.Latency(n > 0 ? n : 500, bareLatency);
  if (what == "idle" || what == "all")
    bench.Idle(n > 0 && what == "idle" ? n : 10);
  if (what == "hold" || what == "all")
    bench.Hold(n > 0 && what == "hold" ? n : 5);
  for (const auto &[rate, bare] : draws)
    bench.Draw(n > 0 ? n : 10, rate, bare);
  bench.Stop();
  return 0;
}
