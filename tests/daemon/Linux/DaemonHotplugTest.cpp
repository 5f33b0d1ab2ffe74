// The real Tavio_Driver inside the umockdev testbed of this test: the daemon
// enumerates and monitors the emulated devices with the real libudev, and
// its libLumo talks to the emulated touch screen, whose controller model
// answers in this process.
#include "RealDaemon.h"
#include "support/BoardMark.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class DaemonHotplugTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay());
    daemon.WriteConfig();
  }

  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  int Kar() const { return BoardMark(daemon.Dir().file("Config/config.xml")); }

  RealDaemon daemon;
  EmulatedTouchScreen bed;
  ControllerModel controller;
};

TEST_F(DaemonHotplugTest, BoardPluggedInAtStartIsAttached) {
  const EmulatedDevice screen = bed.AddTouchScreen();
  controller.AttachTo(bed, screen);
  ASSERT_TRUE(daemon.Start());

  // The attach, in order, as the daemon prints it.
  const char *lines[] = {
      "m_brun:0bEnum:1",
      "CKestoBoardNotifyLinux::processAdd------",
      "CKestoBoardNotifyLinux::processAdd iPid:2211,ivid:2621",
      "**KestoLog**processAdd>>20",
      "have dev insert.......",
      "0.......enter message entry..................."};
  for (const char *line : lines)
    ASSERT_TRUE(daemon.ReadUntil(line)) << "missing: " << line << "\n"
                                        << daemon.Transcript();
  EXPECT_TRUE(WaitFor([&] { return Kar() == 1; }));
  // The receiver opened the touch screen and set its data mode.
  EXPECT_TRUE(WaitFor([&] { return controller.DataModeRequests() == 1; }))
      << daemon.Transcript();

  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

TEST_F(DaemonHotplugTest, RepeatedPlugsCostTheSame) {
  // One emulated board, present at start (so its node exists when the first
  // receiver looks), then unplugged and plugged in again from udev's view:
  // each "add" starts a receiver that opens the touch screen anew.
  const EmulatedDevice screen = bed.AddTouchScreen();
  controller.AttachTo(bed, screen);
  const std::string interface = EmulatedTouchScreen::InterfaceSysPath(screen);
  ASSERT_TRUE(daemon.Start());
  constexpr int kCycles = 200;
  long tasksAfterFirst = 0, fdsAfterFirst = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    if (cycle > 1) {
      bed.SendUevent(interface, "remove");
      bed.SendUevent(interface, "add");
    }
    ASSERT_TRUE(WaitFor([&] {
      return controller.DataModeRequests() == size_t(cycle);
    })) << "cycle "
        << cycle << "\n"
        << daemon.Transcript();
    if (cycle == 1) {
      // The receiver thread ends right after the data mode: let it go.
      std::this_thread::sleep_for(500ms);
      tasksAfterFirst = daemon.Threads();
      fdsAfterFirst = daemon.Descriptors();
    }
    // Keep the daemon's console pipe drained.
    daemon.DrainConsole();
  }
  // One session open, as after the first plug.
  EXPECT_TRUE(
      WaitFor([&] { return daemon.Threads() == tasksAfterFirst; }, 5000ms))
      << daemon.Threads() << " threads, after the first plug "
      << tasksAfterFirst;
  EXPECT_TRUE(
      WaitFor([&] { return daemon.Descriptors() == fdsAfterFirst; }, 5000ms))
      << daemon.Descriptors() << " descriptors, after the first plug "
      << fdsAfterFirst;
  RecordProperty("threads_after_first_plug", std::to_string(tasksAfterFirst));
  RecordProperty("descriptors_after_first_plug", std::to_string(fdsAfterFirst));
  RecordProperty("threads_after_last_plug", std::to_string(daemon.Threads()));
  RecordProperty("descriptors_after_last_plug",
                 std::to_string(daemon.Descriptors()));
  std::printf("threads: %ld after the first plug, %ld after %d plugs; "
              "descriptors: %ld, %ld\n",
              tasksAfterFirst, daemon.Threads(), kCycles, fdsAfterFirst,
              daemon.Descriptors());
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

} // namespace
