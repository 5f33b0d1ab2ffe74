// The real Tavio_Driver with a board registered in config.xml, inside the
// umockdev testbed of this test: its hotplug monitor finds the emulated HID
// board, the application opens the board's device and asks the work-thread
// factory for the board's type. Registered with type 3, which no work-thread
// class serves, the daemon reports it and closes the device again, on every
// plug; registered as a multi-touch frame (type 15), a pen board (type 1) or
// the IR frame (type 7, after its start-up handshake), the board's reports
// written to the node move and click the pointer on the private X server.
#include "RealDaemon.h"
#include "XPointerRecorder.h"
#include "support/BoardMark.h"
#include "support/PenBoardReport.h"
#include "support/WaitFor.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// 16 bytes of the IR frame's protocol with the exclusive-or of the first
// 15 in the last, behind the two header bytes of the HID node's reports.
std::vector<uint8_t> IrReport(std::vector<uint8_t> bytes) {
  bytes.resize(16);
  uint8_t check = 0;
  for (int i = 0; i < 15; ++i)
    check ^= bytes[i];
  bytes[15] = check;
  bytes.insert(bytes.begin(), {0x02, 0x10});
  return bytes;
}

// Whether a write to the node carries the IR command `code` (the HID header,
// then EE CC and the code), with these parameter bytes when given.
bool IsIrCommand(const std::vector<uint8_t> &report, uint8_t code,
                 std::vector<uint8_t> parameters = {}) {
  if (report.size() < 5 + parameters.size() || report[2] != 0xEE ||
      report[3] != 0xCC || report[4] != code)
    return false;
  return std::equal(parameters.begin(), parameters.end(), report.begin() + 5);
}

class DaemonExtraBoardTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay());
    Register("board0=\"1234:0007:1:0:3\" board1=\"1234:7\"", 2);
    TouchScreenSpec wanted;
    wanted.vendorId = 0x1234;
    wanted.productId = 0x0007;
    wanted.serial = std::string("IR000001");
    board = bed.AddTouchScreen(wanted);
    interface = EmulatedTouchScreen::InterfaceSysPath(board);
  }

  // Writes config.xml with these ExtraBoards entries.
  void Register(const std::string &entries, int count) {
    daemon.WriteConfig("    <ExtraBoards count=\"" + std::to_string(count) +
                       "\" " + entries + " />\n");
  }

  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  // A configuration with the one board `entry` ("vid:pid:...:type"), the
  // pointer watched on the display, and the daemon started.
  void StartWithBoard(const std::string &entry, XPointerRecorder &pointer) {
    Register("board0=\"" + entry + "\"", 1);
    ASSERT_TRUE(pointer.Open(daemon.Display()));
    ASSERT_TRUE(daemon.Start());
  }

  // Waits until a write to the board's node satisfies `match`.
  bool
  NodeReceives(const std::function<bool(const std::vector<uint8_t> &)> &match,
               std::chrono::milliseconds timeout = 15000ms) {
    return WaitFor(
        [&] {
          for (const auto &report : bed.OutputReports(board))
            if (match(report))
              return true;
          return false;
        },
        timeout);
  }

  RealDaemon daemon;
  EmulatedTouchScreen bed;
  EmulatedDevice board;
  std::string interface;
};

