// The serial-bridge board device against an emulated bridge: the line
// settings it applies, read back from the other end of the line, raw bytes
// both ways, reads that gather a whole report, and its refusals.
#include "DeviceTestSupport.h"
#include "device/CDeviceCom.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kVendor = 0x10c4;
constexpr int kProduct = 0xea60;

// The board's end of the line.
class BoardEnd {
public:
  explicit BoardEnd(const EmulatedSerialBridge &bridge)
      : m_fd(bridge.masterFd) {
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  }
  void Send(const Bytes &bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              write(m_fd, bytes.data(), bytes.size()));
  }
  // What the host sent, waiting up to a second for the first byte.
  Bytes Received() {
    Bytes bytes;
    pollfd p{m_fd, POLLIN, 0};
    int wait = 1000;
    while (poll(&p, 1, wait) > 0) {
      uint8_t buffer[256];
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      if (n <= 0)
        break;
      bytes.insert(bytes.end(), buffer, buffer + n);
      wait = 50;
    }
    return bytes;
  }
  termios Line() const {
    termios mode{};
    tcgetattr(m_fd, &mode);
    return mode;
  }
  // Whether the host has taken every byte sent to it: the count of bytes
  // waiting on the host's side, asked through a descriptor of our own for
  // that side by system call, out of the emulation's sight.
  bool Drained() const {
    const int peer = static_cast<int>(syscall(
        SYS_ioctl, m_fd, TIOCGPTPEER, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (peer < 0)
      return false;
    pollfd flush{peer, POLLIN, 0};
    poll(&flush, 1, 0);
    int pending = -1;
    const bool ok = syscall(SYS_ioctl, peer, FIONREAD, &pending) == 0;
    close(peer);
    return ok && pending == 0;
  }

private:
  int m_fd;
};

class DeviceComTest : public ::testing::Test {
protected:
  CDeviceCom Device(const EmulatedSerialBridge &bridge, int baud = 115200) {
    return CDeviceCom(BoardInfo(kVendor, kProduct, kDeviceKindSerialBridge, 2,
                                baud, bridge.interfaceSysPath));
  }

  EmulatedTouchScreen bed;
};

TEST_F(DeviceComTest, InitSetsTheLineFromTheDeviceInfo) {
  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  BoardEnd board(bridge);
  // A fresh line echoes, translates CR and obeys XON/XOFF; the speed differs.
  termios before = board.Line();
  ASSERT_TRUE(before.c_lflag & ECHO);
  ASSERT_TRUE(before.c_iflag & ICRNL);
  ASSERT_TRUE(before.c_iflag & IXON);
  before.c_cflag |= PARENB | CSTOPB | CRTSCTS;
  cfsetspeed(&before, B9600);
  ASSERT_EQ(0, tcsetattr(bridge.masterFd, TCSANOW, &before));

  const struct {
    int baud;
    speed_t speed;
  } cases[] = {{115200, B115200}, {9600, B9600}, {57600, B57600}};
  for (const auto &c : cases) {
    SCOPED_TRACE("baud " + std::to_string(c.baud));
    CDeviceCom device = Device(bridge, c.baud);
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(device.Init());
    const termios line = board.Line();
    EXPECT_EQ(c.speed, cfgetospeed(&line));
    EXPECT_EQ(c.speed, cfgetispeed(&line));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), line.c_cflag & CSIZE);
    EXPECT_EQ(0u, line.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS));
    EXPECT_EQ(static_cast<tcflag_t>(CREAD | CLOCAL),
              line.c_cflag & (CREAD | CLOCAL));
    EXPECT_EQ(0u, line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_EQ(0u, line.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF));
    EXPECT_EQ(0u, line.c_oflag & OPOST);
    device.Close();
  }
}

TEST_F(DeviceComTest, BytesPassUnchangedBothWaysAndNothingIsEchoed) {
  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  BoardEnd board(bridge);
  CDeviceCom device = Device(bridge);
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(device.Init());

  // CR, XON, XOFF, LF, interrupt and end-of-file characters among others.
  const Bytes report = {0x0D, 0x11, 0x13, 0x0A, 0x03, 0x04, 0x7F, 0xEE};
  board.Send(report);
  Bytes got(8);
  EXPECT_EQ(8, device.Read(got.data(), 8));
  EXPECT_EQ(report, got);
  EXPECT_TRUE(board.Received().empty()) << "echoed back to the board";

  EXPECT_EQ(8, device.Write(report.data(), 8));
  EXPECT_EQ(report, board.Received());
}

