// Boards registered in config.xml, attached by the application in this test
// process: its own hotplug monitor finds the emulated board with the real
// libudev, the application builds and opens the board's device and starts
// the work thread of the board's type on it; an unplug stops the thread,
// which closes the device.
#include "DaemonTestApp.h"
#include "WxTestApp.h"
#include "boards/CKestoBoardWorkBase.h"
#include "device/CDeviceBase.h"
#include "support/BoardMark.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the board's work threads saw; kept by the test, because each thread
// object destroys itself when it stops.
struct BoardRecord {
  std::atomic<int> attaches{0};
  std::atomic<int> running{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> factoryCalls{0};
  std::mutex lock;
  std::vector<int> types;          // board type of each work thread asked for
  std::vector<DeviceInfo> devices; // the device each was attached to
  std::vector<bool> pens;
  std::vector<Bytes> reports; // reports the loop passed to ParseData

  std::vector<Bytes> Reports() {
    std::lock_guard<std::mutex> hold(lock);
    return reports;
  }
};

// A board family's work thread on the base read loop: it takes every
// report and records it.
class BoardWork : public CKestoBoardWorkBase {
public:
  explicit BoardWork(std::shared_ptr<BoardRecord> record)
      : m_record(std::move(record)) {
    m_strWorkType = "KestoBoardWorkTest";
  }
  ~BoardWork() override { ++m_record->destroyed; }

