// tavio-calibrate end to end: the real Tavio_Driver inside this test's
// umockdev testbed attaches the emulated optical touch screen, and the
// program, run as a child on the same private Xvfb, calibrates it. The test
// plays the user: it reads each target the program announces on standard
// output and touches the emulated board where that pixel really is.
//
// The emulated board is skewed against the stored calibration (the four
// default corners): board = (3000 + 11.5 px, 2500 + 19.5 py), so that only
// a calibration that took the right points in the right order maps touches
// onto the pixels under them.
#include "DaemonEnvironment.h"
#include "ExitCodes.h"
#include "RealDaemon.h"
#include "XPointerRecorder.h"
#include "Xrandr.h"
#include "support/ChildProcess.h"
#include "support/DvtConfig.h"
#include "support/InputReportCases.h"
#include "support/RawTcpClient.h"
#include "support/TcpListener.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"

#include "CConfigXML.h"
#include "IpcPeer.h"
#include "PngFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1280, kHeight = 1024;
constexpr uint16_t kSoftwarePort = 10000; // where the daemon sends
constexpr uint16_t kDaemonPort = 9999;    // where the daemon listens

struct Pixel {
  int x, y;
};

// Where pixel p lies on the skewed emulated board.
struct BoardPoint {
  uint16_t x, y;
};
BoardPoint OnBoard(Pixel p) {
  return {static_cast<uint16_t>(std::lround(3000 + 11.5 * p.x)),
          static_cast<uint16_t>(std::lround(2500 + 19.5 * p.y))};
}

Contact Down(BoardPoint b) {
  return Contact{0x05, 0, b.x, b.y, 3, 4};
}
Contact Up(BoardPoint b) {
  return Contact{0x04, 0, b.x, b.y, 0, 0};
}
const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

// "target 3 of 9 at 640,360" -> index 2 of 9 at (640, 360).
bool ParseTarget(const std::string &line, int &index, int &count, Pixel &at) {
  int k = 0;
  return std::sscanf(line.c_str(), "target %d of %d at %d,%d", &k, &count,
                     &at.x, &at.y) == 4 &&
         (index = k - 1, true);
}

class CalibrateTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay(kWidth, kHeight));
    ASSERT_TRUE(pointer.Open(daemon.Display()));
    ASSERT_TRUE(software.Bound());
  }

  void TearDown() override {
    program.reset();
    if (daemon.Running())
      daemon.Stop();
  }

  // The daemon with the stored default calibration; withBoard: the emulated
  // touch screen attached, and the daemon streaming its touches.
  // monitor: the monitor config.xml names (none when empty).
  void StartDaemon(bool withBoard = true,
                   const std::string &hotKeys = std::string(),
                   const std::string &monitor = std::string()) {
    if (withBoard) {
      screen = bed.AddTouchScreen();
      controller.AttachTo(bed, screen);
    }
    ipcPort = TcpListener::FreePort();
    std::string config = DvtConfigText(ipcPort, DvtToolChoice(), hotKeys);
    if (!monitor.empty())
      config = WithMonitor(config, monitor);
    daemon.Dir().write("Config/config.xml", config);
    ASSERT_TRUE(daemon.Start());
    if (withBoard) {
      ASSERT_TRUE(daemon.NextDatagram(software, "#KB@Connect@StyleDVT"))
          << daemon.Transcript();
      ASSERT_TRUE(
          WaitFor([&] { return controller.DataModeRequests() >= 1; }, 10000ms))
          << daemon.Transcript();
    } else {
      ASSERT_TRUE(WaitFor([&] { return RawClient(ipcPort).Connected(); }))
          << daemon.Transcript();
    }
  }

  // The environment the daemon gives the programs it starts.
  std::map<std::string, std::string> ProgramEnvironment() {
    auto env =
        DaemonEnvironment(daemon.Dir().path().string(), daemon.Display());
    env["LSAN_OPTIONS"] =
        "suppressions=" LSAN_GTK_SUPPRESSIONS ":print_suppressions=0";
    return env;
  }

  void StartProgram(const std::vector<std::string> &args = {}) {
    std::vector<std::string> argv{CALIBRATE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    program = std::make_unique<ChildProcess>(argv, ProgramEnvironment());
    ASSERT_TRUE(program->Running());
  }

  // The program's next line of output, which must come within timeoutMs.
  std::string NextLine(int timeoutMs = 10000) {
    std::string line;
    if (!program->ReadLine(line, timeoutMs))
      return "<none: " + program->Transcript() + ">";
    return line;
  }

  // The exit status of the program, or -1 when it does not end in time.
  int ExitStatus(int timeoutMs = 10000) {
    int status = 0;
    if (!program->Wait(status, timeoutMs) || !WIFEXITED(status))
      return -1;
    return WEXITSTATUS(status);
  }

  // One raw-touch report, taken by the daemon before the next is written.
  void Send(const Contact &contact) {
    ASSERT_TRUE(bed.SendInputReport(
        screen, TouchReport(0x34, contact, kAbsent, ++scanTime, 1)));
    ASSERT_TRUE(bed.WaitUntilInputRead(screen));
  }

  // The pen held on b long enough for one calibration point: 8 reports to
  // settle, 10 averaged, one more that takes the point.
  void HoldForPoint(BoardPoint b) {
    for (int i = 0; i < 20; ++i)
      Send(Down(b));
  }

  // A tap at the board point under pixel p; the pointer must go to within
  // 2 px of p and press there.
  void ExpectTapLandsOn(Pixel p) {
    pointer.Take();
    Send(Down(OnBoard(p)));
    ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
        << daemon.Transcript();
    const std::vector<XPointerEvent> events = pointer.Take();
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events[0].type, XPointerEvent::kMotion) << events[0];
    EXPECT_LE(std::abs(events[0].x - p.x), 2) << events[0] << " for " << p.x;
    EXPECT_LE(std::abs(events[0].y - p.y), 2) << events[0] << " for " << p.y;
    Send(Up(OnBoard(p)));
    ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
  }

  // The program has said all it says.
  void ExpectNoMoreOutput() {
    std::string more;
    EXPECT_FALSE(program->ReadLine(more, 1000)) << more;
    EXPECT_TRUE(program->Eof());
  }

  // The calibration stored for the optical board.
  bool StoredDots(int &dotNum, std::vector<std::pair<double, double>> &dots) {
    CConfigXML config;
    if (!config.Open(daemon.Dir().file("Config/config.xml").c_str()) ||
        !config.GetInt("KestoBoardWorkDVT", "coordinate", "dotNum", dotNum, 0))
      return false;
    double read[25][2] = {};
    if (dotNum < 0 || dotNum > 25 ||
        !config.GetPoints("KestoBoardWorkDVT", "coordinate", "dot", dotNum,
                          read))
      return false;
    dots.clear();
    for (int i = 0; i < dotNum; ++i)
      dots.emplace_back(read[i][0], read[i][1]);
    return true;
  }

  // Presses and releases Esc on the private display with the keyboard
  // focus on the calibration window, as a window manager gives it to a new
  // window (the private display runs none).
  void PressEscape() {
    Display *display = XOpenDisplay(daemon.Display().c_str());
    ASSERT_NE(display, nullptr);
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent,
                   &children, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name &&
            std::string(name) == "Board calibration")
          found = children[i];
        if (name)
          XFree(name);
      }
      if (children)
        XFree(children);
    }
    EXPECT_NE(found, 0u) << "no calibration window";
    if (found)
      XSetInputFocus(display, found, RevertToParent, CurrentTime);
    const KeyCode esc = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, esc, True, CurrentTime);
    XTestFakeKeyEvent(display, esc, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
  }

  // What the private display shows now.
  RgbImage Screen() {
    RgbImage image;
    Display *display = XOpenDisplay(daemon.Display().c_str());
    if (!display)
      return image;
    XImage *shot = XGetImage(display, DefaultRootWindow(display), 0, 0, kWidth,
                             kHeight, AllPlanes, ZPixmap);
    if (shot) {
      image.width = kWidth;
      image.height = kHeight;
      image.pixels.resize(static_cast<size_t>(kWidth) * kHeight * 3);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const unsigned long p = XGetPixel(shot, x, y);
          uint8_t *out =
              &image.pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
          out[0] = static_cast<uint8_t>((p & shot->red_mask) >> 16);
          out[1] = static_cast<uint8_t>((p & shot->green_mask) >> 8);
          out[2] = static_cast<uint8_t>(p & shot->blue_mask);
        }
      XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
  }

  // Whether the screen shows the target's cross centred on p: its red arms
  // cross the pixels a few steps right of and below p, and not the same
  // pixels far off the centre.
  static bool CrossOn(const RgbImage &image, Pixel p) {
    const auto red = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return false;
      const uint8_t *c = image.At(x, y);
      return c[0] > 200 && c[1] < 140 && c[2] < 140;
    };
    // Any red pixel within 1 px across the arm.
    const auto arm = [&](int x, int y, bool horizontal) {
      for (int d = -1; d <= 1; ++d)
        if (horizontal ? red(x, y + d) : red(x + d, y))
          return true;
      return false;
    };
    return arm(p.x + 12, p.y, true) && arm(p.x - 12, p.y, true) &&
           arm(p.x, p.y + 12, false) && arm(p.x, p.y - 12, false);
  }

  RealDaemon daemon;
  XPointerRecorder pointer;
  UdpPeer software{kSoftwarePort};
  EmulatedTouchScreen bed;
  ControllerModel controller;
  EmulatedDevice screen;
  std::unique_ptr<ChildProcess> program;
  unsigned short ipcPort = 0;
  uint16_t scanTime = 0;
};

