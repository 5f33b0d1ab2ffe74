// The main job end to end: the real Tavio_Driver inside this test's umockdev
// testbed attaches the emulated optical touch screen, receives its raw-touch
// reports through libLumo and drives the X pointer of a private Xvfb, which
// an XInput2 observer watches. The whiteboard software's side is played by
// real UDP and TCP peers on loopback.
#include "IpcPeer.h"
#include "RealDaemon.h"
#include "XPointerRecorder.h"
#include "support/BoardMark.h"
#include "support/DvtConfig.h"
#include "support/InputReportCases.h"
#include "support/RawTcpClient.h"
#include "support/TcpListener.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"

#include "CConfigXML.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr uint16_t kSoftwarePort = 10000; // where the daemon sends
constexpr uint16_t kDaemonPort = 9999;    // where the daemon listens
// X's button mask bit of button 1 (Button1Mask).
constexpr unsigned int kButton1Mask = 1u << 8;

// One contact of a raw-touch report: status bit 2 present, bit 0 tip.
Contact Down(uint8_t id, uint16_t x, uint16_t y, uint16_t w = 3,
             uint16_t h = 4) {
  return Contact{0x05, id, x, y, w, h};
}
Contact Up(uint8_t id, uint16_t x, uint16_t y) {
  return Contact{0x04, id, x, y, 0, 0};
}
const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

class DaemonTouchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay(1920, 1080));
    ASSERT_TRUE(pointer.Open(daemon.Display()));
    ASSERT_TRUE(software.Bound());
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
  }

  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  void StartDaemon(const DvtToolChoice &settings = DvtToolChoice(),
                   const std::string &hotKeys = std::string()) {
    ipcPort = TcpListener::FreePort();
    daemon.Dir().write("Config/config.xml",
                       DvtConfigText(ipcPort, settings, hotKeys));
    ASSERT_TRUE(daemon.Start());
    // Attached once the work thread has told the software and the touch
    // screen streams raw touches.
    ASSERT_TRUE(NextDatagram("#KB@Connect@StyleDVT")) << daemon.Transcript();
    ASSERT_TRUE(
        WaitFor([&] { return controller.DataModeRequests() >= 1; }, 10000ms))
        << daemon.Transcript();
  }

  // Reads datagrams from the daemon until one equals text; all of them go
  // to `seen`.
  bool NextDatagram(const std::string &text, int timeoutMs = 15000) {
    return daemon.NextDatagram(software, text, &seen, timeoutMs);
  }

  // One raw-touch report, taken by the daemon before the next is written.
  // Each report has a scan time of its own, as the controller's have.
  void Send(const Contact &first, const Contact &second = kAbsent,
            uint8_t count = 1) {
    ASSERT_TRUE(bed.SendInputReport(
        screen, TouchReport(0x34, first, second, ++scanTime, count)));
    ASSERT_TRUE(bed.WaitUntilInputRead(screen));
  }

  // Two-user mode with the software's touch stream on a real TCP peer.
  void StartTwoUsers(TcpListener &touches) {
    ASSERT_TRUE(touches.Listening());
    StartDaemon();
    ASSERT_TRUE(software.SendTo(
        kDaemonPort, "#KB@StartDual@" + std::to_string(touches.Port())));
    ASSERT_TRUE(touches.Accept(10000)) << daemon.Transcript();
  }

  // The events (0 down, 1 move, 2 up) of the software's touch stream, read
  // until it has been quiet for quietMs.
  static std::vector<int32_t> StreamEvents(TcpListener &touches,
                                           int quietMs = 1000) {
    std::vector<int32_t> events;
    std::string bytes;
    while (touches.Read(bytes, 20, quietMs)) {
      int32_t w[5];
      std::memcpy(w, bytes.data(), 20);
      events.push_back(w[2]);
    }
    return events;
  }

  std::string ConfigType() {
    CConfigXML config;
    if (!config.Open(daemon.Dir().file("Config/config.xml").c_str()))
      return "<unreadable>";
    char type[64] = "<missing>";
    config.GetString("Global", "CurrentRun", "TYPE", type, sizeof type);
    return type;
  }

  // How often the daemon has printed line so far.
  int CountLines(const std::string &line) {
    const std::string text = "\n" + daemon.Transcript();
    int n = 0;
    for (size_t at = text.find("\n" + line + "\n"); at != std::string::npos;
         at = text.find("\n" + line + "\n", at + 1))
      ++n;
    return n;
  }

  bool ButtonDown(unsigned int mask) {
    int x, y;
    unsigned int state = 0;
    return pointer.QueryPointer(x, y, state) && (state & mask) != 0;
  }

  RealDaemon daemon;
  XPointerRecorder pointer;
  UdpPeer software{kSoftwarePort};
  EmulatedTouchScreen bed;
  ControllerModel controller;
  EmulatedDevice screen;
  std::vector<std::string> seen; // datagrams received so far
  unsigned short ipcPort = 0;
  uint16_t scanTime = 0;
};

