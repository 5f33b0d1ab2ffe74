// The HID board device over hidapi, against emulated boards: the reports it
// writes and reads through the real hidraw node, how it picks the node, and
// its refusals.
#include "DeviceTestSupport.h"
#include "device/CDeviceHid.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Vendor and product shared by the emulated boards and the devices built here; tests that want a
// board not to be found change only the product.
constexpr int kVendor = 0x1234;
constexpr int kProduct = 0x0007;

// Spec for one emulated board with the shared vendor; giving two boards different serials lets
// them share identifiers while each still gets its own node and path.
TouchScreenSpec Board(uint16_t product = kProduct, const char *serial = "B1") {
  TouchScreenSpec wanted;
  wanted.vendorId = kVendor;
  wanted.productId = product;
  wanted.serial = std::string(serial);
  return wanted;
}

// Returns count consecutive bytes from first, wrapping past 0xFF through the uint8_t cast:
// Sequence(3, 0xFE) gives FE FF 00, and a count of zero gives an empty vector.
Bytes Sequence(int count, uint8_t first) {
  Bytes bytes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
  return bytes;
}

class DeviceHidTest : public ::testing::Test {
protected:
  // An opened and initialised device of the given board type on `board`.
  std::unique_ptr<CDeviceHid> Ready(const EmulatedDevice &board, int type) {
    // The path is the board's own interface path, so the device opens this board's node rather
    // than any board with the same identifiers. EXPECT rather than ASSERT because ASSERT cannot
    // stand in a function that returns a value; a failure is recorded and the test goes on with
    // the device.
    auto device = std::make_unique<CDeviceHid>(
        BoardInfo(kVendor, kProduct, kDeviceKindHid, type, 0,
                  EmulatedTouchScreen::InterfaceSysPath(board)));
    EXPECT_TRUE(device->Open());
    EXPECT_TRUE(device->Init());
    return device;
  }

  EmulatedTouchScreen bed;
};

TEST_F(DeviceHidTest, WriteSendsOneReportWithTheBoardTypesHeader) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  // Board type -> the two bytes in front of every report; none: refused.
  const struct {
    int type;
    int header; // -1: Write refused
  } cases[] = {{0, 0x0208},  {1, 0x0208}, {30, 0x0208}, {31, 0x0208},
               {32, 0x0208}, {2, 0x0208}, {4, 0x0208},  {25, 0x0208},
               {26, 0x0208}, {6, 0x0210}, {7, 0x0210},  {20, -1},
               {12, -1},     {99, -1}};
  const Bytes payload = Sequence(16, 0xA0);
  for (const auto &c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    auto device = Ready(board, c.type);
    // Counted before the write because every case writes to the same board and the report list
    // grows across cases; a refused write must leave the count as it was.
    const size_t before = bed.OutputReports(board).size();
    const int written = device->Write(payload.data(), 16);
    const std::vector<Bytes> reports = bed.OutputReports(board);
    if (c.header < 0) {
      EXPECT_EQ(-1, written);
      EXPECT_EQ(before, reports.size());
      continue;
    }
    EXPECT_EQ(16, written);
    // One Write must yield exactly one report, with header and payload together, while its result
    // counts only the 16 payload bytes.
    ASSERT_EQ(before + 1, reports.size()) << "one write, one report";
    Bytes expected = {static_cast<uint8_t>(c.header >> 8),
                      static_cast<uint8_t>(c.header & 0xFF)};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(expected, reports.back());
    device->Close();
  }
}

TEST_F(DeviceHidTest, WakeIsTheCommandBehindTheHeader) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  // Type 30 takes header 0x0208 in the table above, so the report is those two bytes, the command
  // byte 0xCE and zero padding: ten bytes, while Wake returns 8, the count without the header.
  auto device = Ready(board, 30);
  EXPECT_EQ(8, device->Wake());
  EXPECT_EQ((Bytes{0x02, 0x08, 0xCE, 0, 0, 0, 0, 0, 0, 0}),
            bed.OutputReports(board).back());
}

TEST_F(DeviceHidTest, ReadDropsTheHeaderOfAWholeReportOnly) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  auto device = Ready(board, 7);
  // Arriving bytes -> result of Read(buf, 16) and whether they were copied.
  const struct {
    int arriving;
    int result;
    bool copied;
  } cases[] = {{18, 16, true}, {17, 17, false}, {9, 9, false}, {2, 2, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.arriving) + " bytes");
    const Bytes report = Sequence(c.arriving, 0x10);
    ASSERT_TRUE(bed.SendInputReport(board, report));
    Bytes buffer(16, 0xEE);
    EXPECT_EQ(c.result, device->Read(buffer.data(), 16));
    if (c.copied)
      EXPECT_EQ(Bytes(report.begin() + 2, report.end()), buffer);
    else
      EXPECT_EQ(Bytes(16, 0xEE), buffer);
    // Waits until the emulation sees this report taken, so the next case starts with no report
    // pending.
    ASSERT_TRUE(bed.WaitUntilInputRead(board));
  }
}

