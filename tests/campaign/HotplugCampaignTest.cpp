// Plug and unplug of the optical touch screen, many times over, with the
// real Tavio_Driver running in this test's umockdev testbed on a private
// Xvfb and touches flowing. Each cycle touches the board, unplugs it (the
// interface's "remove" uevent, then the device leaves: its node hangs up),
// plugs a new emulated touch screen in and touches again. After every
// unplug X holds no button down; after every plug a touch moves the
// pointer to where it is meant to go; at the end the daemon has as many
// threads and descriptors as after the first plug (not counting what the
// emulation's preload keeps in it, see EmulationConnectionsToOtherNodes).
//
// The number of cycles: BOARD_HOTPLUG_CYCLES (default 20, the suite's run).
// The full campaign runs the program directly, outside ctest's time limit:
//
//   BOARD_HOTPLUG_CYCLES=1000 testbed/run-in-umockdev
//     build/release/tests/campaign/test_campaign_hotplug
//   (one command line)
//
// It prints the figures (cycles, seconds, tasks and descriptors before and
// after, failed cycles) and records them as test properties.
#include "RealDaemon.h"
#include "XPointerRecorder.h"
#include "support/DvtConfig.h"
#include "support/InputReportCases.h"
#include "support/TcpListener.h"
#include "support/TempDir.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kSoftwarePort = 10000; // where the daemon sends
constexpr unsigned int kButton1Mask = 1u << 8;
// Button1Mask to Button5Mask: no button may stay down.
constexpr unsigned int kAnyButtonMask = 0x1Fu << 8;

int CyclesWanted() {
  const char *text = std::getenv("BOARD_HOTPLUG_CYCLES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 20;
}

// The descriptors of a process as "number -> what it refers to", for
// messages.
std::string DescriptorList(const std::string &proc) {
  std::string list;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proc + "/fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    const auto target = std::filesystem::read_symlink(it->path(), linkError);
    list += it->path().filename().string() + " -> " +
            (linkError ? std::string("?") : target.string()) + "\n";
  }
  return list;
}

// Connections that umockdev's preload inside the daemon holds to the
// emulation's ioctl socket of a node other than `node`: now and then it
// keeps one of a node that has gone after the node's own descriptor was
// closed (the node's descriptor itself is not kept). They are the
// emulation's, not the daemon's: each shows in /proc/net/unix as the
// accepted end (state 03) at the emulation's "ioctl/dev/hidrawN" path.
long EmulationConnectionsToOtherNodes(const std::string &node) {
  std::istringstream table(TempDir::read("/proc/net/unix"));
  std::string line;
  std::getline(table, line); // the heading
  long n = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >>
          inode >> path))
      continue;
    const std::string::size_type at = path.find("/ioctl/dev/");
    n +=
        state == "03" && at != std::string::npos && path.substr(at + 6) != node;
  }
  return n;
}

Contact Down(uint16_t x, uint16_t y) {
  return Contact{0x05, 0, x, y, 3, 4};
}
Contact Up(uint16_t x, uint16_t y) {
  return Contact{0x04, 0, x, y, 0, 0};
}
const Contact kAbsent{0x00, 1, 0, 0, 0, 0};

// Two board points and where the default calibration puts them on a
// 1920 x 1080 screen; the cycles alternate, so every touch moves the
// pointer.
struct Spot {
  uint16_t x, y;
  int screenX, screenY;
};
const Spot kSpots[] = {{16500, 16250, 959, 539}, {8000, 8000, 475, 279}};

class HotplugCampaignTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay(1920, 1080));
    ASSERT_TRUE(pointer.Open(daemon.Display()));
    ASSERT_TRUE(software.Bound());
  }

  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  // A new touch screen with a controller model of its own.
  void Plug() {
    models.push_back(std::make_unique<ControllerModel>());
    screen = bed.AddTouchScreen();
    models.back()->AttachTo(bed, screen);
  }

  void Unplug() {
    bed.SendUevent(EmulatedTouchScreen::InterfaceSysPath(screen), "remove");
    bed.RemoveDevice(screen);
  }

  // The current board's model has been asked for the data mode: the
  // receiver opened it and it streams raw touches.
  bool DataModeSet() const { return models.back()->DataModeRequests() > 0; }

  bool Send(const Contact &contact) {
    return bed.SendInputReport(screen,
                               TouchReport(0x34, contact, kAbsent, 1, 1)) &&
           bed.WaitUntilInputRead(screen);
  }

  // Touches spot and waits until X has the pointer there with the button
  // down.
  bool TouchDown(const Spot &spot) {
    if (!Send(Down(spot.x, spot.y)))
      return false;
    return WaitFor([&] {
      int x, y;
      unsigned int mask = 0;
      return pointer.QueryPointer(x, y, mask) &&
             std::abs(x - spot.screenX) <= 1 &&
             std::abs(y - spot.screenY) <= 1 && (mask & kButton1Mask) != 0;
    });
  }

  bool ButtonUp() {
    return WaitFor([&] {
      int x, y;
      unsigned int mask = 0;
      return pointer.QueryPointer(x, y, mask) && (mask & kAnyButtonMask) == 0;
    });
  }

  RealDaemon daemon;
  XPointerRecorder pointer;
  UdpPeer software{kSoftwarePort};
  EmulatedTouchScreen bed;
  std::vector<std::unique_ptr<ControllerModel>> models; // one per board
  EmulatedDevice screen;
};

