// The real Tavio_Driver with the touch-screen backend: every contact of a
// board frame becomes a slot of the virtual multi-touch screen, written to
// an emulated /dev/uinput in the test's umockdev testbed. The optical touch
// screen's two fingers pinch; a multi-touch frame holds three contacts; a
// single-point pen board is one contact; an unplug with fingers down lifts
// them before the device goes.
#include "RealDaemon.h"
#include "support/BoardMark.h"
#include "support/DvtConfig.h"
#include "support/InputReportCases.h"
#include "support/PenBoardReport.h"
#include "support/TcpListener.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"
#include "testbed/EmulatedUinput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/input.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const UinputEvent kSyn{EV_SYN, SYN_REPORT, 0};
UinputEvent Abs(uint16_t code, int value) {
  return {EV_ABS, code, value};
}
UinputEvent Key(uint16_t code, int value) {
  return {EV_KEY, code, value};
}

// The pixel the default calibration corners give a board point on a screen
// of width x height: the corners (1000, 500) and (32000, 32000) sit at 4 %
// and 96 % of the screen.
int PixelX(int x, int width) {
  return static_cast<int>(0.04 * width + (x - 1000) * 0.92 * width / 31000);
}
int PixelY(int y, int height) {
  return static_cast<int>(0.04 * height + (y - 500) * 0.92 * height / 31500);
}

// Events equal, positions and sizes within a pixel (the conversion's
// arithmetic truncates).
bool SameEvents(const std::vector<UinputEvent> &got,
                const std::vector<UinputEvent> &want) {
  if (got.size() != want.size())
    return false;
  for (size_t i = 0; i < got.size(); ++i) {
    const bool pixel =
        got[i].type == EV_ABS &&
        (got[i].code == ABS_MT_POSITION_X || got[i].code == ABS_MT_POSITION_Y ||
         got[i].code == ABS_X || got[i].code == ABS_Y ||
         got[i].code == ABS_MT_TOUCH_MAJOR ||
         got[i].code == ABS_MT_TOUCH_MINOR);
    if (got[i].type != want[i].type || got[i].code != want[i].code ||
        (pixel ? std::abs(got[i].value - want[i].value) > 1
               : got[i].value != want[i].value))
      return false;
  }
  return true;
}

std::string Show(const std::vector<UinputEvent> &events) {
  std::string text;
  for (const UinputEvent &e : events)
    text += "{" + std::to_string(e.type) + "," + std::to_string(e.code) + "," +
            std::to_string(e.value) + "} ";
  return text;
}

class TouchScreenDaemon : public ::testing::Test {
protected:
  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  // The device's events up to and including the SYN_REPORT that ends the
  // frame holding wanted; false when none came in time.
  bool FrameWith(const UinputEvent &wanted, std::vector<UinputEvent> &frame,
                 int timeoutMs = 10000) {
    frame.clear();
    return WaitFor(
        [&] {
          const std::vector<UinputEvent> more = uinput->TakeEvents();
          pending.insert(pending.end(), more.begin(), more.end());
          const auto at = std::find(pending.begin(), pending.end(), wanted);
          if (at == pending.end())
            return false;
          const auto end = std::find(at, pending.end(), kSyn);
          if (end == pending.end())
            return false;
          frame.assign(pending.begin(), std::next(end));
          pending.erase(pending.begin(), std::next(end));
          return true;
        },
        std::chrono::milliseconds(timeoutMs));
  }

  // The events of the next frame (up to its SYN_REPORT).
  bool NextFrame(std::vector<UinputEvent> &frame, int timeoutMs = 10000) {
    return FrameWith(kSyn, frame, timeoutMs);
  }

  RealDaemon daemon;
  EmulatedTouchScreen bed;
  std::unique_ptr<EmulatedUinput> uinput;
  std::vector<UinputEvent> pending; // taken from the device, not yet read
};

// --- The optical touch screen
// -------------------------------------------------------

Contact Down(uint8_t id, uint16_t x, uint16_t y, uint16_t w = 3,
             uint16_t h = 4) {
  return Contact{0x05, id, x, y, w, h};
}
Contact Up(uint8_t id, uint16_t x, uint16_t y) {
  return Contact{0x04, id, x, y, 0, 0};
}

class OpticalTouchScreenTest : public TouchScreenDaemon {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay(1920, 1080));
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
    uinput = std::make_unique<EmulatedUinput>(bed.Testbed());
    daemon.Dir().write("Config/config.xml",
                       DvtConfigText(TcpListener::FreePort()));
    ASSERT_TRUE(daemon.Start({{"BOARD_POINTER_BACKEND", "touch"}}));
    ASSERT_TRUE(
        WaitFor([&] { return controller.DataModeRequests() >= 1; }, 15000ms))
        << daemon.Transcript();
  }

  // One report with both contacts.
  void Send(const Contact &a, const Contact &b) {
    ASSERT_TRUE(
        bed.SendInputReport(screen, TouchReport(0x34, a, b, ++scanTime, 2)));
    ASSERT_TRUE(bed.WaitUntilInputRead(screen));
  }

  ControllerModel controller;
  EmulatedDevice screen;
  uint16_t scanTime = 0;
};