  bool AttachDevice(CDeviceBase *device) override {
    {
      std::lock_guard<std::mutex> hold(m_record->lock);
      m_record->devices.push_back(device ? device->GetInfo() : DeviceInfo());
      m_record->pens.push_back(device && device->m_bPen);
    }
    ++m_record->attaches;
    return CKestoBoardWorkBase::AttachDevice(device);
  }
  bool CheckData() override { return true; }
  bool ParseData() override {
    std::lock_guard<std::mutex> hold(m_record->lock);
    m_record->reports.emplace_back(m_pData, m_pData + m_iDataLen);
    return true;
  }
  int GetDataType() override { return 100; }

protected:
  ExitCode Entry() override {
    ++m_record->running;
    return CKestoBoardWorkBase::Entry();
  }

private:
  std::shared_ptr<BoardRecord> m_record;
};

long Entries(const std::string &dir) {
  long n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

std::string Config(unsigned short port, const std::string &board) {
  return "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
         "    <port Karnum=\"" +
         std::to_string(port) +
         "\" />\n    <sort kar=\"0\" />\n    <CurrentRun TYPE=\"\" />\n"
         "    <ExtraBoards count=\"1\" board0=\"" +
         board + "\" />\n  </Global>\n</BoardDriver>\n";
}

class ExtraBoardAttachTest : public ::testing::Test {
protected:
  void TearDown() override {
    if (m_started)
      app.OnExit();
    WxTestApp::PumpUntil([&] { return record->destroyed == record->running; },
                         5000);
    WxTestApp::PumpFor(20);
    app.ResetHooks();
    unsetenv(CKestoBoardApp::kWorkDirVariable);
    if (chdir("/") != 0) {
    }
  }

  // Starts the application with board registered as an extra board; its
  // hotplug monitor is the daemon's own.
  void Start(const std::string &board) {
    dir.write("Config/config.xml", Config(0, board));
    setenv(CKestoBoardApp::kWorkDirVariable, dir.path().c_str(), 1);
    app.ResetHooks();
    app.realHotplug = true;
    std::shared_ptr<BoardRecord> shared = record;
    app.workFactory = [shared](int type) -> CKestoBoardWorkBase * {
      ++shared->factoryCalls;
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->types.push_back(type);
      return new BoardWork(shared);
    };
    ASSERT_TRUE(app.OnInit());
    m_started = true;
  }

  // The n-th work thread runs and the application holds it (the thread
  // starts before the application notes it; an exit in between would not
  // stop it).
  bool WaitRunning(int n) {
    return WxTestApp::PumpUntil(
        [&] { return record->running >= n && app.IsBoardWorking(); }, 10000);
  }
  int Kar() const { return BoardMark(dir.file("Config/config.xml")); }
  void Exit() {
    app.OnExit();
    m_started = false;
  }

  TestDaemonApp &app = TheApp();
  TempDir dir;
  EmulatedTouchScreen bed;
  std::shared_ptr<BoardRecord> record = std::make_shared<BoardRecord>();

private:
  bool m_started = false;
};

TouchScreenSpec HidBoard(uint16_t product) {
  TouchScreenSpec wanted;
  wanted.vendorId = 0x1234;
  wanted.productId = product;
  wanted.serial = std::string("IR000001");
  return wanted;
}

TEST_F(ExtraBoardAttachTest, AHidBoardIsAttachedReadAndDetachedOnUnplug) {
  const EmulatedDevice board = bed.AddTouchScreen(HidBoard(0x0007));
  const std::string interface = EmulatedTouchScreen::InterfaceSysPath(board);
  Start("1234:0007:1:0:7");

  ASSERT_TRUE(WaitRunning(1));
  {
    std::lock_guard<std::mutex> hold(record->lock);
    EXPECT_EQ(std::vector<int>{7}, record->types);
    ASSERT_EQ(1u, record->devices.size());
    const DeviceInfo &device = record->devices[0];
    EXPECT_EQ(kDeviceKindHid, device.kind);
    EXPECT_EQ(7, device.type);
    ASSERT_NE(nullptr, device.pDevPath);
    EXPECT_EQ(interface.substr(4), device.pDevPath);
  }
  EXPECT_TRUE(WxTestApp::PumpUntil([&] { return Kar() == 1; }));

  // The loop woke the board through the IR board's header ...
  EXPECT_TRUE(WxTestApp::PumpUntil([&] {
    for (const Bytes &r : bed.OutputReports(board))
      if (r == Bytes{0x02, 0x10, 0xCE, 0, 0, 0, 0, 0, 0, 0})
        return true;
    return false;
  }));
  // ... and reads its reports without the header.
  ASSERT_TRUE(
      bed.SendInputReport(board, {0x02, 0x10, 0xEE, 1, 2, 3, 4, 5, 6, 0x11}));
  EXPECT_TRUE(WxTestApp::PumpUntil([&] {
    for (const Bytes &r : record->Reports())
      if (r == Bytes{0xEE, 1, 2, 3, 4, 5, 6, 0x11})
        return true;
    return false;
  }));

  bed.SendUevent(interface, "remove");
  EXPECT_TRUE(WxTestApp::PumpUntil([&] { return record->destroyed == 1; }));
  EXPECT_TRUE(WxTestApp::PumpUntil([&] { return Kar() == 0; }));
  EXPECT_FALSE(app.IsBoardWorking());
}

TEST_F(ExtraBoardAttachTest, ReplugsKeepThreadsAndDescriptorsFlat) {
  const EmulatedDevice board = bed.AddTouchScreen(HidBoard(0x0007));
  const std::string interface = EmulatedTouchScreen::InterfaceSysPath(board);
  Start("1234:0007:1:0:7");
  ASSERT_TRUE(WaitRunning(1));
  WxTestApp::PumpFor(200);
  const long tasks = Entries("/proc/self/task");
  const long fds = Entries("/proc/self/fd");

  constexpr int kCycles = 100;
  for (int cycle = 2; cycle <= kCycles + 1; ++cycle) {
    bed.SendUevent(interface, "remove");
    ASSERT_TRUE(WxTestApp::PumpUntil(
        [&] { return record->destroyed == cycle - 1; }, 10000))
        << "cycle " << cycle;
    bed.SendUevent(interface, "add");
    ASSERT_TRUE(WaitRunning(cycle)) << "cycle " << cycle;
  }
  EXPECT_EQ(kCycles + 1, record->factoryCalls.load());
  // What the replugs leave behind shows as more threads or descriptors than
  // after the first plug; the emulation's own, which it opens and closes on
  // its own thread, can make the first count one too high, never too low.
  EXPECT_TRUE(WxTestApp::PumpUntil(
      [&] { return Entries("/proc/self/task") <= tasks; }, 5000))
      << Entries("/proc/self/task") << " threads, after the first plug "
      << tasks;
  EXPECT_TRUE(WxTestApp::PumpUntil(
      [&] { return Entries("/proc/self/fd") <= fds; }, 5000))
      << Entries("/proc/self/fd") << " descriptors, after the first plug "
      << fds;
  std::printf("threads %ld -> %ld, descriptors %ld -> %ld after %d replugs\n",
              tasks, Entries("/proc/self/task"), fds, Entries("/proc/self/fd"),
              kCycles);
}

TEST_F(ExtraBoardAttachTest, TheDetectedTypeChoosesTheWorkThread) {
  const EmulatedDevice board = bed.AddTouchScreen(HidBoard(0x0030));
  // The board answers the wake command: class 0 head, pen answer.
  bed.SetOutputHandler(board, [this, board](const Bytes &report) {
    if (report.size() >= 3 && report[2] == 0xCE)
      bed.SendInputReport(board, {0x02, 0x08, 0xE8, 0x55, 0, 0, 0, 0, 0, 0});
    return static_cast<int>(report.size());
  });
  Start("1234:0030:1:0:30");
  ASSERT_TRUE(WaitRunning(1));
  std::lock_guard<std::mutex> hold(record->lock);
  EXPECT_EQ(std::vector<int>{0}, record->types);
  EXPECT_EQ(0, record->devices.at(0).type);
  EXPECT_TRUE(record->pens.at(0));
}

TEST_F(ExtraBoardAttachTest, AnExitWhileTheBoardAttachesStopsItsThread) {
  bed.AddTouchScreen(HidBoard(0x0007));
  Start("1234:0007:1:0:7");
  // The thread runs before the application holds it; the exit comes at
  // once, possibly before then.
  ASSERT_TRUE(
      WxTestApp::PumpUntil([&] { return record->running == 1; }, 10000));
  Exit();
  EXPECT_EQ(1, record->destroyed.load()) << "the thread outlived the exit";
}

TEST_F(ExtraBoardAttachTest, ASerialBoardIsAttachedOnItsBridge) {
  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  Start("10c4:ea60:2:57600:2");
  ASSERT_TRUE(WaitRunning(1));
  {
    std::lock_guard<std::mutex> hold(record->lock);
    EXPECT_EQ(std::vector<int>{2}, record->types);
    EXPECT_EQ(kDeviceKindSerialBridge, record->devices.at(0).kind);
  }
  termios line{};
  ASSERT_EQ(0, tcgetattr(bridge.masterFd, &line));
  EXPECT_EQ(static_cast<speed_t>(B57600), cfgetospeed(&line));

  const Bytes report = {0xEE, 0x0D, 0x11, 4, 5, 6, 7, 8};
  ASSERT_EQ(8, write(bridge.masterFd, report.data(), report.size()));
  EXPECT_TRUE(WxTestApp::PumpUntil([&] {
    for (const Bytes &r : record->Reports())
      if (r == report)
        return true;
    return false;
  }));
}

TEST_F(ExtraBoardAttachTest, ABoardWhoseDeviceDoesNotOpenIsNotAttached) {
  // A camera board whose video node answers no capture request: its device
  // does not open.
  UsbDeviceSpec camera;
  camera.vendorId = 0x1234;
  camera.productId = 0x5678;
  camera.product = "USB 2.0 Camera";
  camera.withVideoNode = true;
  bed.AddUsbDevice(camera);
  Start("1234:5678:3:0:17");
  WxTestApp::PumpFor(1000);
  EXPECT_EQ(0, record->factoryCalls.load());
  EXPECT_FALSE(app.IsBoardWorking());
  EXPECT_EQ(0, Kar());
}

} // namespace