TEST_F(DaemonTouchTest, AttachReportsTheBoardAndNamesTheRunningType) {
  StartDaemon();
  EXPECT_TRUE(NextDatagram("#KB@IsStart"));
  EXPECT_THAT(seen, ElementsAre("#KB@Connect@StyleDVT", "#KB@IsStart"));
  EXPECT_TRUE(WaitFor([&] { return ConfigType() == "KestoBoardWorkDVT"; }))
      << ConfigType();
  EXPECT_EQ(BoardMark(daemon.Dir().file("Config/config.xml")), 1);
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
  // The running type is cleared on the way out.
  EXPECT_EQ(ConfigType(), "");
}

TEST_F(DaemonTouchTest, TouchPressesDragsAndReleasesThePointer) {
  StartDaemon();
  // The default corners on a 1920 x 1080 screen map the board's middle to
  // the screen's middle.
  Send(Down(0, 16500, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  std::vector<XPointerEvent> events = pointer.Take();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], XPointerEvent::Motion(959, 539));
  EXPECT_EQ(events[1], XPointerEvent::Press(1));
  EXPECT_TRUE(ButtonDown(kButton1Mask));

  // A stroke to the right drags with the button held.
  for (int x = 16600; x <= 20000; x += 200) {
    Send(Down(0, static_cast<uint16_t>(x), 16250));
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(WaitFor([&] {
    int px, py;
    unsigned int mask;
    return pointer.QueryPointer(px, py, mask) && px > 1100;
  }));
  EXPECT_TRUE(ButtonDown(kButton1Mask));

  Send(Up(0, 20000, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
  EXPECT_TRUE(WaitFor([&] { return !ButtonDown(kButton1Mask); }));
  events = pointer.Take();
  for (const XPointerEvent &e : events)
    EXPECT_NE(e.type, XPointerEvent::kPress) << e;
  // The release is logged once, not on every pass after it. The line comes
  // after the pointer's release, through the daemon's console pipe.
  EXPECT_TRUE(WaitFor([&] { return CountLines("release") >= 1; }))
      << daemon.Transcript();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(CountLines("release"), 1) << daemon.Transcript();
}

// Soft side keys measured on both edges of the board: strip 1 at x 600 and
// strip 2 at x 32000, 18 keys each, 1500 units apart from y 2000 on (key 1,
// "save", at y 3500).
std::string MeasuredSideKeys() {
  std::string keys = "    <HOTKEY";
  for (int i = 0; i < 36; ++i)
    keys += " key" + std::to_string(i) + "=\"(" + (i < 18 ? "600" : "32000") +
            "," + std::to_string(2000 + 1500 * (i % 18)) + ")\"";
  return keys + " />\n";
}

// Only a touch that goes down on a strip is a key press: a stroke that
// slides onto a strip stays a stroke (no key mid-stroke), and its lift on
// the strip releases the pointer.
TEST_F(DaemonTouchTest, StrokeOntoASideKeyStripStaysAStroke) {
  StartDaemon(DvtToolChoice(), MeasuredSideKeys());
  ASSERT_TRUE(software.SendTo(kDaemonPort, "#KB@Start"));
  ASSERT_TRUE(NextDatagram("#KB@Connect@StyleDVT"));
  Send(Down(0, 5000, 3500));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  for (int x = 4600; x >= 600; x -= 400) {
    Send(Down(0, static_cast<uint16_t>(x), 3500));
    std::this_thread::sleep_for(5ms);
  }
  Send(Up(0, 600, 3500));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)))
      << daemon.Transcript();
  EXPECT_TRUE(WaitFor([&] { return !ButtonDown(kButton1Mask); }));
  // The side-key timer has run out by then: no key fired.
  EXPECT_FALSE(NextDatagram("save", 1500)) << daemon.Transcript();

  // A touch that goes down on the key presses it, and never the pointer.
  pointer.Take();
  for (int i = 0; i < 3; ++i)
    Send(Down(0, 600, 3500));
  Send(Up(0, 600, 3500));
  EXPECT_TRUE(NextDatagram("save", 5000)) << daemon.Transcript();
  for (const XPointerEvent &e : pointer.Take())
    EXPECT_NE(e.type, XPointerEvent::kPress) << e;
  EXPECT_FALSE(ButtonDown(kButton1Mask));
}

