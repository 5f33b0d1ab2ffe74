// The whole daemon with a board read through the device classes, against a
// private Xvfb: a pen board (8-byte reports) once on a HID node (read through
// hidapi) and once behind a serial bridge (a tty), each registered in
// config.xml. For each, in the same run:
//   - report written to the node -> the bare read of the node returned (a
//     thread of this driver that waits in poll and reads, before the daemon
//     holds the node): the baseline;
//   - report written -> the raw motion an XInput2 observer of the X server
//     sees, with the daemon attached;
// and the ratio of the two medians.
//
// Runs inside umockdev's preload (the daemon inherits the testbed), best in a
// network namespace of its own, from the source tree's root:
//   unshare -n sh -c 'ip link set lo up && testbed/run-in-umockdev
//       build/dev/bench/bench_daemon_boards [reports]'
#include "BareReader.h"
#include "BenchFigures.h"
#include "RealDaemon.h"
#include "XPointerRecorder.h"
#include "support/BoardMark.h"
#include "support/PenBoardReport.h"
#include "support/WaitFor.h"
#include "testbed/EmulatedTouchScreen.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const auto PenReport = PenBoardReport;

// One way to reach the board: where its node is, how a report is written
// to it, and its ExtraBoards entry.
struct BoardLink {
  const char *name;
  std::string node;
  std::function<bool(const Bytes &)> send; // the pen report, framed
  std::string entry;
};

// Report written -> bare read returned, count reports.
std::vector<double> BareReadLatency(const BoardLink &link, int count,
                                    size_t framedLength) {
  std::vector<double> times;
  BareReader reader(link.node);
  if (!reader.Running())
    return times;
  long bytes = 0;
  for (int i = 0; i < count; ++i) {
    const int x = (i % 2) ? 8000 : 9000;
    const auto t0 = Clock::now();
    if (!link.send(PenReport(0x81, x, 8000)))
      break;
    bytes += long(framedLength);
    Clock::time_point t1;
    if (!reader.WaitForBytes(bytes, t1))
      break;
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return times;
}

// The X server's own part: an XTest motion sent and flushed on a
// connection of this driver -> the raw motion at the observer, count times.
std::vector<double> XPathLatency(const std::string &display,
                                 XPointerRecorder &pointer, int count) {
  std::vector<double> times;
  Display *x = XOpenDisplay(display.c_str());
  if (!x)
    return times;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    XTestFakeMotionEvent(x, DefaultScreen(x), (i % 2) ? 400 : 500, 400, 0);
    XFlush(x);
    if (!pointer.WaitForCount(1, 2000))
      continue;
    times.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pointer.Take();
  }
  XCloseDisplay(x);
  return times;
}

// Report written -> X raw motion with the daemon attached to the board;
// xPath gets the X server's own part, measured on the same display first.
std::vector<double> DaemonLatency(const BoardLink &link, int count,
                                  std::vector<double> &xPath) {
  std::vector<double> times;
  RealDaemon daemon;
  XPointerRecorder pointer;
  if (!daemon.StartDisplay(1920, 1080) || !pointer.Open(daemon.Display())) {
    std::fprintf(stderr, "no X display\n");
    return times;
  }
  xPath = XPathLatency(daemon.Display(), pointer, count);
  pointer.Take();
  daemon.WriteConfig("    <ExtraBoards count=\"1\" board0=\"" + link.entry +
                     "\" />\n");
  const auto attached = [&] {
    daemon.DrainConsole();
    return BoardMark(daemon.Dir().file("Config/config.xml")) == 1;
  };
  if (!daemon.Start({{"BOARD_POINTER_BACKEND", "xtest"}}) ||
      !WaitFor(attached, std::chrono::seconds(20))) {
    std::fprintf(stderr, "the daemon did not attach the %s board:\n%s\n",
                 link.name, daemon.Transcript().c_str());
    return times;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  daemon.DrainConsole();

  // The press comes once the points held back for the tool choice are in.
  for (int i = 0; i < 5; ++i) {
    link.send(PenReport(0x81, 8000, 8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!pointer.WaitForEvent(XPointerEvent::Press(1), 5000)) {
    std::fprintf(stderr, "the %s board did not press:\n%s\n", link.name,
                 daemon.Transcript().c_str());
    return times;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pointer.Take();
  int misses = 0;
  for (int i = 0; i < count; ++i) {
    const int x = (i % 2) ? 8000 : 9000;
    const auto t0 = Clock::now();
    if (!link.send(PenReport(0x81, x, 8000)))
      break;
    if (!pointer.WaitForCount(1, 2000)) {
      ++misses;
      continue;
    }
    times.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pointer.Take();
    daemon.DrainConsole();
  }
  link.send(PenReport(0x83, 8000, 8000));
  pointer.WaitForEvent(XPointerEvent::Release(1), 5000);
  if (misses)
    std::fprintf(stderr, "%d reports of the %s board moved nothing\n", misses,
                 link.name);
  daemon.Stop();
  return times;
}

void Measure(const BoardLink &link, int count, size_t framedLength) {
  std::vector<double> bare = BareReadLatency(link, count, framedLength);
  std::vector<double> xPath;
  std::vector<double> daemon = DaemonLatency(link, count, xPath);
  if (bare.empty() || daemon.empty()) {
    std::printf("%s board: no figures\n", link.name);
    return;
  }
  std::printf("%s board, report -> bare read of the node returned, %zu "
              "reports:\n",
              link.name, bare.size());
  PrintLatency(bare);
  std::printf("%s board, report -> X raw motion, %zu reports:\n", link.name,
              daemon.size());
  PrintLatency(daemon);
  std::printf("  median of the daemon / median of the bare read: %.2f\n",
              Percentile(daemon, 0.5) / Percentile(bare, 0.5));
  if (!xPath.empty()) {
    std::printf("X server alone, XTest motion flushed -> X raw motion, same "
                "display, %zu motions:\n",
                xPath.size());
    PrintLatency(xPath);
    std::printf("  the daemon's own part (median of the daemon - bare read - "
                "X server alone): %.1f us\n",
                Percentile(daemon, 0.5) - Percentile(bare, 0.5) -
                    Percentile(xPath, 0.5));
  }
}

} // namespace

int main(int argc, char **argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  EmulatedTouchScreen bed;

  TouchScreenSpec wanted;
  wanted.vendorId = 0x1234;
  wanted.productId = 0x0007;
  wanted.serial = std::string("ET000001");
  const EmulatedDevice hid = bed.AddTouchScreen(wanted);
  const auto sendHid = [&](const Bytes &report) {
    Bytes framed = PenBoardHidReport(0, 0, 0);
    std::copy(report.begin(), report.end(), framed.begin() + 2);
    return bed.SendInputReport(hid, framed);
  };
  const BoardLink hidLink{"HID", hid.devNode, sendHid, "1234:0007:1:0:1"};
  Measure(hidLink, count, 10);
  bed.RemoveDevice(hid);

  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  const BoardLink serialLink{"serial", bridge.devNode,
                             [&](const Bytes &report) {
                               return write(bridge.masterFd, report.data(),
                                            report.size()) ==
                                      ssize_t(report.size());
                             },
                             "10c4:ea60:2:57600:1"};
  Measure(serialLink, count, 8);
  return 0;
}
