// The main job without a board: the real Tavio_Driver attaches an emulated
// optical touch screen (with a model of its controller) inside this
// program's umockdev testbed, against a private Xvfb, or the display named
// by DEMO_DISPLAY. A scripted drawing goes through the emulated board, a
// canvas client paints what the pointer draws, and the picture is saved as
// a PNG. Prints a short summary.
//
//   testbed/run-in-umockdev <build>/tools/board_demo [demo.png]
#include "DemoCanvas.h"
#include "DemoScript.h"

#include "DaemonEnvironment.h"
#include "XPointerRecorder.h"
#include "XvfbDisplay.h"
#include "support/ChildProcess.h"
#include "support/InputReportCases.h"
#include "support/TcpListener.h"
#include "support/TempDir.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 1024, kHeight = 768;
// One report every 5 ms while a finger moves, as a touch screen streams
// them at 200 per second.
constexpr auto kReportPeriod = 5ms;

const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

Contact Down(const BoardPoint &p) {
  return Contact{
      0x05, 0, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y), 3, 4};
}
Contact Up(const BoardPoint &p) {
  return Contact{
      0x04, 0, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y), 0, 0};
}

class Demo {
public:
  int Run(const std::string &pngPath) {
    if (!StartDisplay() || !StartCanvas() || !StartDaemon())
      return 1;
    PrintAttach();
    const DemoScript &script = TheDemoScript();
    for (const std::vector<BoardPoint> &stroke : script.strokes)
      Stroke(stroke);
    Tap(script.tap);
    Hold(script.hold);
    const bool settled = WaitForCanvas();
    StopDaemon();
    m_canvas.Stop();
    PrintSummary(script, settled);
    std::string error;
    if (!m_canvas.SavePng(pngPath, error)) {
      std::fprintf(stderr, "demo: %s\n", error.c_str());
      return 1;
    }
    std::printf("picture: %s (%d x %d)\n", pngPath.c_str(), m_canvas.Width(),
                m_canvas.Height());
    if (!m_visible.empty()) {
      // Leave the drawing on the visible display for a moment.
      std::this_thread::sleep_for(3s);
    }
    return settled ? 0 : 1;
  }

private:
  bool StartDisplay() {
    const char *visible = std::getenv("DEMO_DISPLAY");
    if (visible && *visible) {
      m_visible = visible;
      m_displayName = visible;
    } else {
      if (!m_xvfb.Start(kWidth, kHeight)) {
        std::fprintf(stderr, "demo: Xvfb did not start (is it installed?)\n");
        return false;
      }
      m_displayName = m_xvfb.Name();
    }
    if (!m_pointer.Open(m_displayName)) {
      std::fprintf(stderr,
                   "demo: cannot watch the pointer on %s (XInput 2.2 "
                   "missing?)\n",
                   m_displayName.c_str());
      return false;
    }
    return true;
  }

  bool StartCanvas() {
    std::string error;
    if (!m_canvas.Open(m_displayName, error)) {
      std::fprintf(stderr, "demo: %s\n", error.c_str());
      return false;
    }
    m_canvas.Start();
    return true;
  }