TEST_F(DaemonTouchTest, SizeReportAdvisesTheContactSize) {
  StartDaemon();
  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "DriversSet")) << daemon.Transcript();
  ASSERT_TRUE(software.StartAdvise("data")) << daemon.Transcript();
  const struct {
    uint16_t width, height;
    const char *advise; // item, format, length, bytes
  } cases[] = {
      {15, 15, "data 20 4 33300000"},   // "30"
      {600, 600, "data 20 4 39393900"}, // 1200 does not fit: "999"
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.advise);
    for (int i = 0; i < 3; ++i)
      Send(Down(0, 16500, 16250, c.width, c.height));
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise, 5000)) << daemon.Transcript();
    EXPECT_EQ(advise, c.advise);
    Send(Up(0, 16500, 16250));
    ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
  }
}

// Local clients of the IPC port that never finish a request (silent, one
// byte, garbage) hold nothing: the software still connects and gets its
// advises, and touches still move and click the pointer meanwhile.
TEST_F(DaemonTouchTest, HostileIpcClientsLeaveTouchesAndTheSoftwareWorking) {
  StartDaemon();
  const char kConnectCode = 10; // the first byte of a connection request
  std::mt19937 random(20261213);
  std::vector<std::unique_ptr<RawClient>> hostile;
  for (int i = 0; i < 30; ++i) {
    hostile.push_back(std::make_unique<RawClient>(ipcPort));
    ASSERT_TRUE(hostile.back()->Connected());
    if (i % 3 == 1) {
      ASSERT_TRUE(hostile.back()->Send(std::string(1, kConnectCode)));
    } else if (i % 3 == 2) {
      std::string garbage(512, '\0');
      for (char &c : garbage)
        c = static_cast<char>(random());
      ASSERT_TRUE(hostile.back()->Send(garbage));
    }
  }

  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "DriversSet")) << daemon.Transcript();
  ASSERT_TRUE(software.StartAdvise("data")) << daemon.Transcript();
  for (int i = 0; i < 3; ++i)
    Send(Down(0, 16500, 16250, 15, 15));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  std::vector<XPointerEvent> events = pointer.Take();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], XPointerEvent::Motion(959, 539));
  std::string advise;
  ASSERT_TRUE(software.NextAdvise(advise, 5000)) << daemon.Transcript();
  EXPECT_EQ(advise, "data 20 4 33300000"); // "30"
  Send(Up(0, 16500, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
  EXPECT_TRUE(WaitFor([&] { return !ButtonDown(kButton1Mask); }));
}

TEST_F(DaemonTouchTest, StillHoldRightClicksOncePerPress) {
  StartDaemon();
  const auto start = std::chrono::steady_clock::now();
  Send(Down(0, 16500, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(3), 10000))
      << daemon.Transcript();
  const auto held = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(3)));
  // Held on, still: no second right click, and the settled pointer gets no
  // more motion.
  std::this_thread::sleep_for(1500ms);
  std::vector<XPointerEvent> events = pointer.Take();
  int rightPresses = 0, motionsAfterClick = 0;
  bool clicked = false;
  for (const XPointerEvent &e : events) {
    if (e == XPointerEvent::Press(3)) {
      ++rightPresses;
      clicked = true;
    } else if (clicked && e.type == XPointerEvent::kMotion) {
      ++motionsAfterClick;
    }
  }
  EXPECT_EQ(rightPresses, 1);
  EXPECT_EQ(motionsAfterClick, 0);
  // The right click follows the left release; the order inside the press.
  EXPECT_THAT(std::vector<XPointerEvent>(events.end() - 3, events.end()),
              ElementsAre(XPointerEvent::Release(1), XPointerEvent::Press(3),
                          XPointerEvent::Release(3)));
  // Not a figure, a sanity bound: the hold counted passes, not reports.
  EXPECT_GT(held, 300ms);
  Send(Up(0, 16500, 16250));
  EXPECT_TRUE(WaitFor([&] { return !ButtonDown(kButton1Mask); }));
}