TEST_F(DaemonExtraBoardTest, ARegisteredBoardIsOpenedAndOfferedToTheFactory) {
  ASSERT_TRUE(daemon.Start());
  const char *lines[] = {
      "**KestoLog**ExtraBoards: board0 vendor 1234 product 0007 kind 1 baud 0 "
      "type 3",
      "**KestoLog**ExtraBoards: board1=\"1234:7\" skipped: not "
      "VVVV:PPPP:KIND:BAUD:TYPE",
      "m_brun:0bEnum:1",
      "CKestoBoardNotifyLinux::processAdd iPid:7,ivid:1234",
      "have dev insert.......",
      "**KestoLog**AttachBoard>>3",
      "open hid 7 successfully!",
      "**Mavrent**Open CDeviceHid>>1",
      "CreateWorkThread",
      "**KestoLog**CreateWorkThread>>3",
      "**pwork =null ",
      "**error ",
      "[Server]close hid successfully!",
  };
  for (const char *line : lines)
    ASSERT_TRUE(daemon.ReadUntil(line)) << "missing: " << line << "\n"
                                        << daemon.Transcript();
  // Nothing is attached: the board is not marked.
  EXPECT_EQ(0, BoardMark(daemon.Dir().file("Config/config.xml")));
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

TEST_F(DaemonExtraBoardTest, ReplugsKeepThreadsAndDescriptorsFlat) {
  ASSERT_TRUE(daemon.Start());
  ASSERT_TRUE(daemon.ReadUntil("[Server]close hid successfully!"))
      << daemon.Transcript();
  std::this_thread::sleep_for(300ms);
  const long tasks = daemon.Threads();
  const long fds = daemon.Descriptors();

  constexpr int kCycles = 100;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    bed.SendUevent(interface, "remove");
    bed.SendUevent(interface, "add");
    ASSERT_TRUE(daemon.ReadUntil("**KestoLog**AttachBoard>>3"))
        << "cycle " << cycle << "\n"
        << daemon.Transcript();
    ASSERT_TRUE(daemon.ReadUntil("[Server]close hid successfully!"))
        << "cycle " << cycle << "\n"
        << daemon.Transcript();
  }
  EXPECT_TRUE(WaitFor([&] { return daemon.Threads() == tasks; }, 5000ms))
      << daemon.Threads() << " threads, after the first plug " << tasks;
  EXPECT_TRUE(WaitFor([&] { return daemon.Descriptors() == fds; }, 5000ms))
      << daemon.Descriptors() << " descriptors, after the first plug " << fds;
  std::printf("threads: %ld after the first plug, %ld after %d more; "
              "descriptors: %ld, %ld\n",
              tasks, daemon.Threads(), kCycles, fds, daemon.Descriptors());
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

// A multi-touch frame of the IR family (type 15) on the HID node: the daemon
// sends the frame its start command, and a touch written to the node drives
// the X pointer through the default calibration (board 16500,16250 is the
// middle of the screen, 1280x1024 here); the lift lets the button go, and
// the unplug detaches the board.
TEST_F(DaemonExtraBoardTest, ARegisteredMultiTouchFrameDrivesThePointer) {
  XPointerRecorder pointer;
  ASSERT_NO_FATAL_FAILURE(StartWithBoard("1234:0007:1:0:15", pointer));
  ASSERT_TRUE(daemon.ReadUntil("**KestoLog**CreateWorkThread>>15"))
      << daemon.Transcript();
  const std::vector<uint8_t> start = {0x06, 0x01, 0x01, 0x1F};
  ASSERT_TRUE(NodeReceives([&](const std::vector<uint8_t> &report) {
    return report.size() >= start.size() &&
           std::equal(start.begin(), start.end(), report.begin());
  })) << daemon.Transcript();
  EXPECT_TRUE(WaitFor(
      [&] { return BoardMark(daemon.Dir().file("Config/config.xml")) == 1; }));

  // One touch block (status 7, id 1, x, y, width, height) in a 64-byte
  // report; the press comes with the third report (the first two are held
  // back for the tool choice) at the first report's point.
  const auto report = [](int x, int y, bool down) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x01;
    if (down) {
      const int block[] = {7,      1, x & 0xFF, x >> 8, y & 0xFF,
                           y >> 8, 3, 0,        4,      0};
      for (int i = 0; i < 10; ++i)
        r[1 + i] = static_cast<uint8_t>(block[i]);
    }
    return r;
  };
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(bed.SendInputReport(board, report(16500, 16250, true)));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1), 10000))
      << daemon.Transcript();
  int x = 0, y = 0;
  unsigned mask = 0;
  ASSERT_TRUE(pointer.QueryPointer(x, y, mask));
  EXPECT_EQ(639, x);
  EXPECT_EQ(511, y);
  ASSERT_TRUE(bed.SendInputReport(board, report(0, 0, false)));
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1), 10000))
      << daemon.Transcript();
  bed.SendUevent(interface, "remove");
  EXPECT_TRUE(daemon.ReadUntil("[Server]close hid successfully!"))
      << daemon.Transcript();
  EXPECT_TRUE(WaitFor(
      [&] { return BoardMark(daemon.Dir().file("Config/config.xml")) == 0; }));
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