  bool StartDaemon() {
    m_screen = m_bed.AddTouchScreen();
    m_controller.AttachTo(m_bed, m_screen);
    m_dir.write("Config/config.xml", DemoDaemonConfig(TcpListener::FreePort()));
    m_daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVIO_DRIVER_PATH},
        DaemonEnvironment(m_dir.path().string(), m_displayName));
    // Attached once the daemon has set the data mode of raw touches.
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end && !DataModeSet()) {
      Drain();
      std::this_thread::sleep_for(20ms);
    }
    Drain();
    if (!DataModeSet()) {
      std::fprintf(stderr, "demo: the daemon did not attach the board:\n%s\n",
                   m_daemon->Transcript().c_str());
      return false;
    }
    m_attachLines = m_lines;
    // Let the start-up settle before the first touch.
    std::this_thread::sleep_for(500ms);
    Drain();
    m_pointer.Take();
    return true;
  }

  void StopDaemon() {
    m_daemon->Signal(SIGTERM);
    int status = 0;
    m_daemon->Wait(status, 20000);
    Drain();
  }

  bool DataModeSet() const {
    for (const ControllerModel::Request &r : m_controller.Commands())
      if (r.command == 0xE1 && r.data == std::vector<uint8_t>{0xF2})
        return true;
    return false;
  }

  void Drain() {
    std::string line;
    while (m_daemon && m_daemon->TryReadLine(line))
      m_lines.push_back(line);
  }

  // One report; while the finger moves, the time until the pointer moves.
  void Report(const Contact &contact, bool measure) {
    m_events += m_pointer.Take().size();
    const auto sent = Clock::now();
    m_bed.SendInputReport(m_screen,
                          TouchReport(0x34, contact, kAbsent,
                                      static_cast<uint16_t>(++m_scan), 1));
    ++m_reports;
    if (measure) {
      if (m_pointer.WaitForCount(1, 50))
        m_latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent)
                .count());
      else
        ++m_unmeasured;
    }
    m_bed.WaitUntilInputRead(m_screen);
    std::this_thread::sleep_until(sent + kReportPeriod);
  }

  void Stroke(const std::vector<BoardPoint> &points) {
    Report(Down(points.front()), false);
    m_pointer.WaitForEvent(XPointerEvent::Press(1), 2000);
    for (size_t i = 1; i < points.size(); ++i)
      Report(Down(points[i]), true);
    // A moment still at the end, so the smoothed pointer reaches it.
    for (int i = 0; i < 4; ++i)
      Report(Down(points.back()), false);
    Report(Up(points.back()), false);
    m_pointer.WaitForEvent(XPointerEvent::Release(1), 2000);
    std::this_thread::sleep_for(100ms);
  }

  void Tap(const BoardPoint &p) {
    Report(Down(p), false);
    Report(Up(p), false);
    m_pointer.WaitForEvent(XPointerEvent::Release(1), 2000);
    std::this_thread::sleep_for(100ms);
  }

  // The finger rests until the daemon right-clicks, then lifts.
  void Hold(const BoardPoint &p) {
    const auto start = Clock::now();
    Report(Down(p), false);
    m_holdClicked = m_pointer.WaitForEvent(XPointerEvent::Release(3), 10000);
    m_holdTime = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(200ms);
    Report(Up(p), false);
    std::this_thread::sleep_for(100ms);
  }

  // Waits until the canvas has seen every button release the X server
  // reported.
  bool WaitForCanvas() {
    std::this_thread::sleep_for(100ms);
    m_events += m_pointer.Take().size();
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end) {
      const DemoCanvas::Counts c = m_canvas.Snapshot();
      if (c.releases >= c.strokes + c.rightClicks &&
          c.strokes >= static_cast<int>(TheDemoScript().strokes.size()) + 2)
        return true;
      std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "demo: the canvas did not see every stroke end\n");
    return false;
  }

  void PrintAttach() const {
    std::printf("Tavio_Driver attached the emulated touch screen %s on X "
                "display %s:\n",
                m_screen.devNode.c_str(), m_displayName.c_str());
    for (const std::string &line : m_attachLines)
      std::printf("  | %s\n", line.c_str());
  }

  void PrintSummary(const DemoScript &script, bool settled) {
    size_t points = 0;
    for (const auto &stroke : script.strokes)
      points += stroke.size();
    const DemoCanvas::Counts c = m_canvas.Snapshot();
    std::printf("played: %zu strokes (%zu points), a tap and a long hold: %d "
                "reports\n",
                script.strokes.size(), points, m_reports);
    std::printf("long hold: %s after %.2f s\n",
                m_holdClicked ? "right click" : "no right click", m_holdTime);
    std::printf("canvas: %d button-1 strokes drawn with %d motion events, %d "
                "right click%s%s\n",
                c.strokes, c.motions, c.rightClicks,
                c.rightClicks == 1 ? "" : "s", settled ? "" : " (incomplete)");
    std::printf("X server: %zu pointer events (raw motion and buttons)\n",
                m_events);
    if (!m_latencies.empty()) {
      std::vector<double> sorted = m_latencies;
      std::sort(sorted.begin(), sorted.end());
      const auto at = [&](double q) {
        return sorted[std::min(sorted.size() - 1,
                               static_cast<size_t>(q * sorted.size()))];
      };
      std::printf("report to pointer motion: median %.3f ms, p99 %.3f ms, max "
                  "%.3f ms over %zu moving reports (%d without motion within "
                  "50 ms)\n",
                  at(0.5), at(0.99), sorted.back(), sorted.size(),
                  m_unmeasured);
    }
  }

  XvfbDisplay m_xvfb;
  std::string m_visible, m_displayName;
  XPointerRecorder m_pointer;
  DemoCanvas m_canvas;
  TempDir m_dir;
  EmulatedTouchScreen m_bed;
  ControllerModel m_controller;
  EmulatedDevice m_screen;
  std::unique_ptr<ChildProcess> m_daemon;
  std::vector<std::string> m_lines, m_attachLines;
  std::vector<double> m_latencies;
  int m_unmeasured = 0, m_reports = 0, m_scan = 0;
  size_t m_events = 0;
  bool m_holdClicked = false;
  double m_holdTime = 0;
};

} // namespace

int main(int argc, char **argv) {
  // The canvas reads its connection on a thread of its own.
  XInitThreads();
  const std::string png = argc > 1 ? argv[1] : "demo.png";
  Demo demo;
  return demo.Run(png);
}