TEST_F(DaemonTouchTest, ContactSizeChoosesTheTool) {
  DvtToolChoice settings;
  settings.gesture = 1;
  StartDaemon(settings);
  ASSERT_TRUE(software.SendTo(kDaemonPort, "#KB@Start"));
  ASSERT_TRUE(NextDatagram("#KB@Connect@StyleDVT"));
  const struct {
    uint16_t width, height;
    const char *tool;
  } cases[] = {{15, 15, "pend"}, {30, 30, "moue"}, {50, 50, "earh"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tool);
    pointer.Take();
    for (int i = 0; i < 3; ++i)
      Send(Down(0, 16500, 16250, c.width, c.height));
    EXPECT_TRUE(NextDatagram(c.tool)) << daemon.Transcript();
    // The held-back points and the current one put the pointer down.
    ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)));
    Send(Up(0, 16500, 16250));
    ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
  }

  // A second contact that was large and has lifted does not count: the
  // small first contact still chooses the pen.
  Send(kAbsent, Down(1, 9000, 9000, 50, 50), 2);
  Send(kAbsent, Up(1, 9000, 9000), 2);
  pointer.Take();
  seen.clear();
  for (int i = 0; i < 3; ++i)
    Send(Down(0, 16500, 16250, 15, 15));
  EXPECT_TRUE(NextDatagram("pend")) << daemon.Transcript();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "earh"), 0);
  Send(Up(0, 16500, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
}

// The tool is chosen from the press's third report, with the sizes of both
// its contacts: small contacts for two reports, then large ones. A choice
// counted in contacts would come at the second report (pen); one taken from
// the third report's first contact alone would add the second contact's
// older size (mouse).
TEST_F(DaemonTouchTest, ToolIsChosenFromTheWholeThirdReport) {
  DvtToolChoice settings;
  settings.gesture = 1;
  StartDaemon(settings);
  ASSERT_TRUE(software.SendTo(kDaemonPort, "#KB@Start"));
  ASSERT_TRUE(NextDatagram("#KB@Connect@StyleDVT"));
  seen.clear();
  for (int i = 0; i < 2; ++i)
    Send(Down(0, 16500, 16250, 5, 5), Down(1, 9000, 9000, 5, 5), 2);
  Send(Down(0, 16500, 16250, 25, 25), Down(1, 9000, 9000, 25, 25), 2);
  EXPECT_TRUE(NextDatagram("earh")) << daemon.Transcript();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "pend"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "moue"), 0);
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)));
  Send(Up(0, 16500, 16250), Up(1, 9000, 9000), 2);
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
}

