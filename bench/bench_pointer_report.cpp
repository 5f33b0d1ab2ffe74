// One touch report through coordinate conversion and pointer control, on a
// private 1920 x 1080 Xvfb:
//   - the time of Convert + MouseAction(7) alone (the driver's own cost),
//   - the time from that call to the XInput2 raw motion seen by an observer
//     connection (what the X server adds),
//   - heap allocations per report (a counting operator new) and XFlush
//     calls per action (XFlush interposed),
//   - the smoothing lag: how far behind the pen the pointer is at the
//     release of a straight stroke, for several pen speeds.
//
//   <build>/bench/bench_pointer_report [reports]
#include "BenchFigures.h"
#include "Linux/CMouseCtrlLinux.h"
#include "XPointerRecorder.h"
#include "XvfbDisplay.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "touch/CConversionBase.h"
#include "touch/ScreenPoint.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<long> g_allocations{0};
std::atomic<long> g_flushes{0};

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// A 25-point calibration (5 x 5, slightly skewed): the conversion's
// slowest path, the search for the cell that holds the point.
std::string Config() {
  std::string dots;
  int k = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j, ++k) {
      char text[96];
      std::snprintf(text, sizeof text, " dot%d=\"(%d.000000,%d.000000)\"", k,
                    1000 + 7750 * i + 37 * j, 500 + 7875 * j - 29 * i);
      dots += text;
    }
  return "<?xml version=\"1.0\" ?>\n<BoardDriver>\n"
         "  <KestoBoardWorkDVT>\n"
         "    <coordinate dotNum=\"25\"" +
         dots +
         " />\n"
         "    <Constants LIMIT_COUNT=\"120\" LIMIT_MOVE=\"3\" RC1=\"0.4\" "
         "RC2=\"0.6\" />\n"
         "  </KestoBoardWorkDVT>\n</BoardDriver>\n";
}

} // namespace

// Every allocation of the process is counted.
void *operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}

// Counts the flushes of every connection, then flushes for real.
extern "C" int XFlush(Display *display) {
  using Fn = int (*)(Display *);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XFlush"));
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  return real(display);
}