TEST_F(DeviceHidTest, SilenceIsATimeOutAndAnUnplugAnError) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  auto device = Ready(board, 7);
  unsigned char buffer[16];
  // With nothing pending both reads give up after their time-out and return 0 instead of blocking.
  EXPECT_EQ(0, device->Read(buffer, 16));
  EXPECT_EQ(0, device->ReadRaw(buffer, 16));

  bed.RemoveDevice(board);
  // The node hung up: an error, not another time-out.
  EXPECT_EQ(-1, device->Read(buffer, 16));
  EXPECT_EQ(-1, device->ReadRaw(buffer, 16));
}

TEST_F(DeviceHidTest, AFailedWriteIsAnError) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  auto device = Ready(board, 7);
  // The handler fails every output report with EIO; both the header-adding Write and WriteRaw turn
  // that into -1.
  bed.SetOutputHandler(board, [](const Bytes &) { return -EIO; });
  const Bytes payload = Sequence(8, 1);
  EXPECT_EQ(-1, device->Write(payload.data(), 8));
  EXPECT_EQ(-1, device->WriteRaw(payload.data(), 8));
}

TEST_F(DeviceHidTest, RawReportsPassAsTheyAre) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  // Type 20 is refused by Write in the table above, yet raw reports still pass: WriteRaw and
  // ReadRaw add and drop no header, so the bytes match exactly on each side.
  auto device = Ready(board, 20);
  const Bytes out = {0x05, 0x01, 0x02};
  EXPECT_EQ(3, device->WriteRaw(out.data(), 3));
  EXPECT_EQ(out, bed.OutputReports(board).back());

  const Bytes in = Sequence(12, 0x40);
  ASSERT_TRUE(bed.SendInputReport(board, in));
  Bytes buffer(12);
  EXPECT_EQ(12, device->ReadRaw(buffer.data(), 12));
  EXPECT_EQ(in, buffer);
}

TEST_F(DeviceHidTest, LengthsAboveTheReportBufferAndUnreadyDevicesAreRefused) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  unsigned char buffer[64] = {};

  // Never opened: every call is refused with -1. Opened but not initialised, Read and Write are
  // refused too.
  CDeviceHid closed(BoardInfo(kVendor, kProduct, kDeviceKindHid, 7, 0));
  EXPECT_EQ(-1, closed.Read(buffer, 8));
  EXPECT_EQ(-1, closed.Write(buffer, 8));
  EXPECT_EQ(-1, closed.ReadRaw(buffer, 8));
  EXPECT_EQ(-1, closed.WriteRaw(buffer, 8));

  CDeviceHid opened(BoardInfo(kVendor, kProduct, kDeviceKindHid, 7, 0));
  ASSERT_TRUE(opened.Open());
  EXPECT_EQ(-1, opened.Write(buffer, 8)) << "not initialised";
  EXPECT_EQ(-1, opened.Read(buffer, 8)) << "not initialised";
  opened.Close();

  auto device = Ready(board, 7);
  // 48 is the largest length taken; 49, 64 and -1 are refused by Write and Read before anything
  // reaches the board, which the single report counted below bears out.
  for (int len : {49, 64, -1}) {
    SCOPED_TRACE("length " + std::to_string(len));
    EXPECT_EQ(-1, device->Write(buffer, len));
    EXPECT_EQ(-1, device->Read(buffer, len));
  }
  EXPECT_EQ(48, device->Write(buffer, 48));
  EXPECT_EQ(1u, bed.OutputReports(board).size())
      << "only the 48-byte report reached the board";
}

TEST_F(DeviceHidTest, OpensTheNodeUnderItsPathAmongLikeBoards) {
  // Two boards with the same identifiers: each device talks to the one
  // whose path it was given.
  const EmulatedDevice first = bed.AddTouchScreen(Board(kProduct, "B1"));
  const EmulatedDevice second = bed.AddTouchScreen(Board(kProduct, "B2"));
  for (const EmulatedDevice *board : {&second, &first}) {
    SCOPED_TRACE(board->devNode);
    auto device = Ready(*board, 7);
    const Bytes payload = Sequence(8, 0x30);
    ASSERT_EQ(8, device->Write(payload.data(), 8));
    EXPECT_EQ(1u, bed.OutputReports(*board).size());
    const EmulatedDevice &other = board == &first ? second : first;
    // The loop visits second before first, so when first is checked second already holds the
    // report from the earlier pass: 1 then, 0 before.
    EXPECT_EQ(board == &first ? 1u : 0u, bed.OutputReports(other).size());
  }
}

