// The board mapped onto one monitor of a two-monitor desktop, end to end:
// the real Tavio_Driver on the emulated optical touch screen, a private Xvfb
// whose 3200 x 1080 screen xrandr splits into LEFT (1920 x 1080 at 0,0) and
// HDMI-1 (1280 x 1024 at 1920,0), and config.xml naming the monitor.
#include "RealDaemon.h"
#include "XPointerRecorder.h"
#include "Xrandr.h"
#include "support/DvtConfig.h"
#include "support/InputReportCases.h"
#include "support/TcpListener.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

Contact Down(uint16_t x, uint16_t y) {
  return Contact{0x05, 0, x, y, 3, 4};
}
Contact Up(uint16_t x, uint16_t y) {
  return Contact{0x04, 0, x, y, 0, 0};
}
const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

class DaemonMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay(3200, 1080));
    ASSERT_TRUE(Xrandr(daemon.Display(),
                       "--setmonitor LEFT 1920/508x1080/286+0+0 none"));
    ASSERT_TRUE(Xrandr(daemon.Display(),
                       "--setmonitor HDMI-1 1280/338x1024/271+1920+0 none"));
    ASSERT_TRUE(pointer.Open(daemon.Display()));
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
  }

  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  // The daemon with config.xml naming monitor (none when empty).
  void StartDaemon(const std::string &monitor) {
    std::string config = DvtConfigText(TcpListener::FreePort());
    if (!monitor.empty())
      config = WithMonitor(config, monitor);
    daemon.Dir().write("Config/config.xml", config);
    ASSERT_TRUE(daemon.Start());
    ASSERT_TRUE(
        WaitFor([&] { return controller.DataModeRequests() >= 1; }, 15000ms))
        << daemon.Transcript();
  }

  // A press at the board point (x, y) and its release: where the pointer
  // went down.
  XPointerEvent PressAt(uint16_t x, uint16_t y) {
    pointer.Take();
    Send(Down(x, y));
    EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
        << daemon.Transcript();
    Send(Up(x, y));
    EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)))
        << daemon.Transcript();
    XPointerEvent where{};
    for (const XPointerEvent &e : pointer.Take()) {
      if (e == XPointerEvent::Press(1))
        break;
      if (e.type == XPointerEvent::kMotion)
        where = e;
    }
    return where;
  }

  void Send(const Contact &contact) {
    ASSERT_TRUE(bed.SendInputReport(
        screen, TouchReport(0x34, contact, kAbsent, ++scanTime, 1)));
    ASSERT_TRUE(bed.WaitUntilInputRead(screen));
  }

  RealDaemon daemon;
  XPointerRecorder pointer;
  EmulatedTouchScreen bed;
  ControllerModel controller;
  EmulatedDevice screen;
  uint16_t scanTime = 0;
};

// Within a pixel: the conversion's arithmetic truncates.
MATCHER_P2(Near, x, y, "") {
  return arg.type == XPointerEvent::kMotion && std::abs(arg.x - x) <= 1 &&
         std::abs(arg.y - y) <= 1;
}

TEST_F(DaemonMonitorTest, TouchesLandOnTheNamedMonitorAndFollowItsChanges) {
  StartDaemon("HDMI-1");
  EXPECT_TRUE(daemon.ReadUntil(
      "[Server]........the board maps onto monitor HDMI-1 (1280x1024)"))
      << daemon.Transcript();
  // The board's middle at the monitor's middle; the default calibration
  // corners at 4 % and 96 % of the monitor.
  EXPECT_THAT(PressAt(16500, 16250), Near(1920 + 639, 511));
  EXPECT_THAT(PressAt(1000, 500), Near(1920 + 51, 40));
  EXPECT_THAT(PressAt(32000, 32000), Near(1920 + 1228, 983));

  // Redefined while the daemon runs: the next touch follows.
  ASSERT_TRUE(Xrandr(daemon.Display(), "--delmonitor HDMI-1"));
  ASSERT_TRUE(Xrandr(daemon.Display(),
                     "--setmonitor HDMI-1 800/211x600/159+2400+300 none"));
  EXPECT_TRUE(daemon.ReadUntil("[Server]........the board now maps onto "
                               "monitor HDMI-1 800x600+2400+300"))
      << daemon.Transcript();
  EXPECT_THAT(PressAt(16500, 16250), Near(2400 + 399, 300 + 299));
}

TEST_F(DaemonMonitorTest, AnUnknownMonitorNamesTheOthersAndUsesTheWholeScreen) {
  StartDaemon("HDMI-9");
  EXPECT_TRUE(daemon.ReadUntil(
      "[Server]........no monitor is called HDMI-9 (monitors: LEFT, HDMI-1, "
      "screen): the board maps onto the whole screen"))
      << daemon.Transcript();
  EXPECT_THAT(PressAt(16500, 16250), Near(1599, 539));
}

TEST_F(DaemonMonitorTest, WithoutTheSettingTheWholeScreenAsBefore) {
  StartDaemon("");
  EXPECT_THAT(PressAt(16500, 16250), Near(1599, 539));
  EXPECT_EQ(daemon.Transcript().find("maps onto"), std::string::npos);
}

} // namespace