TEST_F(CalibrateTest, NinePointsOfASkewedBoardAreSavedAndTakeEffect) {
  StartDaemon();
  // Through the stored default corners, the skewed board misses: its
  // middle is far from the screen's.
  StartProgram({"--points", "9"});

  std::vector<BoardPoint> touched;
  Pixel last{};
  std::string line = NextLine();
  for (int k = 0; k < 9; ++k) {
    int index = -1, count = 0;
    Pixel at{};
    ASSERT_TRUE(ParseTarget(line, index, count, at)) << line;
    ASSERT_EQ(index, k) << line;
    ASSERT_EQ(count, 9) << line;
    // The cross is drawn where the program says it is. Given a path, the
    // screen with the middle target is kept as a picture (the README's
    // screenshot).
    RgbImage shown;
    EXPECT_TRUE(WaitFor([&] { return CrossOn(shown = Screen(), at); }, 5000ms))
        << line;
    const char *path = std::getenv("BOARD_CALIBRATE_SCREENSHOT");
    if (k == 4 && path) {
      std::string error;
      EXPECT_TRUE(WritePng(path, shown, error)) << error;
    }
    last = at;
    touched.push_back(OnBoard(at));
    HoldForPoint(touched.back());
    // The next target (or the closing line) once the daemon took the point;
    // then the pen lifts.
    line = NextLine();
    Send(Up(touched.back()));
  }
  EXPECT_EQ(line, "calibration saved: the pointer now follows the pen");

  // Stored in the order touched, which is the grid order of the targets.
  int dotNum = 0;
  std::vector<std::pair<double, double>> dots;
  ASSERT_TRUE(WaitFor([&] { return StoredDots(dotNum, dots) && dotNum == 9; }))
      << daemon.Transcript();
  for (int k = 0; k < 9; ++k) {
    EXPECT_DOUBLE_EQ(dots[k].first, touched[k].x) << k;
    EXPECT_DOUBLE_EQ(dots[k].second, touched[k].y) << k;
  }

  // The daemon shows the pointer on the last target, then gives the board
  // back to the pointer.
  EXPECT_TRUE(WaitFor(
      [&] {
        int x = 0, y = 0;
        unsigned int mask = 0;
        return pointer.QueryPointer(x, y, mask) && std::abs(x - last.x) <= 2 &&
               std::abs(y - last.y) <= 2;
      },
      5000ms))
      << daemon.Transcript();
  std::this_thread::sleep_for(2500ms);

  // Touches between the targets land on the pixels under the pen. The
  // first tap on the closing message also closes the program.
  ExpectTapLandsOn({200, 150});
  EXPECT_EQ(ExitStatus(), ExitCode::kSaved) << program->Transcript();
  ExpectTapLandsOn({1000, 800});
  ExpectTapLandsOn({640, 512});
}

TEST_F(CalibrateTest, EscapeMidwaySavesNothingAndKeepsTheOldCalibration) {
  StartDaemon();
  // No --points: as many as the stored calibration has (4).
  StartProgram();
  int index = -1, count = 0;
  Pixel first{};
  const std::string line = NextLine();
  ASSERT_TRUE(ParseTarget(line, index, count, first)) << line;
  EXPECT_EQ(count, 4);
  EXPECT_EQ(first.x, 51);
  EXPECT_EQ(first.y, 40);
  HoldForPoint(OnBoard(first));
  EXPECT_EQ(NextLine().rfind("target 2 of 4 at ", 0), 0u);
  Send(Up(OnBoard(first)));

  PressEscape();
  EXPECT_EQ(NextLine(),
            "tavio-calibrate: calibration cancelled; the stored calibration "
            "stays in use");
  EXPECT_EQ(ExitStatus(), ExitCode::kCancelled) << program->Transcript();
  ExpectNoMoreOutput();

  // Nothing saved, and the daemon is back to the pointer with the old
  // calibration: the stored top-left corner (1000, 500) is the top-left
  // target's pixel.
  int dotNum = 0;
  std::vector<std::pair<double, double>> dots;
  ASSERT_TRUE(StoredDots(dotNum, dots));
  ASSERT_EQ(dotNum, 4);
  EXPECT_DOUBLE_EQ(dots[0].first, 1000);
  EXPECT_DOUBLE_EQ(dots[0].second, 500);
  EXPECT_DOUBLE_EQ(dots[3].first, 32000);
  pointer.Take();
  Send(Down(BoardPoint{1000, 500}));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  EXPECT_EQ(pointer.Take().front(), XPointerEvent::Motion(51, 40));
  Send(Up(BoardPoint{1000, 500}));
}