TEST_F(DeviceHidTest, WithoutAPathTheBoardIsFoundByItsIdentifiers) {
  // A board with another product comes first, so finding the right board by identifiers means
  // passing it over, not taking the first node.
  bed.AddTouchScreen(Board(0x0042));
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  CDeviceHid device(BoardInfo(kVendor, kProduct, kDeviceKindHid, 7, 0));
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(device.Init());
  unsigned char payload[8] = {1};
  EXPECT_EQ(8, device.Write(payload, 8));
  EXPECT_EQ(1u, bed.OutputReports(board).size());
}

TEST_F(DeviceHidTest, OpenReportsSuccessOnlyWhenItSucceeded) {
  bed.AddTouchScreen(Board());
  {
    StdoutCapture console;
    CDeviceHid missing(BoardInfo(kVendor, 0x0666, kDeviceKindHid, 7, 0));
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.Init());
    // Open prints its result as 0 or 1 either way; the success line carries the product in hex
    // without leading zeros (7 for 0x0007, 666 for 0x0666), so it must not appear for the missing
    // board.
    EXPECT_EQ(1, console.Count("**Mavrent**Open CDeviceHid>>0"));
    EXPECT_EQ(0, console.Count("open hid 666 successfully!"));
  }
  StdoutCapture console;
  CDeviceHid present(BoardInfo(kVendor, kProduct, kDeviceKindHid, 7, 0));
  EXPECT_TRUE(present.Open());
  // Exactly these two lines, the success line before the result flag.
  EXPECT_EQ((std::vector<std::string>{"open hid 7 successfully!",
                                      "**Mavrent**Open CDeviceHid>>1"}),
            console.Lines());
}

TEST_F(DeviceHidTest, CloseIsHarmlessAfterAFailedOpenAndTwice) {
  const EmulatedDevice board = bed.AddTouchScreen(Board());
  StdoutCapture console;
  CDeviceHid missing(BoardInfo(kVendor, 0x0666, kDeviceKindHid, 7, 0));
  EXPECT_FALSE(missing.Open());
  missing.Close();
  missing.Close();
  // Closing after a failed open prints nothing; closing twice after a real open prints once, and
  // the closed device then refuses reads and writes.
  EXPECT_EQ(0, console.Count("[Server]close hid successfully!"));

  auto device = Ready(board, 7);
  device->Close();
  device->Close();
  EXPECT_EQ(1, console.Count("[Server]close hid successfully!"));
  unsigned char buffer[8] = {};
  EXPECT_EQ(-1, device->Read(buffer, 8));
  EXPECT_EQ(-1, device->Write(buffer, 8));
}

TEST_F(DeviceHidTest, SamePathComparesTheInstancePath) {
  // IsSamePath is an exact compare of the two paths: another interface or a trailing slash breaks
  // equality, and a null path on the other side never matches. Each call first prints the other's
  // path, "(null)" when it has none.
  const DeviceInfo mine =
      BoardInfo(kVendor, kProduct, kDeviceKindHid, 7, 0, "/devices/x/1-1:1.0");
  CDeviceHid device(mine);
  const struct {
    const char *path;
    bool same;
  } cases[] = {{"/devices/x/1-1:1.0", true},
               {"/devices/x/1-2:1.0", false},
               {"/devices/x/1-1:1.0/", false},
               {nullptr, false}};
  for (const auto &c : cases) {
    DeviceInfo other = mine;
    other.SetPath(c.path);
    StdoutCapture console;
    EXPECT_EQ(c.same, device.IsSamePath(other));
    EXPECT_EQ(std::string("devInfo.pDevPath:") + (c.path ? c.path : "(null)"),
              console.Lines().at(0));
  }
  // Without a path of its own a device is never the same as another.
  CDeviceHid pathless(BoardInfo(kVendor, kProduct, kDeviceKindHid, 7, 0));
  DeviceInfo other = mine;
  other.SetPath(nullptr);
  EXPECT_FALSE(pathless.IsSamePath(other));
  EXPECT_FALSE(pathless.IsSamePath(mine));
}

} // namespace