TEST_F(OpticalTouchScreenTest, APinchIsTwoSlotsFrameByFrame) {
  EXPECT_TRUE(daemon.ReadUntil("[Server]........pointer backend: touch (set "
                               "by BOARD_POINTER_BACKEND), screen 1920x1080, "
                               "16 contacts"))
      << daemon.Transcript();
  EXPECT_EQ(uinput->Setup().name, "TavioBoard virtual touch screen");
  const int y = PixelY(16250, 1080);
  // Contacts of 300 x 200 board units: a size of 500, half of it on each
  // axis, in pixels.
  const int major = static_cast<int>(std::lround(250 * 0.92 * 1920 / 31000));
  const int minor = static_cast<int>(std::lround(250 * 0.92 * 1080 / 31500));

  Send(Down(0, 12000, 16250, 300, 200), Down(1, 21000, 16250, 300, 200));
  std::vector<UinputEvent> frame;
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 1), frame)) << daemon.Transcript();
  const int a1 = PixelX(12000, 1920), b1 = PixelX(21000, 1920);
  EXPECT_TRUE(SameEvents(
      frame, {Abs(ABS_MT_TRACKING_ID, 0), Abs(ABS_MT_POSITION_X, a1),
              Abs(ABS_MT_POSITION_Y, y), Abs(ABS_MT_TOUCH_MAJOR, major),
              Abs(ABS_MT_TOUCH_MINOR, minor), Abs(ABS_MT_SLOT, 1),
              Abs(ABS_MT_TRACKING_ID, 1), Abs(ABS_MT_POSITION_X, b1),
              Abs(ABS_MT_POSITION_Y, y), Abs(ABS_MT_TOUCH_MAJOR, major),
              Abs(ABS_MT_TOUCH_MINOR, minor), Key(BTN_TOUCH, 1),
              Key(BTN_TOOL_DOUBLETAP, 1), Abs(ABS_X, a1), Abs(ABS_Y, y), kSyn}))
      << Show(frame);

  // Apart, 500 board units (about 28 pixels) a report: each frame moves
  // both slots along x, the single-touch position with the first finger.
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    const int a = 12000 - 500 * step, b = 21000 + 500 * step;
    Send(Down(0, static_cast<uint16_t>(a), 16250, 300, 200),
         Down(1, static_cast<uint16_t>(b), 16250, 300, 200));
    ASSERT_TRUE(NextFrame(frame)) << daemon.Transcript();
    EXPECT_TRUE(SameEvents(
        frame, {Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_POSITION_X, PixelX(a, 1920)),
                Abs(ABS_MT_SLOT, 1), Abs(ABS_MT_POSITION_X, PixelX(b, 1920)),
                Abs(ABS_X, PixelX(a, 1920)), kSyn}))
        << Show(frame);
  }

  // Both lift in one report.
  Send(Up(0, 10000, 16250), Up(1, 23000, 16250));
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 0), frame)) << daemon.Transcript();
  EXPECT_TRUE(
      SameEvents(frame, {Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_TRACKING_ID, -1),
                         Abs(ABS_MT_SLOT, 1), Abs(ABS_MT_TRACKING_ID, -1),
                         Key(BTN_TOUCH, 0), Key(BTN_TOOL_DOUBLETAP, 0), kSyn}))
      << Show(frame);
  // Nothing of the pointer: no button ever.
  for (const UinputEvent &e : uinput->TakeEvents())
    EXPECT_NE(e.code, BTN_LEFT);
}

TEST_F(OpticalTouchScreenTest, UnplugWithTwoFingersDownLiftsThemFirst) {
  Send(Down(0, 12000, 16250), Down(1, 21000, 16250));
  std::vector<UinputEvent> frame;
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 1), frame)) << daemon.Transcript();
  bed.SendUevent(EmulatedTouchScreen::InterfaceSysPath(screen), "remove");
  ASSERT_TRUE(WaitFor([&] { return uinput->Setup().destroys == 1; }))
      << daemon.Transcript();
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 0), frame)) << daemon.Transcript();
  EXPECT_TRUE(
      SameEvents(frame, {Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_TRACKING_ID, -1),
                         Abs(ABS_MT_SLOT, 1), Abs(ABS_MT_TRACKING_ID, -1),
                         Key(BTN_TOUCH, 0), Key(BTN_TOOL_DOUBLETAP, 0), kSyn}))
      << Show(frame);
}

// --- Boards registered in config.xml
// ------------------------------------------------