// With a monitor named in config.xml the targets are laid out on that
// monitor, as the driver maps the board onto it, and announced in pixels of
// the desktop.
TEST_F(CalibrateTest, OnANamedMonitorTheTargetsAreOnThatMonitor) {
  ASSERT_TRUE(Xrandr(daemon.Display(),
                     "--setmonitor RIGHT 640/169x512/135+640+256 none"));
  StartDaemon(true, std::string(), "RIGHT");
  StartProgram({"--points", "4"});
  std::string line = NextLine();
  int index = -1, count = 0;
  Pixel at{};
  ASSERT_TRUE(ParseTarget(line, index, count, at)) << line;
  // 4 % of 640 x 512, from the monitor's corner at 640, 256.
  EXPECT_EQ(at.x, 640 + 25);
  EXPECT_EQ(at.y, 256 + 20);
  PressEscape();
  EXPECT_EQ(NextLine(),
            "tavio-calibrate: calibration cancelled; the stored calibration "
            "stays in use");
  EXPECT_EQ(ExitStatus(), ExitCode::kCancelled) << program->Transcript();
}

// Failures before or during the calibration: one line on standard output
// and a status of their own.
TEST_F(CalibrateTest, FailuresEndWithOneLineAndTheirOwnStatus) {
  {
    SCOPED_TRACE("no configuration");
    StartProgram();
    EXPECT_EQ(NextLine(), "tavio-calibrate: cannot read " +
                              daemon.Dir().path().string() +
                              "/Config/config.xml for the driver's port (is "
                              "the driver installed?)");
    EXPECT_EQ(ExitStatus(), ExitCode::kNoDaemon);
    ExpectNoMoreOutput();
  }
  {
    SCOPED_TRACE("no daemon listening");
    const unsigned short port = TcpListener::FreePort();
    daemon.Dir().write("Config/config.xml", DvtConfigText(port));
    StartProgram();
    EXPECT_EQ(NextLine(), "tavio-calibrate: the board driver is not running "
                          "(nothing listens on port " +
                              std::to_string(port) + " named in " +
                              daemon.Dir().path().string() +
                              "/Config/config.xml)");
    EXPECT_EQ(ExitStatus(), ExitCode::kNoDaemon);
    ExpectNoMoreOutput();
  }
  {
    SCOPED_TRACE("no board attached");
    StartDaemon(false);
    StartProgram();
    EXPECT_EQ(NextLine(), "tavio-calibrate: the board driver has no board "
                          "attached; plug the board in and try again");
    EXPECT_EQ(ExitStatus(), ExitCode::kNoBoard);
    ExpectNoMoreOutput();
  }
}

TEST_F(CalibrateTest, AnotherClientTakingTheConnectionEndsTheCalibration) {
  StartDaemon();
  StartProgram({"--points", "4"});
  EXPECT_EQ(NextLine().rfind("target 1 of 4 at ", 0), 0u);
  IpcPeer other;
  ASSERT_TRUE(other.Connect(ipcPort, "Orient")) << daemon.Transcript();
  EXPECT_EQ(NextLine(), "tavio-calibrate: the board driver dropped the "
                        "connection (another program took it over, or the "
                        "driver stopped); nothing was saved");
  EXPECT_EQ(ExitStatus(), ExitCode::kTakenOver);
}

TEST_F(CalibrateTest, NoPointWithinTheTimeLimitCancels) {
  StartDaemon();
  StartProgram({"--timeout", "1"});
  EXPECT_EQ(NextLine().rfind("target 1 of 4 at ", 0), 0u);
  EXPECT_EQ(NextLine(3000),
            "tavio-calibrate: no point touched for 1 s; calibration "
            "cancelled, the stored calibration stays in use");
  EXPECT_EQ(ExitStatus(), ExitCode::kTimedOut);
  // The daemon left the orientation: a touch drives the pointer again.
  pointer.Take();
  Send(Down(BoardPoint{1000, 500}));
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  Send(Up(BoardPoint{1000, 500}));
}