TEST_F(HotplugCampaignTest, EveryReplugWorksAndNothingPilesUp) {
  const int cycles = CyclesWanted();
  Plug();
  daemon.Dir().write("Config/config.xml",
                     DvtConfigText(TcpListener::FreePort()));
  ASSERT_TRUE(daemon.Start());
  const std::string proc = "/proc/" + std::to_string(daemon.Pid());
  ASSERT_TRUE(daemon.NextDatagram(software, "#KB@Connect@StyleDVT"))
      << daemon.Transcript();
  ASSERT_TRUE(WaitFor([&] { return DataModeSet(); }, 10000ms))
      << daemon.Transcript();
  ASSERT_TRUE(TouchDown(kSpots[0])) << daemon.Transcript();
  ASSERT_TRUE(Send(Up(kSpots[0].x, kSpots[0].y)));
  ASSERT_TRUE(ButtonUp());
  // The receiver thread ends right after the data mode: let it go.
  std::this_thread::sleep_for(500ms);
  const long tasksBefore = daemon.Threads();
  const long fdsBefore =
      daemon.Descriptors() - EmulationConnectionsToOtherNodes(screen.devNode);
  const std::string fdsAtFirst = DescriptorList(proc);

  const auto start = std::chrono::steady_clock::now();
  int failed = 0;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const Spot &spot = kSpots[cycle % 2];
    // Every other cycle the board goes with the pen down.
    const bool penDown = cycle % 2 == 0;
    if (penDown) {
      EXPECT_TRUE(TouchDown(kSpots[(cycle + 1) % 2])) << daemon.Transcript();
    }
    Unplug();
    bool ok = daemon.NextDatagram(software, "#KB@DisConnect@StyleDVT");
    EXPECT_TRUE(ok) << daemon.Transcript();
    const bool up = ButtonUp();
    EXPECT_TRUE(up) << "a button stays down after the unplug";
    ok = ok && up;

    Plug();
    const bool attached =
        daemon.NextDatagram(software, "#KB@Connect@StyleDVT") &&
        WaitFor([&] { return DataModeSet(); }, 10000ms);
    EXPECT_TRUE(attached) << daemon.Transcript();
    const bool moved = attached && TouchDown(spot);
    EXPECT_TRUE(moved) << "the touch after the plug did not reach X";
    const bool released = Send(Up(spot.x, spot.y)) && ButtonUp();
    EXPECT_TRUE(released);
    if (!(ok && attached && moved && released) && ++failed >= 3)
      break; // the figures are enough to show it is broken
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  // Threads and descriptors as after the first plug (a thread that has
  // just ended may take a moment to leave the list).
  EXPECT_TRUE(WaitFor([&] { return daemon.Threads() == tasksBefore; }, 5000ms))
      << daemon.Threads() << " threads, after the first plug " << tasksBefore;
  const auto daemonsOwn = [&] {
    return daemon.Descriptors() -
           EmulationConnectionsToOtherNodes(screen.devNode);
  };
  EXPECT_TRUE(WaitFor([&] { return daemonsOwn() == fdsBefore; }, 5000ms))
      << daemon.Descriptors() << " descriptors, after the first plug "
      << fdsBefore << ":\n"
      << fdsAtFirst << "now:\n"
      << DescriptorList(proc);
  const long tasksAfter = daemon.Threads();
  const long fdsAfter = daemonsOwn();
  const long emulationsAfter = EmulationConnectionsToOtherNodes(screen.devNode);
  RecordProperty("cycles", std::to_string(cycles));
  RecordProperty("failed_cycles", std::to_string(failed));
  RecordProperty("seconds", std::to_string(seconds));
  RecordProperty("tasks_before", std::to_string(tasksBefore));
  RecordProperty("tasks_after", std::to_string(tasksAfter));
  RecordProperty("descriptors_before", std::to_string(fdsBefore));
  RecordProperty("descriptors_after", std::to_string(fdsAfter));
  RecordProperty("emulation_connections_after",
                 std::to_string(emulationsAfter));
  std::printf("hotplug campaign: %d cycles in %.1f s, %d failed; daemon "
              "tasks %ld -> %ld, descriptors %ld -> %ld (besides %ld kept by "
              "the emulation's preload)\n",
              cycles, seconds, failed, tasksBefore, tasksAfter, fdsBefore,
              fdsAfter, emulationsAfter);
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

} // namespace