TEST_F(DeviceComTest, AReportInTwoPiecesIsOneRead) {
  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  BoardEnd board(bridge);
  CDeviceCom device = Device(bridge);
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(device.Init());

  board.Send({1, 2, 3, 4, 5});
  Bytes got(8, 0);
  auto read = std::async(std::launch::async,
                         [&] { return device.Read(got.data(), 8); });
  // The first piece has been taken by the waiting read: the rest follows.
  while (!board.Drained())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  board.Send({6, 7, 8});
  EXPECT_EQ(8, read.get());
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}), got);

  // Silence: a time-out without bytes.
  EXPECT_EQ(0, device.Read(got.data(), 8));
}

TEST_F(DeviceComTest, ReadsAndWritesBeforeInitAreRefusedWithTheirLines) {
  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  CDeviceCom device = Device(bridge);
  unsigned char buffer[8] = {};
  StdoutCapture console;
  EXPECT_EQ(-2, device.Read(buffer, 8)) << "not opened";
  EXPECT_EQ(-1, device.Write(buffer, 8)) << "not opened";
  ASSERT_TRUE(device.Open());
  EXPECT_EQ(-2, device.Read(buffer, 8)) << "opened, not initialised";
  EXPECT_EQ(-1, device.Write(buffer, 8)) << "opened, not initialised";
  EXPECT_EQ(2, console.Count("[Server]can not read:com not open or init"));
  EXPECT_EQ(2, console.Count("[Server]can not write:com not open or init"));
}

TEST_F(DeviceComTest, InitFailsWhenTheLineSettingsCannotBeApplied) {
  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  for (int baud : {0, 12345, -9600}) {
    SCOPED_TRACE("baud " + std::to_string(baud));
    CDeviceCom device = Device(bridge, baud);
    ASSERT_TRUE(device.Open());
    EXPECT_FALSE(device.Init());
    EXPECT_FALSE(device.m_bOpen);
    unsigned char buffer[8];
    EXPECT_EQ(-2, device.Read(buffer, 8));
  }
}

TEST_F(DeviceComTest, ThePortUnderTheDevicesPathWinsAmongLikeBridges) {
  const EmulatedSerialBridge first = bed.AddSerialBridge();
  const EmulatedSerialBridge second = bed.AddSerialBridge();
  BoardEnd firstEnd(first), secondEnd(second);
  const Bytes hello = {0x48, 0x49};
  {
    CDeviceCom device = Device(second);
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(device.Init());
    EXPECT_EQ(2, device.Write(hello.data(), 2));
  }
  EXPECT_EQ(hello, secondEnd.Received());
  EXPECT_TRUE(firstEnd.Received().empty());

  // Without a path: the first bridge with the identifiers.
  CDeviceCom byIds(
      BoardInfo(kVendor, kProduct, kDeviceKindSerialBridge, 2, 115200));
  ASSERT_TRUE(byIds.Open());
  ASSERT_TRUE(byIds.Init());
  EXPECT_EQ(2, byIds.Write(hello.data(), 2));
  EXPECT_EQ(hello, firstEnd.Received());
}

TEST_F(DeviceComTest, OpenFailsWithoutABridgeAndCloseIsHarmless) {
  bed.AddSerialBridge();
  StdoutCapture console;
  CDeviceCom other(BoardInfo(kVendor, 0x0001, kDeviceKindSerialBridge, 2,
                             115200, "/devices/none/1-9:1.0"));
  EXPECT_FALSE(other.Open());
  EXPECT_FALSE(other.Init());
  other.Close();
  other.Close();
  EXPECT_EQ(0, console.Count("[Server].........com closed!"));

  const EmulatedSerialBridge bridge = bed.AddSerialBridge();
  CDeviceCom device = Device(bridge);
  ASSERT_TRUE(device.Open());
  device.Close();
  device.Close();
  EXPECT_EQ(1, console.Count("[Server].........com closed!"));
}

} // namespace