TEST_F(CalibrateTest, SideKeyEndsAreStoredAsTheTwoStrips) {
  // The shipped configuration has an empty HOTKEY element for the positions.
  StartDaemon(true, "    <HOTKEY />\n");
  StartProgram({"--side-keys"});
  // The ends in the order announced: the left strip's top and bottom, then
  // the right strip's.
  const BoardPoint ends[4] = {
      {600, 2000}, {600, 27500}, {32000, 2000}, {32000, 27500}};
  std::string line = NextLine();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(line, "target " + std::to_string(k + 1) + " of 4 at -");
    HoldForPoint(ends[k]);
    line = NextLine();
    Send(Up(ends[k]));
  }
  EXPECT_EQ(line,
            "calibration saved: the side keys now follow the new positions");

  // 18 keys per strip from end to end, 1500 units apart.
  double keys[36][2] = {};
  ASSERT_TRUE(WaitFor([&] {
    CConfigXML config;
    return config.Open(daemon.Dir().file("Config/config.xml").c_str()) &&
           config.GetPoints("KestoBoardWorkDVT", "HOTKEY", "key", 36, keys) &&
           keys[35][0] == 32000;
  })) << daemon.Transcript();
  for (int i = 0; i < 18; ++i) {
    EXPECT_NEAR(keys[i][0], 600, 1e-6) << i;
    EXPECT_NEAR(keys[i][1], 2000 + 1500 * i, 1e-6) << i;
    EXPECT_NEAR(keys[18 + i][0], 32000, 1e-6) << i;
    EXPECT_NEAR(keys[18 + i][1], 2000 + 1500 * i, 1e-6) << i;
  }
  // The closing message goes by itself after a few seconds.
  EXPECT_EQ(ExitStatus(8000), ExitCode::kSaved) << program->Transcript();
}

// The daemon reports the last point before it saves and says nothing when
// the save fails; the program must not claim a calibration it did not see
// written. Here the configuration lacks the element the side-key positions
// go into, so the daemon keeps the file as it was.
TEST_F(CalibrateTest, ACalibrationTheDaemonDidNotSaveIsNotReportedSaved) {
  StartDaemon();
  StartProgram({"--side-keys"});
  const BoardPoint ends[4] = {
      {600, 2000}, {600, 27500}, {32000, 2000}, {32000, 27500}};
  std::string line = NextLine();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(line, "target " + std::to_string(k + 1) + " of 4 at -");
    HoldForPoint(ends[k]);
    line = NextLine(5000);
    Send(Up(ends[k]));
  }
  EXPECT_EQ(line,
            "tavio-calibrate: the driver measured every point but did not "
            "save them: it cannot write " +
                daemon.Dir().path().string() +
                "/Config/config.xml (see the README's Configuration); the "
                "stored calibration stays in use");
  EXPECT_EQ(ExitStatus(), ExitCode::kNotSaved) << program->Transcript();
}

// Soft side keys on both edges of the board: the left strip at x 600, the
// right one at x 32000, 18 keys each, 1500 units apart from y 2000 on. Key
// 16 of either strip is "orient".
std::string MeasuredSideKeys() {
  std::string keys = "    <HOTKEY";
  for (int i = 0; i < 36; ++i)
    keys += " key" + std::to_string(i) + "=\"(" + (i < 18 ? "600" : "32000") +
            "," + std::to_string(2000 + 1500 * (i % 18)) + ")\"";
  return keys + " />\n";
}

// The package installs the program as Orient_Run in the daemon's working
// directory; the daemon starts it from there (event 6002) when the board's
// orient key is pressed, and the program's lines reach the daemon's console.
TEST_F(CalibrateTest, OrientKeyStartsTheInstalledProgram) {
  ASSERT_EQ(symlink(CALIBRATE_PATH, daemon.Dir().file("Orient_Run").c_str()),
            0);
  StartDaemon(true, MeasuredSideKeys());
  const BoardPoint orientKey{600, 2000 + 1500 * 16};
  for (int i = 0; i < 3; ++i)
    Send(Down(orientKey));
  Send(Up(orientKey));
  ASSERT_TRUE(daemon.ReadUntil("target 1 of 4 at 51,40", 10000))
      << daemon.Transcript();
  PressEscape();
  EXPECT_TRUE(daemon.ReadUntil("tavio-calibrate: calibration cancelled; the "
                               "stored calibration stays in use"))
      << daemon.Transcript();
}

} // namespace