// Two users, two contacts in every report: each stroke keeps its identity,
// so the pointer's user is pressed and released once and the software's
// stream has one down and one up. Board units: about 0.057 px in x and
// 0.032 px in y on this 1920 x 1080 screen.
TEST_F(DaemonTouchTest, TwoUsersKeepTheirStrokesWhenTheyCrossOrMoveFast) {
  struct Stroke {
    const char *name;
    int x0, y0, dx0, dy0; // contact 0 (the pointer's user), full step
    int x1, y1, dx1, dy1; // contact 1 (the software's user), full step
    int reports;
  };
  const Stroke strokes[] = {
      // Crossing paths, about 40 degrees apart, 16 px apart where they
      // cross, about 90 px per report.
      {"crossing", 4000, 8000, 1500, 1000, 3000, 24500, 1500, -1000, 17},
      // Parallel strokes at 120 px per report.
      {"fast", 2000, 10000, 2106, 0, 30000, 25000, -2106, 0, 12},
  };
  TcpListener touches;
  StartTwoUsers(touches);
  for (const Stroke &st : strokes) {
    SCOPED_TRACE(st.name);
    pointer.Take();
    // The fingers land at rest and reach full speed in three reports.
    double along = 0;
    const auto at = [](int start, int step, double along) {
      return static_cast<uint16_t>(start + step * along);
    };
    for (int k = 0; k < st.reports; ++k) {
      along += k == 0 ? 0 : k < 4 ? k / 4.0 : 1.0;
      Send(Down(0, at(st.x0, st.dx0, along), at(st.y0, st.dy0, along)),
           Down(1, at(st.x1, st.dx1, along), at(st.y1, st.dy1, along)), 2);
    }
    Send(Up(0, at(st.x0, st.dx0, along), at(st.y0, st.dy0, along)),
         Up(1, at(st.x1, st.dx1, along), at(st.y1, st.dy1, along)), 2);
    ASSERT_TRUE(WaitFor([&] { return !ButtonDown(kButton1Mask); }));
    const std::vector<int32_t> events = StreamEvents(touches);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0), 1)
        << daemon.Transcript();
    EXPECT_EQ(std::count(events.begin(), events.end(), 2), 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), 0);
    EXPECT_EQ(events.back(), 2);
    const std::vector<XPointerEvent> pointerEvents = pointer.Events();
    EXPECT_EQ(std::count(pointerEvents.begin(), pointerEvents.end(),
                         XPointerEvent::Press(1)),
              1);
    EXPECT_EQ(std::count(pointerEvents.begin(), pointerEvents.end(),
                         XPointerEvent::Release(1)),
              1);
  }
}