class RegisteredBoardTest : public TouchScreenDaemon {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay(1280, 1024));
    TouchScreenSpec wanted;
    wanted.vendorId = 0x1234;
    wanted.productId = 0x0007;
    wanted.serial = std::string("MT000001");
    board = bed.AddTouchScreen(wanted);
    uinput = std::make_unique<EmulatedUinput>(bed.Testbed());
  }

  void StartWith(const std::string &entry) {
    daemon.WriteConfig("    <ExtraBoards count=\"1\" board0=\"" + entry +
                       "\" />\n");
    ASSERT_TRUE(daemon.Start({{"BOARD_POINTER_BACKEND", "touch"}}));
    ASSERT_TRUE(WaitFor(
        [&] { return BoardMark(daemon.Dir().file("Config/config.xml")) == 1; },
        15000ms))
        << daemon.Transcript();
  }

  EmulatedDevice board;
};

TEST_F(RegisteredBoardTest, AMultiTouchFrameOfThreeContactsIsThreeSlots) {
  ASSERT_NO_FATAL_FAILURE(StartWith("1234:0007:1:0:15"));
  // Touch blocks (status 7, id, x, y, width, height) in a 64-byte report
  // whose byte 61 counts the frame's contacts.
  const auto report = [](const std::vector<std::pair<int, int>> &points) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x01;
    for (size_t i = 0; i < points.size(); ++i) {
      const int x = points[i].first, y = points[i].second;
      const int block[] = {7,        static_cast<int>(i + 1),
                           x & 0xFF, x >> 8,
                           y & 0xFF, y >> 8,
                           3,        0,
                           4,        0};
      for (int j = 0; j < 10; ++j)
        r[1 + 10 * i + j] = static_cast<uint8_t>(block[j]);
    }
    r[61] = static_cast<uint8_t>(points.size());
    return r;
  };
  ASSERT_TRUE(bed.SendInputReport(
      board, report({{8000, 8000}, {16500, 16250}, {25000, 24000}})));
  std::vector<UinputEvent> frame;
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 1), frame)) << daemon.Transcript();
  EXPECT_TRUE(SameEvents(
      frame,
      {Abs(ABS_MT_TRACKING_ID, 0), Abs(ABS_MT_POSITION_X, PixelX(8000, 1280)),
       Abs(ABS_MT_POSITION_Y, PixelY(8000, 1024)), Abs(ABS_MT_SLOT, 1),
       Abs(ABS_MT_TRACKING_ID, 1), Abs(ABS_MT_POSITION_X, PixelX(16500, 1280)),
       Abs(ABS_MT_POSITION_Y, PixelY(16250, 1024)), Abs(ABS_MT_SLOT, 2),
       Abs(ABS_MT_TRACKING_ID, 2), Abs(ABS_MT_POSITION_X, PixelX(25000, 1280)),
       Abs(ABS_MT_POSITION_Y, PixelY(24000, 1024)), Key(BTN_TOUCH, 1),
       Key(BTN_TOOL_TRIPLETAP, 1), Abs(ABS_X, PixelX(8000, 1280)),
       Abs(ABS_Y, PixelY(8000, 1024)), kSyn}))
      << Show(frame);

  ASSERT_TRUE(bed.SendInputReport(board, report({})));
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 0), frame)) << daemon.Transcript();
  EXPECT_TRUE(
      SameEvents(frame, {Abs(ABS_MT_SLOT, 0), Abs(ABS_MT_TRACKING_ID, -1),
                         Abs(ABS_MT_SLOT, 1), Abs(ABS_MT_TRACKING_ID, -1),
                         Abs(ABS_MT_SLOT, 2), Abs(ABS_MT_TRACKING_ID, -1),
                         Key(BTN_TOUCH, 0), Key(BTN_TOOL_TRIPLETAP, 0), kSyn}))
      << Show(frame);
}

TEST_F(RegisteredBoardTest, ASinglePointPenBoardIsOneContact) {
  ASSERT_NO_FATAL_FAILURE(StartWith("1234:0007:1:0:1"));
  const auto report = PenBoardHidReport;
  for (int x = 8000; x <= 9000; x += 250)
    ASSERT_TRUE(bed.SendInputReport(board, report(0x81, x, 8000)));
  std::vector<UinputEvent> frame;
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 1), frame)) << daemon.Transcript();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.front(), Abs(ABS_MT_TRACKING_ID, 0)) << Show(frame);
  EXPECT_NE(std::find(frame.begin(), frame.end(), Key(BTN_TOOL_FINGER, 1)),
            frame.end())
      << Show(frame);
  ASSERT_TRUE(bed.SendInputReport(board, report(0x83, 9000, 8000)));
  ASSERT_TRUE(FrameWith(Key(BTN_TOUCH, 0), frame)) << daemon.Transcript();
  // One contact only, all along: no second slot, and it lifted.
  EXPECT_NE(std::find(frame.begin(), frame.end(), Abs(ABS_MT_TRACKING_ID, -1)),
            frame.end())
      << Show(frame);
  for (const UinputEvent &e : uinput->TakeEvents())
    EXPECT_NE(e.code, ABS_MT_SLOT);
}

} // namespace