int main(int argc, char **argv) {
  const int reports = argc > 1 ? std::atoi(argv[1]) : 20000;

  XvfbDisplay x;
  if (!x.Start(1920, 1080)) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.Name().c_str(), 1);
  TempDir dir;
  dir.write("Config/config.xml", Config());
  if (chdir(dir.path().c_str()) != 0)
    return 1;

  // Built as the work thread builds them (their console lines are dropped
  // so that they do not mix with the figures).
  std::optional<StdoutCapture> quiet(std::in_place,
                                     StdoutCapture::AtEnd::kDrop);
  CMouseCtrlLinux mouse("KestoBoardWorkDVT");
  mouse.LoadLimits();
  int width = 0, height = 0;
  mouse.GetScreenSize(width, height);
  CConversionBase *conversion =
      CreateConversion("KestoBoardWorkDVT", "coordinate");
  conversion->InitScreen(width, height);
  conversion->Update();

  XPointerRecorder observer;
  if (!observer.Open(x.Name())) {
    std::fprintf(stderr, "no XInput 2.2 on the server\n");
    return 1;
  }

  // A press, then a stroke that zigzags across the board.
  auto board = [](int i, double &bx, double &by) {
    const int period = 400;
    const int phase = i % (2 * period);
    const double t = (phase < period ? phase : 2 * period - phase) /
                     static_cast<double>(period);
    bx = 2000 + 28000 * t;
    by = 3000 + 26000 * ((i / 7) % 100) / 100.0;
  };

  // Conversion alone, for the share of the call it takes.
  std::vector<double> convertUs;
  convertUs.reserve(reports);
  int64_t sink = 0;
  for (int i = 1; i <= reports; ++i) {
    double bx, by;
    board(i, bx, by);
    const auto t0 = Clock::now();
    sink ^= conversion->Convert(bx, by);
    convertUs.push_back(Microseconds(t0, Clock::now()));
  }

  std::vector<double> callUs, motionUs;
  callUs.reserve(reports);
  motionUs.reserve(reports);
  long allocations = 0, flushes = 0, maxFlushes = 0;
  long pressFlushes = 0, releaseFlushes = 0, unchanged = 0;
  for (int i = 0; i <= reports; ++i) {
    double bx, by;
    board(i, bx, by);
    const long a0 = g_allocations.load(), f0 = g_flushes.load();
    const unsigned long sent = mouse.EventsSent();
    const auto t0 = Clock::now();
    const int64_t point = conversion->Convert(bx, by);
    mouse.MouseAction(point, PointerAction::HoldDrag);
    const auto t1 = Clock::now();
    const long a = g_allocations.load() - a0, f = g_flushes.load() - f0;
    callUs.push_back(Microseconds(t0, t1));
    // Where the stroke turns, the smoothed point can repeat the last one:
    // pointer control then sends nothing, and there is no motion to wait for.
    if (i > 0 && mouse.EventsSent() == sent) {
      ++unchanged;
      allocations += a;
      flushes += f;
      continue;
    }
    // The press sends a motion and a button press; a drag one motion.
    if (!observer.WaitForCount(i == 0 ? 2 : 1, 5000)) {
      std::fprintf(stderr, "report %d: no raw event\n", i);
      return 1;
    }
    const auto t2 = Clock::now();
    observer.Take();
    if (i == 0) { // the press is not a report of the stroke
      callUs.pop_back();
      pressFlushes = f;
      continue;
    }
    motionUs.push_back(Microseconds(t0, t2));
    allocations += a;
    flushes += f;
    if (f > maxFlushes)
      maxFlushes = f;
  }
  {
    const long f0 = g_flushes.load();
    mouse.MouseAction(PackScreenPoint(0, 0), PointerAction::Release);
    releaseFlushes = g_flushes.load() - f0;
    observer.WaitForCount(1, 5000);
    observer.Take();
  }

  // Smoothing lag: straight horizontal strokes at constant speed (up to
  // 200 reports each); how far the pointer is from the last pen point when the
  // pen lifts (the release adds no motion).
  struct Lag {
    int speed;
    int lag;
  };
  std::vector<Lag> lags;
  for (int speed : {1, 2, 5, 10, 20, 40}) {
    const int x0 = 100, y0 = 540, n = std::min(200, 1600 / speed);
    int lastX = x0;
    for (int i = 0; i <= n; ++i) {
      lastX = x0 + speed * i;
      mouse.MouseAction(PackScreenPoint(lastX, y0), PointerAction::HoldDrag);
    }
    mouse.MouseAction(PackScreenPoint(lastX, y0), PointerAction::Release);
    observer.WaitForEvent(XPointerEvent::Release(1), 5000);
    observer.Take();
    int px = 0, py = 0;
    unsigned int mask = 0;
    observer.QueryPointer(px, py, mask);
    lags.push_back({speed, lastX - px});
  }

  quiet.reset();

  std::printf("Convert + MouseAction(7) per report, %d reports, 25-point "
              "calibration, 1920x1080 Xvfb\n",
              reports);
  std::printf(" Convert alone (checksum %lld):\n",
              static_cast<long long>(sink & 0xff));
  PrintLatency(convertUs);
  std::printf(" call (conversion and pointer control):\n");
  PrintLatency(callUs);
  std::printf(" call to XI2 raw motion at an observer connection (%ld "
              "reports that left the pointer where it was sent nothing):\n",
              unchanged);
  PrintLatency(motionUs);
  std::printf(" allocations per report: %.3f (total %ld)\n",
              static_cast<double>(allocations) / reports, allocations);
  std::printf(" XFlush per drag action: %.3f mean, %ld max; press %ld, "
              "release %ld\n",
              static_cast<double>(flushes) / reports, maxFlushes, pressFlushes,
              releaseFlushes);
  std::printf("Smoothing lag at release of a straight stroke (RC1 0.4, RC2 "
              "0.6):\n");
  for (const Lag &l : lags)
    std::printf("  %2d px per report: pointer %d px behind the pen\n", l.speed,
                l.lag);
  delete conversion;
  return 0;
}