// A single-point pen board (ETPD, type 1) on the HID node: its 8-byte
// reports behind the HID header press, drag and release the pointer.
TEST_F(DaemonExtraBoardTest, ARegisteredPenBoardDrivesThePointer) {
  XPointerRecorder pointer;
  ASSERT_NO_FATAL_FAILURE(StartWithBoard("1234:0007:1:0:1", pointer));
  ASSERT_TRUE(daemon.ReadUntil("**KestoLog**CreateWorkThread>>1"))
      << daemon.Transcript();
  ASSERT_TRUE(WaitFor([&] {
    return BoardMark(daemon.Dir().file("Config/config.xml")) == 1;
  })) << daemon.Transcript();

  const auto report = PenBoardHidReport;
  for (int x = 8000; x <= 9000; x += 250)
    ASSERT_TRUE(bed.SendInputReport(board, report(0x81, x, 8000)));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1), 10000))
      << daemon.Transcript();
  ASSERT_TRUE(bed.SendInputReport(board, report(0x83, 9000, 8000)));
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1), 10000))
      << daemon.Transcript();
  const std::vector<XPointerEvent> events = pointer.Take();
  const auto press =
      std::find(events.begin(), events.end(), XPointerEvent::Press(1));
  ASSERT_NE(press, events.end());
  // The pen moved right while it was down.
  int moves = 0;
  for (auto it = press; it != events.end(); ++it)
    moves += it->type == XPointerEvent::kMotion;
  EXPECT_GE(moves, 1);
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

// The IR frame (type 7) on the HID node, answering the daemon's start-up
// handshake as a model 13 frame: the daemon sends the HID start, queries,
// acknowledges, and sets the model's parameters (F5 08 05); afterwards the
// frame's touch reports press and release the pointer.
TEST_F(DaemonExtraBoardTest, ARegisteredIrFrameAnswersTheHandshakeAndDrives) {
  XPointerRecorder pointer;
  ASSERT_NO_FATAL_FAILURE(StartWithBoard("1234:0007:1:0:7", pointer));
  const auto wrote = [&](uint8_t code, std::vector<uint8_t> parameters = {}) {
    return NodeReceives([&](const std::vector<uint8_t> &report) {
      return IsIrCommand(report, code, parameters);
    });
  };
  ASSERT_TRUE(wrote(0x40)) << daemon.Transcript(); // HID start
  ASSERT_TRUE(wrote(0xF0)) << daemon.Transcript(); // query
  // Status '5' (acknowledge me), ready, the model, its 'W' bytes, done.
  ASSERT_TRUE(bed.SendInputReport(board, IrReport({0, 0, 0xF8, '5'})));
  ASSERT_TRUE(wrote(0xEB)) << daemon.Transcript(); // acknowledged
  for (const std::vector<uint8_t> &reply :
       {std::vector<uint8_t>{0, 0, 0xC0},
        std::vector<uint8_t>{0, 0, 0xD0, '[', 13},
        std::vector<uint8_t>{0, 0, 0xD0, 'W', 0, 0}})
    ASSERT_TRUE(bed.SendInputReport(board, IrReport(reply)));
  ASSERT_TRUE(wrote(0xF5, {0x08, 0x05})) << daemon.Transcript();
  ASSERT_TRUE(bed.SendInputReport(board, IrReport({0, 0, 0xCF})));
  ASSERT_TRUE(WaitFor([&] {
    return BoardMark(daemon.Dir().file("Config/config.xml")) == 1;
  })) << daemon.Transcript();

  // A pen shadow 13 edge units wide centred on edge unit (64, 63): board
  // point (16384, 16128), near the middle of the screen.
  const auto touch = [](uint8_t kind) {
    const int x1 = 64 - 6, x2 = x1 + 13, y = 63;
    return IrReport({0, 0, kind, static_cast<uint8_t>(x1 >> 8),
                     static_cast<uint8_t>(x1), 0, static_cast<uint8_t>(x2 >> 8),
                     static_cast<uint8_t>(x2), 0, 0, static_cast<uint8_t>(y), 0,
                     0, static_cast<uint8_t>(y), 0});
  };
  // The frame's finishing pause (2 s) passes before the loop reads.
  bool pressed = false;
  for (int i = 0; i < 40 && !pressed; ++i) {
    ASSERT_TRUE(bed.SendInputReport(board, touch(0xB1)));
    pressed = pointer.WaitForEvent(XPointerEvent::Press(1), 250);
  }
  ASSERT_TRUE(pressed) << daemon.Transcript();
  int x = 0, y = 0;
  unsigned mask = 0;
  ASSERT_TRUE(pointer.QueryPointer(x, y, mask));
  EXPECT_NEAR(x, 640, 10);
  EXPECT_NEAR(y, 506, 10);
  ASSERT_TRUE(bed.SendInputReport(board, touch(0xAA)));
  EXPECT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1), 10000))
      << daemon.Transcript();
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
}

} // namespace