TEST_F(DaemonTouchTest, SecondUserStreamsToTheSoftware) {
  TcpListener touches;
  ASSERT_TRUE(touches.Listening());
  StartDaemon();
  ASSERT_TRUE(software.SendTo(kDaemonPort, "#KB@StartDual@" +
                                               std::to_string(touches.Port())));
  ASSERT_TRUE(touches.Accept(10000)) << daemon.Transcript();

  const auto record = [&](int32_t words[5]) {
    std::string bytes;
    if (!touches.Read(bytes, 20, 10000))
      return false;
    std::memcpy(words, bytes.data(), 20);
    return true;
  };
  // Contact 0 drives the pointer; contact 1 goes to the software.
  Send(Down(0, 16500, 16250), Down(1, 8000, 8000), 2);
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  int32_t w[5];
  ASSERT_TRUE(record(w)) << daemon.Transcript();
  EXPECT_EQ(w[0], -1);
  EXPECT_EQ(w[1], 1); // slot
  EXPECT_EQ(w[2], 0); // down
  const int32_t downX = w[3], downY = w[4];
  EXPECT_NEAR(downX, 475, 1);
  EXPECT_NEAR(downY, 279, 1);

  Send(Down(0, 16500, 16250), Down(1, 8200, 8000), 2);
  ASSERT_TRUE(record(w));
  EXPECT_EQ(w[2], 1); // move

  // The pointer's touch lifts: the button goes up and the software's
  // stream ends; the remaining contact then presses the pointer afresh.
  pointer.Take();
  Send(Up(0, 16500, 16250), Down(1, 8200, 8000), 2);
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
  bool ended = false;
  int32_t lastX = 0, lastY = 0;
  for (int i = 0; i < 4 && !ended; ++i) {
    ASSERT_TRUE(record(w));
    ended = w[2] == 2;
    if (!ended) {
      lastX = w[3];
      lastY = w[4];
    }
  }
  EXPECT_TRUE(ended);
  // The stream ends where the software's touch was, not at (0, 0).
  EXPECT_NE(w[3], 0);
  EXPECT_NE(w[4], 0);
  if (lastX != 0) {
    EXPECT_NEAR(w[3], lastX, 1);
    EXPECT_NEAR(w[4], lastY, 1);
  }
  Send(Up(0, 16500, 16250), Down(1, 8300, 8000), 2);
  Send(Up(0, 16500, 16250), Down(1, 8400, 8000), 2);
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  Send(Up(0, 16500, 16250), Up(1, 8400, 8000), 2);
  EXPECT_TRUE(WaitFor([&] { return !ButtonDown(kButton1Mask); }));
}

TEST_F(DaemonTouchTest, CalibrationWithTheSoftwareTakesEffect) {
  StartDaemon();
  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "Orient")) << daemon.Transcript();
  // A press held when the orientation starts is let go at once: button 1
  // does not stay down through the calibration.
  Send(Down(0, 16500, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  ASSERT_TRUE(software.StartAdvise("4")) << daemon.Transcript();
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)))
      << daemon.Transcript();
  EXPECT_FALSE(ButtonDown(kButton1Mask));
  Send(Up(0, 16500, 16250));
  pointer.Take();

  // The targets in grid order (columns first): top-left, bottom-left,
  // top-right, bottom-right. Each touch settles for 8 reports, the next 10
  // are averaged and the one after takes the point.
  const uint16_t points[4][2] = {
      {2000, 1500}, {2000, 30000}, {30000, 1500}, {30000, 30000}};
  for (const auto &p : points) {
    for (int i = 0; i < 20; ++i)
      Send(Down(0, p[0], p[1]));
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise, 5000)) << daemon.Transcript();
    EXPECT_EQ(advise, "4 20 4 66696e00"); // "fin"
    // The pen stays on the target a little after the point is taken.
    for (int i = 0; i < 5; ++i)
      Send(Down(0, p[0], p[1]));
    Send(Up(0, p[0], p[1]));
  }
  // Stored in touch order (the last point is advised just before the
  // save), and the pointer no longer pressed by any of it.
  const auto stored = [&](int &dotNum, double(&dots)[4][2]) {
    CConfigXML config;
    return config.Open(daemon.Dir().file("Config/config.xml").c_str()) &&
           config.GetInt("KestoBoardWorkDVT", "coordinate", "dotNum", dotNum,
                         0) &&
           config.GetPoints("KestoBoardWorkDVT", "coordinate", "dot", 4, dots);
  };
  int dotNum = 0;
  double dots[4][2] = {};
  EXPECT_TRUE(WaitFor(
      [&] { return stored(dotNum, dots) && dots[3][0] == points[3][0]; }));
  EXPECT_EQ(dotNum, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(dots[i][0], points[i][0]) << i;
    EXPECT_DOUBLE_EQ(dots[i][1], points[i][1]) << i;
  }
  EXPECT_FALSE(ButtonDown(kButton1Mask));
  // The lift of the press held at the start and each lift between two
  // points cleared the samples once (the last lift comes while the
  // orientation is ending).
  EXPECT_EQ(CountLines("....m_pOrient->ClearPara();"), 4)
      << daemon.Transcript();

  // The pointer is shown on the last target through the new calibration,
  // then the board drives the pointer again: its middle is the screen's.
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Motion(1843, 1036), 5000))
      << daemon.Transcript();
  std::this_thread::sleep_for(2500ms);
  // What the pen did on the last target while the orientation was ending
  // is not replayed as a click once it has ended.
  for (const XPointerEvent &e : pointer.Take())
    EXPECT_NE(e.type, XPointerEvent::kPress) << e;
  Send(Down(0, 16000, 15750));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  const std::vector<XPointerEvent> events = pointer.Take();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], XPointerEvent::Motion(959, 539));
  Send(Up(0, 16000, 15750));
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));
}

