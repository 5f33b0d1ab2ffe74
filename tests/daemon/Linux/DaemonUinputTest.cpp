// The real Tavio_Driver with the uinput pointer backend forced: touches on
// the emulated touch screen become evdev events of the virtual pointer,
// written to an emulated /dev/uinput in the same testbed; unplug and exit
// destroy the device.
#include "RealDaemon.h"
#include "support/DvtConfig.h"
#include "support/InputReportCases.h"
#include "support/TcpListener.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"
#include "testbed/EmulatedUinput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/input.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint16_t kSoftwarePort = 10000; // where the daemon sends

Contact Down(uint8_t id, uint16_t x, uint16_t y) {
  return Contact{0x05, id, x, y, 3, 4};
}
Contact Up(uint8_t id, uint16_t x, uint16_t y) {
  return Contact{0x04, id, x, y, 0, 0};
}
const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

const UinputEvent kSyn{EV_SYN, SYN_REPORT, 0};
UinputEvent KeyEv(uint16_t code, int value) {
  return {EV_KEY, code, value};
}

class DaemonUinputTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay(1920, 1080));
    ASSERT_TRUE(software.Bound());
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
    uinput = std::make_unique<EmulatedUinput>(bed.Testbed());
  }
  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  void StartDaemon() {
    daemon.Dir().write("Config/config.xml",
                       DvtConfigText(TcpListener::FreePort(), DvtToolChoice()));
    ASSERT_TRUE(daemon.Start({{"BOARD_POINTER_BACKEND", "uinput"}}));
    ASSERT_TRUE(daemon.NextDatagram(software, "#KB@Connect@StyleDVT"))
        << daemon.Transcript();
    ASSERT_TRUE(
        WaitFor([&] { return controller.DataModeRequests() >= 1; }, 10000ms))
        << daemon.Transcript();
  }

  void Send(const Contact &first) {
    ASSERT_TRUE(
        bed.SendInputReport(screen, TouchReport(0x34, first, kAbsent, 1, 1)));
    ASSERT_TRUE(bed.WaitUntilInputRead(screen));
  }

  // Collects the device's events until one equals wanted and the
  // SYN_REPORT that ends its primitive has come too; the events so far
  // (since the fixture started) stay in `events`.
  bool WaitForEvent(const UinputEvent &wanted, int timeoutMs = 10000) {
    const size_t from = events.size();
    return WaitFor(
        [&] {
          const std::vector<UinputEvent> more = uinput->TakeEvents();
          events.insert(events.end(), more.begin(), more.end());
          const auto at = std::find(events.begin() + static_cast<long>(from),
                                    events.end(), wanted);
          return at != events.end() && std::next(at) != events.end() &&
                 *std::next(at) == kSyn;
        },
        std::chrono::milliseconds(timeoutMs));
  }

  // Every event is part of a primitive ended by SYN_REPORT; returns the key
  // events in order.
  std::vector<UinputEvent> Keys() const {
    std::vector<UinputEvent> keys;
    for (const UinputEvent &e : events)
      if (e.type == EV_KEY)
        keys.push_back(e);
    return keys;
  }

  RealDaemon daemon;
  UdpPeer software{kSoftwarePort};
  EmulatedTouchScreen bed;
  ControllerModel controller;
  EmulatedDevice screen;
  std::unique_ptr<EmulatedUinput> uinput;
  std::vector<UinputEvent> events;
};

TEST_F(DaemonUinputTest, TouchStrokeAndReleaseBecomeEventsAtConvertedPoints) {
  StartDaemon();
  EXPECT_THAT(daemon.Transcript(),
              HasSubstr("[Server]........pointer backend: uinput (set by "
                        "BOARD_POINTER_BACKEND), screen 1920x1080\n"));
  const UinputSetup setup = uinput->Setup();
  EXPECT_EQ(setup.creates, 1);
  EXPECT_EQ(setup.name, "TavioBoard virtual pointer");
  EXPECT_EQ(setup.absX.maximum, 1919);
  EXPECT_EQ(setup.absY.maximum, 1079);

  // The default corners on a 1920 x 1080 screen map the board's middle to
  // the screen's middle: moved there, then pressed.
  Send(Down(0, 16500, 16250));
  ASSERT_TRUE(WaitForEvent(KeyEv(BTN_LEFT, 1))) << daemon.Transcript();
  ASSERT_GE(events.size(), 5u);
  EXPECT_THAT(std::vector<UinputEvent>(events.begin(), events.begin() + 5),
              ElementsAre(UinputEvent{EV_ABS, ABS_X, 959},
                          UinputEvent{EV_ABS, ABS_Y, 539}, kSyn,
                          KeyEv(BTN_LEFT, 1), kSyn));

  // A stroke to the right moves with the button held.
  for (int x = 16600; x <= 20000; x += 200) {
    Send(Down(0, static_cast<uint16_t>(x), 16250));
    std::this_thread::sleep_for(5ms);
  }
  Send(Up(0, 20000, 16250));
  ASSERT_TRUE(WaitForEvent(KeyEv(BTN_LEFT, 0))) << daemon.Transcript();
  EXPECT_THAT(Keys(), ElementsAre(KeyEv(BTN_LEFT, 1), KeyEv(BTN_LEFT, 0)));
  int maxX = 0;
  for (const UinputEvent &e : events)
    if (e.type == EV_ABS && e.code == ABS_X)
      maxX = std::max(maxX, e.value);
  EXPECT_GT(maxX, 1100);
  // Each primitive ends with one SYN_REPORT.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), kSyn);
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    if (events[i].type == EV_KEY) {
      EXPECT_EQ(events[i + 1], kSyn) << "after event " << i;
    }
  }

  // Exit destroys the device.
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
  EXPECT_EQ(uinput->Setup().destroys, 1);
}

TEST_F(DaemonUinputTest, LongHoldRightClicksAndUnplugDestroysTheDevice) {
  StartDaemon();
  Send(Down(0, 16500, 16250));
  ASSERT_TRUE(WaitForEvent(KeyEv(BTN_RIGHT, 0))) << daemon.Transcript();
  // The right click follows the left release.
  EXPECT_THAT(Keys(), ElementsAre(KeyEv(BTN_LEFT, 1), KeyEv(BTN_LEFT, 0),
                                  KeyEv(BTN_RIGHT, 1), KeyEv(BTN_RIGHT, 0)));
  EXPECT_EQ(uinput->Setup().destroys, 0);

  // Unplugged with the pen still down: the board is detached and its
  // pointer device goes with it.
  bed.SendUevent(EmulatedTouchScreen::InterfaceSysPath(screen), "remove");
  EXPECT_TRUE(daemon.NextDatagram(software, "#KB@DisConnect@StyleDVT"))
      << daemon.Transcript();
  EXPECT_TRUE(WaitFor([&] { return uinput->Setup().destroys == 1; }))
      << daemon.Transcript();
}

} // namespace
