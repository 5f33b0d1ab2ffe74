// The real Tavio_Driver with a board registered in config.xml, inside the
// umockdev testbed of this test: its hotplug monitor finds the emulated HID
// board, the application opens the board's device and asks the work-thread
// factory for the board's type. The board is registered with type 3, which
// no work-thread class serves, so the daemon reports it and closes the
// device again, on every plug.
#include "DaemonEnvironment.h"
#include "XvfbDisplay.h"
#include "support/BoardMark.h"
#include "support/ChildProcess.h"
#include "support/EmulatedTouchScreen.h"
#include "support/TcpListener.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

long Entries(const std::string &dir) {
  std::error_code ec;
  long n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

class DaemonExtraBoardTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(display.Start());
    const std::string port = std::to_string(TcpListener::FreePort());
    dir.write("Config/config.xml",
              "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
              "    <port Karnum=\"" +
                  port +
                  "\" />\n"
                  "    <sort kar=\"0\" />\n"
                  "    <ExtraBoards count=\"2\" board0=\"1234:0007:1:0:3\" "
                  "board1=\"1234:7\" />\n"
                  "  </Global>\n</BoardDriver>\n");
    TouchScreenSpec wanted;
    wanted.vendorId = 0x1234;
    wanted.productId = 0x0007;
    wanted.serial = std::string("IR000001");
    board = bed.AddTouchScreen(wanted);
    interface = EmulatedTouchScreen::InterfaceSysPath(board);
  }

  void StartDaemon() {
    auto env = DaemonEnvironment(dir.path().string(), display.Name());
    env["LSAN_OPTIONS"] =
        "suppressions=" LSAN_GTK_SUPPRESSIONS ":print_suppressions=0";
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVIO_DRIVER_PATH}, env);
    ASSERT_TRUE(daemon->Running());
  }

  // Reads the daemon's lines until one equal to `line`.
  bool ReadUntil(const std::string &line) {
    std::string got;
    while (daemon->ReadLine(got, 15000))
      if (got == line)
        return true;
    return false;
  }

  int StopDaemon() {
    daemon->Signal(SIGTERM);
    int status = 0;
    if (!daemon->Wait(status, 20000))
      return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  XvfbDisplay display;
  TempDir dir;
  EmulatedTouchScreen bed;
  EmulatedDevice board;
  std::string interface;
  std::unique_ptr<ChildProcess> daemon;
};

TEST_F(DaemonExtraBoardTest, ARegisteredBoardIsOpenedAndOfferedToTheFactory) {
  StartDaemon();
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
    ASSERT_TRUE(ReadUntil(line)) << "missing: " << line << "\n"
                                 << daemon->Transcript();
  // Nothing is attached: the board is not marked.
  EXPECT_EQ(0, BoardMark(dir.file("Config/config.xml")));
  EXPECT_EQ(0, StopDaemon()) << daemon->Transcript();
}

TEST_F(DaemonExtraBoardTest, ReplugsKeepThreadsAndDescriptorsFlat) {
  StartDaemon();
  ASSERT_TRUE(ReadUntil("[Server]close hid successfully!"))
      << daemon->Transcript();
  const std::string proc = "/proc/" + std::to_string(daemon->Pid());
  std::this_thread::sleep_for(300ms);
  const long tasks = Entries(proc + "/task");
  const long fds = Entries(proc + "/fd");

  constexpr int kCycles = 100;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    bed.SendUevent(interface, "remove");
    bed.SendUevent(interface, "add");
    ASSERT_TRUE(ReadUntil("**KestoLog**AttachBoard>>3"))
        << "cycle " << cycle << "\n"
        << daemon->Transcript();
    ASSERT_TRUE(ReadUntil("[Server]close hid successfully!"))
        << "cycle " << cycle << "\n"
        << daemon->Transcript();
  }
  EXPECT_TRUE(WaitFor([&] { return Entries(proc + "/task") == tasks; }, 5000ms))
      << Entries(proc + "/task") << " threads, after the first plug " << tasks;
  EXPECT_TRUE(WaitFor([&] { return Entries(proc + "/fd") == fds; }, 5000ms))
      << Entries(proc + "/fd") << " descriptors, after the first plug " << fds;
  std::printf("threads: %ld after the first plug, %ld after %d more; "
              "descriptors: %ld, %ld\n",
              tasks, Entries(proc + "/task"), kCycles, fds,
              Entries(proc + "/fd"));
  EXPECT_EQ(0, StopDaemon()) << daemon->Transcript();
}

} // namespace