TEST_F(DaemonTouchTest, OrientationStartedWhileTheLastOneEndsGoesOn) {
  StartDaemon();
  IpcPeer software;
  ASSERT_TRUE(software.Connect(ipcPort, "Orient")) << daemon.Transcript();
  ASSERT_TRUE(software.StartAdvise("1")) << daemon.Transcript();
  std::string advise;
  for (int i = 0; i < 20; ++i)
    Send(Down(0, 5000, 5000));
  ASSERT_TRUE(software.NextAdvise(advise, 5000)) << daemon.Transcript();
  Send(Up(0, 5000, 5000));
  // The one-point orientation is ending (its pauses take 3 s); the software
  // starts the next one meanwhile, which must not be cancelled by the end
  // of the first.
  ASSERT_TRUE(software.StartAdvise("1")) << daemon.Transcript();
  std::this_thread::sleep_for(3500ms);
  pointer.Take();
  for (int i = 0; i < 20; ++i)
    Send(Down(0, 6000, 6000));
  EXPECT_TRUE(software.NextAdvise(advise, 5000)) << daemon.Transcript();
  Send(Up(0, 6000, 6000));
  // The touches went to the orientation, not to the pointer.
  for (const XPointerEvent &e : pointer.Take())
    EXPECT_NE(e.type, XPointerEvent::kPress) << e;
}

TEST_F(DaemonTouchTest, UnplugReleasesAndReplugWorksAgain) {
  StartDaemon();
  Send(Down(0, 16500, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)));
  const std::string interface = EmulatedTouchScreen::InterfaceSysPath(screen);

  // Unplugged with the pen down: the software hears of it, the mark and the
  // running type are cleared and X does not keep the button down.
  bed.SendUevent(interface, "remove");
  EXPECT_TRUE(NextDatagram("#KB@DisConnect@StyleDVT")) << daemon.Transcript();
  EXPECT_TRUE(WaitFor([&] { return !ButtonDown(kButton1Mask); }));
  EXPECT_TRUE(WaitFor([&] {
    return BoardMark(daemon.Dir().file("Config/config.xml")) == 0 &&
           ConfigType() == "";
  }));

  bed.SendUevent(interface, "add");
  ASSERT_TRUE(NextDatagram("#KB@Connect@StyleDVT")) << daemon.Transcript();
  ASSERT_TRUE(
      WaitFor([&] { return controller.DataModeRequests() >= 2; }, 10000ms));
  pointer.Take();
  Send(Down(0, 16500, 16250));
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  Send(Up(0, 16500, 16250));
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)));

  // Stopped with the pen down: the button is let go on the way out.
  Send(Down(0, 16500, 16250));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)));
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
  EXPECT_FALSE(ButtonDown(kButton1Mask));
  EXPECT_EQ(ConfigType(), "");
}

} // namespace
