// lumoctl as a user runs it: the real program, started from this test inside
// its umockdev testbed, against emulated touch screens whose feature reports
// a controller model answers. Output lines, exit statuses, files, and what
// reached the controller.
#include "ProgramRun.h"

#include "support/ChildProcess.h"
#include "support/InputReportCases.h"
#include "support/TempDir.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"

#include <Lumo/LumoParameter.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <sys/wait.h>

namespace {

using LumoctlResult = ProgramResult;

// Every run below goes through this one call with only the arguments. It runs the real lumoctl
// binary inside the fixture's testbed and returns its exit status and both output streams, as
// RunProgram reports them.
LumoctlResult RunLumoctl(const std::vector<std::string> &args) {
  return RunProgram(LUMOCTL_PATH, args);
}

using Area = ControllerModel::Area;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The main controller's address. Every record, section and storage block read or set in these
// tests belongs to it.
constexpr uint8_t kMain = ControllerModel::kMain;

// The main controller's sections: name, first block, block count, record
// size, in the order of a dump.
struct Section {
  const char *name;
  unsigned first, blocks;
  size_t bytes;
};
// Storage blocks hold 32 bytes each, as the Bytes(32, 0) blocks below show, so a section's record
// fits in its blocks: calibration_parameter spans blocks 6 to 11, 6 × 32 = 192 bytes, enough for
// its 186-byte record. Block 28 belongs to no section. The order here is the order of the dump's
// lines, which the damaged-file cases count on.
const Section kSections[] = {
    {"board_sn", 0, 1, 25},
    {"screen_parameter", 1, 5, 150},
    {"calibration_parameter", 6, 6, 186},
    {"device_config", 12, 4, 34},
    {"virtual_key_parameter", 16, 6, 169},
    {"calibration_parameter_temp", 22, 6, 186},
    {"product_type", 29, 1, 1},
    {"product_key", 30, 1, 25},
    {"product_sn", 31, 1, 25},
};

// Writes two lowercase hex digits per byte with no separator, so {0x0a, 0xff} becomes "0aff".
// digits has room for the two digits and snprintf's terminating zero.
std::string HexOf(const Bytes &bytes) {
  std::string text;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

// Splits on newlines without a trailing empty element, so "a\nb\n" gives {"a", "b"} and "" gives
// an empty vector. The exact line lists compared below depend on this.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// Each test gets a fresh testbed holding one normal touch screen, with a controller model
// answering its feature reports. The main controller's storage is filled with patterns, so a dump
// of an untouched fixture has no empty sections.
class LumoctlTest : public ::testing::Test {
protected:
  // The screen must exist before the controller model can attach to it. Storage is filled after
  // attaching, so lumoctl finds it filled from its first request.
  void SetUp() override {
    screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
    controller.FillWithPatterns(kMain, Area::Storage);
  }

  // The storage blocks of the main controller's sections.
  std::vector<Bytes> Storage(const ControllerModel &model) const {
    // Reads all 32 storage blocks, including block 28, which no section covers. Comparing two
    // snapshots therefore shows any write at all, not just writes to sections.
    std::vector<Bytes> blocks;
    for (unsigned b = 0; b < 32; ++b)
      blocks.push_back(
          model.Block(kMain, Area::Storage, ControllerModel::BlockAddress(b)));
    return blocks;
  }

  // The dump lumoctl should write for a controller's stored sections.
  std::string ExpectedDump(const ControllerModel &model) const {
    // Built from the model's own ReadSection, so a test compares lumoctl's file with what the
    // controller stores. A section that ReadSection returns as nothing shows as "empty", with the
    // record size still given.
    std::string text = "# lumoctl: parameter sections of the main controller\n"
                       "# section record-bytes record-in-hex (or \"empty\")\n";
    for (const Section &s : kSections) {
      const auto record =
          model.ReadSection(kMain, Area::Storage, s.first, s.blocks, s.bytes);
      text += std::string(s.name) + " " + std::to_string(s.bytes) + " " +
              (record ? HexOf(*record) : "empty") + "\n";
    }
    return text;
  }

  TempDir dir;
  // Declared before screen and controller, so the testbed is built first and destroyed last.
  EmulatedTouchScreen bed;
  EmulatedDevice screen;
  ControllerModel controller;
};

// ---- Usage, help and the choice of the device ------------------------------

TEST_F(LumoctlTest, BadUsageExitsTwoWithOneLineAndTouchesNothing) {
  // A real points file, so the --reset case fails on the combination of options and not on a
  // missing file.
  const std::string points = dir.write("points.txt", "xrange 0 1\n");
  const struct {
    std::vector<std::string> args;
    const char *line;
  } cases[] = {
      {{"frobnicate"},
       "lumoctl frobnicate: unknown command (lumoctl --help lists them)"},
      {{"list", "extra"},
       "lumoctl list: takes no arguments (see lumoctl list --help)"},
      {{"mode"},
       "lumoctl mode: needs one data mode, 0 to 4 (see lumoctl mode --help)"},
      {{"mode", "5"}, "lumoctl mode: \"5\" is not a data mode (0 to 4)"},
      {{"mode", "02"}, "lumoctl mode: \"02\" is not a data mode (0 to 4)"},
      {{"watch", "--pen"},
       "lumoctl watch: unknown option --pen (--raw, --touch, --keys, --diag)"},
      {{"params"},
       "lumoctl params: needs dump or restore (see lumoctl params --help)"},
      {{"params", "load"},
       "lumoctl params: unknown action \"load\" (dump or restore)"},
      {{"params", "restore"}, "lumoctl params restore: needs one file name"},
      {{"params", "dump", "a", "b"},
       "lumoctl params dump: takes at most one file name"},
      {{"calibrate"},
       "lumoctl calibrate: needs a points file, --apply, --cancel or --reset "
       "(see lumoctl calibrate --help)"},
      {{"calibrate", "--apply", "--cancel"},
       "lumoctl calibrate: choose one of --apply, --cancel, --reset"},
      {{"calibrate", points, "--reset"},
       "lumoctl calibrate: --reset takes no points file"},
      {{"calibrate", "--force"}, "lumoctl calibrate: unknown option --force"},
      {{"info", "--device"}, "lumoctl: --device needs a path"},
  };
  // Each case must exit with status 2, write exactly its one line to standard error and write
  // nothing to standard output.
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const LumoctlResult r = RunLumoctl(c.args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(std::string(c.line) + "\n", r.err);
    EXPECT_EQ("", r.out);
  }
  // With no arguments at all, the full usage text is printed instead of a one-line complaint.
  const LumoctlResult bare = RunLumoctl({});
  EXPECT_EQ(2, bare.status);
  EXPECT_THAT(bare.err, StartsWith("usage: lumoctl"));
  // Requests are never cleared inside this test, so this one check covers every case above: no
  // usage error reached the controller.
  EXPECT_TRUE(controller.Requests().empty());
}

// Help goes to standard output with status 0 at every level. "params restore --help" prints the
// same usage text as "params --help".
TEST_F(LumoctlTest, HelpOnEveryLevel) {
  const struct {
    std::vector<std::string> args;
    const char *first;
  } cases[] = {
      {{"--help"}, "usage: lumoctl [--device PATH] [--verbose] COMMAND"},
      {{"help"}, "usage: lumoctl [--device PATH] [--verbose] COMMAND"},
      {{"list", "--help"}, "usage: lumoctl list"},
      {{"info", "-h"}, "usage: lumoctl [--device PATH] info"},
      {{"mode", "--help"}, "usage: lumoctl [--device PATH] mode N"},
      {{"watch", "--help"}, "usage: lumoctl [--device PATH] watch"},
      {{"params", "--help"}, "usage: lumoctl [--device PATH] params dump"},
      {{"params", "restore", "--help"},
       "usage: lumoctl [--device PATH] params dump"},
      {{"calibrate", "--help"},
       "usage: lumoctl [--device PATH] calibrate POINTS-FILE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const LumoctlResult r = RunLumoctl(c.args);
    EXPECT_EQ(0, r.status);
    EXPECT_THAT(r.out, StartsWith(c.first));
    EXPECT_EQ("", r.err);
  }
  EXPECT_TRUE(controller.Requests().empty());
}

TEST_F(LumoctlTest, ListShowsEveryScreenAndKeepsLibraryLogOffTheOutput) {
  // A screen without a serial number is listed with "-" in the serial column.
  const EmulatedDevice unnamed =
      bed.AddTouchScreen(0x2621, 0x2301, std::nullopt);
  // Product 0x1301 is listed as "boot", padded to the width of "normal". The lines follow the
  // order in which the screens were added.
  const EmulatedDevice boot = bed.AddTouchScreen(0x2621, 0x1301, "BOOT0001");
  const LumoctlResult r = RunLumoctl({"list"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_THAT(
      Lines(r.out),
      ::testing::ElementsAre(
          screen.devNode + "  normal  serial LUMO00000001  " + screen.sysPath,
          unnamed.devNode + "  normal  serial -  " + unnamed.sysPath,
          boot.devNode + "  boot    serial BOOT0001  " + boot.sysPath));
  // With --verbose the library's own lines go to standard error.
  const LumoctlResult verbose = RunLumoctl({"--verbose", "list"});
  // --verbose changes only standard error. The list on standard output must stay byte for byte the
  // same.
  EXPECT_EQ(r.out, verbose.out);
  EXPECT_THAT(verbose.err, HasSubstr("LumoSdk: "));
}

TEST_F(LumoctlTest, DeviceChoice) {
  // Three screens are present but the ambiguity message counts 2, so a screen in boot mode does
  // not count towards the choice.
  const EmulatedDevice second = bed.AddTouchScreen();
  ControllerModel secondController;
  secondController.AttachTo(bed, second);
  const EmulatedDevice boot = bed.AddTouchScreen(0x2621, 0x1301, "BOOT0001");
  // An ambiguous choice is a usage error with status 2. A device path that is missing or in boot
  // mode is a failed operation with status 1.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"mode", "1"},
       2,
       "lumoctl mode: 2 touch screens are present; name one with --device "
       "(lumoctl list shows them)\n"},
      {{"--device", "/dev/hidraw9", "mode", "1"},
       1,
       "lumoctl mode: no touch screen at /dev/hidraw9 (lumoctl list shows "
       "them)\n"},
      {{"--device", boot.devNode, "mode", "1"},
       1,
       "lumoctl mode: " + boot.devNode +
           " is in boot mode; only list works with it\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const LumoctlResult r = RunLumoctl(c.args);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, r.err);
  }
  // None of the refused runs sent anything to either controller.
  EXPECT_TRUE(controller.Requests().empty());
  EXPECT_TRUE(secondController.Requests().empty());

  // By node or by sysfs path, and the option may follow the command.
  EXPECT_EQ(0, RunLumoctl({"mode", "1", "--device", second.devNode}).status);
  EXPECT_EQ(0, RunLumoctl({"--device=" + second.sysPath, "mode", "3"}).status);
  EXPECT_TRUE(controller.Requests().empty());
  // The first controller received nothing. The second one's 0xE1 record holds what the last run,
  // mode 3, wrote.
  EXPECT_EQ(Bytes{0xFE}, secondController.Record(kMain, 0xE1));
}

TEST_F(LumoctlTest, NoScreenIsAFailedOperation) {
  // With the only screen removed, info fails with status 1. list still succeeds and says so on
  // standard output.
  bed.RemoveDevice(screen);
  const LumoctlResult r = RunLumoctl({"info"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("lumoctl info: no touch screen found\n", r.err);
  const LumoctlResult list = RunLumoctl({"list"});
  EXPECT_EQ(0, list.status);
  EXPECT_EQ("no touch screens\n", list.out);
}

// ---- info and mode
// -----------------------------------------------------------

TEST_F(LumoctlTest, InfoPrintsTheRecords) {
  // Records that are not set here, such as chip information and device status, are printed as
  // zeros in the expected output.
  controller.SetRecord(kMain, 0xA0, {0x07});
  controller.SetRecord(kMain, 0xA1, {1, 2, 3, 4, 5, 6, 7, 8});
  controller.SetRecord(kMain, 0xE0, {0x10, 0x20, 0, 0, 0, 0, 0, 0xff});
  controller.SetRecord(kMain, 0xE1, {0xF2});
  controller.AddSlave(0x01);
  controller.AddSlave(0x02);
  const std::string sn = "BOARD-0042";
  // The board SN is padded with zero bytes to the 25-byte record. info prints it quoted, without
  // the padding.
  Bytes board(sn.begin(), sn.end());
  board.resize(25, 0);
  controller.PutSection(kMain, Area::Storage, 0, 1, board);
  controller.PutSection(kMain, Area::Storage, 29, 1, {0x05});
  // An all-zero block 31 makes the product_sn section read as empty, so info prints "empty" for
  // it.
  controller.SetBlock(kMain, Area::Storage, ControllerModel::BlockAddress(31),
                      Bytes(32, 0)); // product SN: empty

  const LumoctlResult r = RunLumoctl({"info"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  // Data mode 2 is shown together with the driver working mode it came from, 0xf2, the same pair
  // that the mode command reports.
  EXPECT_THAT(
      Lines(r.out),
      ::testing::ElementsAre(
          "device: " + screen.devNode, "sysfs path: " + screen.sysPath,
          "serial: LUMO00000001", "device id: 0x07",
          "device version: 01 02 03 04 05 06 07 08",
          "driver version: 10 20 00 00 00 00 00 ff",
          "chip information: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 00 00 00",
          "device status: 00 00 00 00 00 00 00 00", "device mode: 0x00",
          "data mode: 2 (driver working mode 0xf2)", "slave modules: 01 02",
          "board SN: \"BOARD-0042\"", "product SN: empty",
          "product type: 0x05"));
  // Reading a section loads the swap area from storage; nothing else is
  // sent but reads.
  for (const ControllerModel::Request &request : controller.Commands())
    EXPECT_TRUE(request.type == ControllerModel::kGet ||
                request.command == 0xB8)
        << int(request.command);
}

// Refused records are printed as "-" and named on standard error, and the status is 1. All other
// lines are still printed, and device version shows the zeros of an unset record.
TEST_F(LumoctlTest, InfoNamesTheRecordsTheControllerRefused) {
  controller.Reject(0xA6);
  controller.Reject(0xAE);
  const LumoctlResult r = RunLumoctl({"info"});
  EXPECT_EQ(1, r.status);
  EXPECT_THAT(r.out, HasSubstr("\nchip information: -\n"));
  EXPECT_THAT(r.out, HasSubstr("\nslave modules: -\n"));
  EXPECT_THAT(r.out, HasSubstr("\ndevice version: 00 00"));
  EXPECT_EQ("lumoctl info: the controller refused or did not answer the reads "
            "of: chip information, slave modules\n",
            r.err);
}

// Setting a mode sends exactly one command, 0xE1, whose single data byte is the driver working
// mode (0xF2 for mode 2).
TEST_F(LumoctlTest, ModeSetsTheDataMode) {
  const LumoctlResult r = RunLumoctl({"mode", "2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(screen.devNode + ": data mode 2 (driver working mode 0xf2)\n",
            r.out);
  const auto commands = controller.Commands();
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ(0xE1, commands[0].command);
  EXPECT_EQ(Bytes{0xF2}, commands[0].data);

  // Once the controller refuses 0xE1, the run reports the failure with status 1.
  controller.Reject(0xE1);
  const LumoctlResult refused = RunLumoctl({"mode", "0"});
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ("lumoctl mode: setting data mode 0 failed: the controller refused "
            "or did not answer\n",
            refused.err);
}

// ---- params
// ------------------------------------------------------------------

TEST_F(LumoctlTest, DumpWritesEverySectionToFileAndStandardOutput) {
  // All 9 sections hold pattern data, so none is counted as empty.
  const std::string file = dir.file("params.txt");
  const LumoctlResult r = RunLumoctl({"params", "dump", file});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(screen.devNode + ": 9 sections (0 empty) written to " + file + "\n",
            r.out);
  EXPECT_EQ(ExpectedDump(controller), TempDir::read(file));
  // Without a file name, the dump goes to standard output and must equal the file written before.
  const LumoctlResult out = RunLumoctl({"params", "dump"});
  EXPECT_EQ(0, out.status);
  EXPECT_EQ(TempDir::read(file), out.out);
  // The dump leaves the storage readable: screen_parameter is still there afterwards.
  EXPECT_TRUE(controller.ReadSection(kMain, Area::Storage, 1, 5, 150));
}

TEST_F(LumoctlTest, RestoreRoundTripsByteForByte) {
  const std::string file = dir.file("params.txt");
  ASSERT_EQ(0, RunLumoctl({"params", "dump", file}).status);
  // A snapshot of the source's storage, to prove later that restoring onto another screen only
  // read the source.
  const std::vector<Bytes> original = Storage(controller);

  // A second screen with other contents takes the first one's parameters.
  const EmulatedDevice other = bed.AddTouchScreen();
  ControllerModel otherController;
  otherController.AttachTo(bed, other);
  for (unsigned b = 0; b < 32; ++b)
    otherController.SetBlock(kMain, Area::Storage,
                             ControllerModel::BlockAddress(b),
                             ControllerModel::PatternBlock(0x33, b));
  // Guards the round trip: if the second controller already matched the file, the check at the end
  // would pass even without a restore.
  ASSERT_NE(ExpectedDump(otherController), TempDir::read(file));

  const LumoctlResult r =
      RunLumoctl({"--device", other.devNode, "params", "restore", file});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(other.devNode + ": 9 sections written from " + file + "\n", r.out);
  const std::string again = dir.file("again.txt");
  // Dumping the restored screen must reproduce the first file exactly, so all 9 sections arrived
  // byte for byte.
  ASSERT_EQ(
      0,
      RunLumoctl({"--device", other.devNode, "params", "dump", again}).status);
  EXPECT_EQ(TempDir::read(file), TempDir::read(again));
  EXPECT_EQ(original, Storage(controller)); // the source was only read
}

TEST_F(LumoctlTest, EmptySectionsAreDumpedAsEmptyAndLeftAloneOnRestore) {
  // Zeroing only block 22, the first block of calibration_parameter_temp, is enough for the whole
  // six-block section to read as empty.
  controller.SetBlock(kMain, Area::Storage, ControllerModel::BlockAddress(22),
                      Bytes(32, 0));
  const std::string file = dir.file("params.txt");
  const LumoctlResult dump = RunLumoctl({"params", "dump", file});
  EXPECT_EQ(0, dump.status) << dump.err;
  EXPECT_THAT(dump.out, HasSubstr("9 sections (1 empty)"));
  EXPECT_THAT(TempDir::read(file),
              HasSubstr("\ncalibration_parameter_temp 186 empty\n"));
  EXPECT_EQ(ExpectedDump(controller), TempDir::read(file));

  // Restored onto a controller whose temp section holds data: the other
  // sections are written, the temp section stays as it was.
  const EmulatedDevice other = bed.AddTouchScreen();
  ControllerModel otherController;
  otherController.AttachTo(bed, other);
  otherController.FillWithPatterns(kMain, Area::Storage);
  // Overwrites the first block of board_sn, screen_parameter, device_config and product_type with
  // other patterns, so the restore has real differences to write.
  for (unsigned b : {0u, 1u, 12u, 29u})
    otherController.SetBlock(kMain, Area::Storage,
                             ControllerModel::BlockAddress(b),
                             ControllerModel::PatternBlock(0x44, b));
  // A snapshot of the target's temp section, which the restore must not touch because the file
  // marks it empty.
  const auto tempBefore =
      otherController.SectionBytes(kMain, Area::Storage, 22, 6);
  const LumoctlResult r =
      RunLumoctl({"--device", other.devNode, "params", "restore", file});
  EXPECT_EQ(0, r.status) << r.err;
  // The skipped section is reported on its own line before the summary, and the count drops from 9
  // to 8.
  EXPECT_EQ("calibration_parameter_temp: empty in the file, left as it is\n" +
                other.devNode + ": 8 sections written from " + file + "\n",
            r.out);
  EXPECT_EQ(tempBefore,
            otherController.SectionBytes(kMain, Area::Storage, 22, 6));
  // Every section except the temp one (first block 22) must now match the source controller.
  for (const Section &s : kSections) {
    if (s.first == 22)
      continue;
    SCOPED_TRACE(s.name);
    EXPECT_EQ(controller.ReadSection(kMain, Area::Storage, s.first, s.blocks,
                                     s.bytes),
              otherController.ReadSection(kMain, Area::Storage, s.first,
                                          s.blocks, s.bytes));
  }
}

TEST_F(LumoctlTest, DamagedFilesAreRefusedBeforeAnyWrite) {
  const std::string file = dir.file("params.txt");
  ASSERT_EQ(0, RunLumoctl({"params", "dump", file}).status);
  const std::string good = TempDir::read(file);
  const std::vector<std::string> lines = Lines(good);
  const auto replaced = [&](size_t index, const std::string &line) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
      text += (i == index ? line : lines[i]) + "\n";
    return text;
  };
  // The hex part of the board_sn line: 25 bytes, so 50 hex digits.
  const std::string board = lines[2].substr(std::strlen("board_sn 25 "));
  const struct {
    const char *what;
    std::string text;
    std::string reason;
  } cases[] = {
      {"a size that is not the section's", replaced(2, "board_sn 24 " + board),
       "line 3: board_sn holds 25 bytes, the file says 24"},
      {"a record one byte short", replaced(2, "board_sn 25 " + board.substr(2)),
       "line 3: board_sn needs 50 hex digits, the file has 48"},
      {"a byte that is not hex",
       replaced(2, "board_sn 25 zz" + board.substr(2)),
       "line 3: board_sn: \"zz\" is not a hex byte"},
      {"an unknown section", replaced(2, "board_serial 25 " + board),
       "line 3: unknown section \"board_serial\""},
      {"a section twice", replaced(3, lines[2]),
       "line 4: board_sn appears twice"},
      {"a missing line", replaced(10, "# product_sn went missing"),
       "section product_sn is missing"},
      {"a file cut short", good.substr(0, good.size() / 2), ""},
      {"a stray word", replaced(8, lines[8] + " 00"),
       "line 9: expected a section name, its size and its bytes"},
      {"an empty file", "", "section board_sn is missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = dir.write("damaged.txt", c.text);
    // Cleared for each case, so the check that no request was sent applies to each damaged file
    // separately.
    controller.ClearRequests();
    const LumoctlResult r = RunLumoctl({"params", "restore", damaged});
    EXPECT_EQ(1, r.status);
    // A file cut in half can fail at more than one point, so for it only the closing "; nothing
    // was written" is checked.
    if (!c.reason.empty())
      EXPECT_EQ("lumoctl params restore: " + damaged + ": " + c.reason +
                    "; nothing was written\n",
                r.err);
    else
      EXPECT_THAT(r.err, HasSubstr("; nothing was written\n"));
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(controller.Requests().empty());
  }
  // An unreadable file is reported with the system's error text and status 1.
  const LumoctlResult missing =
      RunLumoctl({"params", "restore", dir.file("nothing.txt")});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("lumoctl params restore: cannot read " + dir.file("nothing.txt") +
                ": No such file or directory\n",
            missing.err);
}

TEST_F(LumoctlTest, RestoreThatFailsLeavesTheStoredParameters) {
  const std::string file = dir.file("params.txt");
  ASSERT_EQ(0, RunLumoctl({"params", "dump", file}).status);
  // The controller now holds other parameters; the third block write of the
  // restore is refused.
  for (unsigned b = 0; b < 32; ++b)
    controller.SetBlock(kMain, Area::Storage, ControllerModel::BlockAddress(b),
                        ControllerModel::PatternBlock(0x21, b));
  // The storage now differs from the dump in every block. The snapshot is what must survive the
  // failed restore.
  const std::vector<Bytes> before = Storage(controller);
  // Refuses the third 0xBB set. The expected message then says that nothing stored was changed,
  // and the whole-storage comparison checks it.
  controller.RejectNth(3, 0xBB, ControllerModel::kSet);
  const LumoctlResult r = RunLumoctl({"params", "restore", file});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("lumoctl params restore: writing the sections failed: the "
            "controller refused or did not answer; its stored parameters are "
            "unchanged\n",
            r.err);
  EXPECT_EQ(before, Storage(controller));
}

TEST_F(LumoctlTest, DumpThatCannotReadFails) {
  // Refusing every 0xBB get makes the first section in dump order, board_sn, fail to read.
  controller.Reject(0xBB, ControllerModel::kGet);
  const std::string file = dir.file("params.txt");
  const LumoctlResult r = RunLumoctl({"params", "dump", file});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("lumoctl params dump: reading board_sn failed: the controller "
            "refused or did not answer\n",
            r.err);
  EXPECT_FALSE(std::ifstream(file).good()); // no file, not a partial one
}

// ---- calibrate
// -----------------------------------------------------------------

class LumoctlCalibrateTest : public LumoctlTest {
protected:
  // Gives the controller a screen rectangle from 0 to 4096 on both axes. The calibration maps the
  // points' targets onto it.
  void SetUp() override {
    LumoctlTest::SetUp();
    controller.PutSection(kMain, Area::Storage, 1, 5,
                          ControllerModel::ScreenParameter(0, 4096, 0, 4096));
  }
  // Reads a six-block calibration record: first 22 is the preview (temp) section and first 6 the
  // stored one. Returns nothing when the section reads as empty.
  std::optional<_CalibrationRecord> Record(unsigned first) const {
    const auto bytes = controller.ReadSection(kMain, Area::Storage, first, 6,
                                              sizeof(_CalibrationRecord));
    if (!bytes)
      return std::nullopt;
    _CalibrationRecord record;
    std::memcpy(&record, bytes->data(), sizeof record);
    return record;
  }
  // The driver-update values sent, in order.
  Bytes DriverUpdates() const {
    // The first data byte of each 0xE5 command, in the order sent. Preview sends 1, and apply or
    // cancel then sends 0.
    Bytes values;
    for (const ControllerModel::Request &r : controller.Commands())
      if (r.command == 0xE5)
        values.push_back(r.data.at(0));
    return values;
  }
};

// Raw 1000 to 31000 on each axis is mapped to the corners of a 1920 × 1080 target range.
const char kFourPoints[] = "# four corners\n"
                           "xrange 0 1920\n"
                           "yrange 0 1080\n"
                           "1000 500 0 0\n"
                           "31000 500 1920 0\n"
                           "1000 31000 0 1080\n"
                           "31000 31000 1920 1080\n";

TEST_F(LumoctlCalibrateTest, PreviewThenApply) {
  const std::string points = dir.write("points.txt", kFourPoints);
  const LumoctlResult r = RunLumoctl({"calibrate", points});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("fit: 4 points, degree 1 (calibration type 0x0d), largest "
            "distance from a target 0.00\n" +
                screen.devNode +
                ": preview active\n"
                "keep it with 'lumoctl calibrate --apply', drop it with "
                "'lumoctl calibrate --cancel'\n",
            r.out);
  // The preview is written to the temp section at block 22, not to the stored one at block 6.
  const auto preview = Record(22);
  ASSERT_TRUE(preview);
  EXPECT_EQ(0x0D, preview->type);
  EXPECT_EQ(1, preview->valid);
  // Raw 1000 lands on screen-rectangle 0, raw 31000 on 4096.
  EXPECT_NEAR(0.0, preview->coefficients[0] + 1000 * preview->coefficients[2],
              1e-2);
  EXPECT_NEAR(4096.0,
              preview->coefficients[0] + 31000 * preview->coefficients[2],
              1e-2);
  EXPECT_EQ(Bytes{1}, DriverUpdates());

  const LumoctlResult apply = RunLumoctl({"calibrate", "--apply"});
  EXPECT_EQ(0, apply.status) << apply.err;
  EXPECT_EQ(screen.devNode + ": the preview is now the stored calibration\n",
            apply.out);
  // --apply copies the preview's six blocks into the stored section unchanged.
  EXPECT_EQ(controller.SectionBytes(kMain, Area::Storage, 22, 6),
            controller.SectionBytes(kMain, Area::Storage, 6, 6));
  EXPECT_EQ((Bytes{1, 0}), DriverUpdates());
}

TEST_F(LumoctlCalibrateTest, CancelResetAndOneStepForms) {
  const std::string points = dir.write("points.txt", kFourPoints);
  const Bytes stored = controller.SectionBytes(kMain, Area::Storage, 6, 6);

  // Fit, preview and drop it in one run: the stored calibration stays.
  const LumoctlResult cancel = RunLumoctl({"calibrate", points, "--cancel"});
  // The one-step cancel sends both driver updates, 1 then 0, and leaves the stored calibration as
  // it was.
  EXPECT_EQ(0, cancel.status) << cancel.err;
  EXPECT_THAT(cancel.out, HasSubstr(": preview cancelled, the stored "
                                    "calibration is in use\n"));
  EXPECT_EQ(stored, controller.SectionBytes(kMain, Area::Storage, 6, 6));
  EXPECT_EQ((Bytes{1, 0}), DriverUpdates());
  // Nothing pending any more: --apply refuses and writes nothing.
  controller.ClearRequests();
  // Nothing is pending after the cancel, so --apply fails with status 1 and the stored section
  // keeps its bytes.
  const LumoctlResult late = RunLumoctl({"calibrate", "--apply"});
  EXPECT_EQ(1, late.status);
  EXPECT_EQ("lumoctl calibrate: storing the preview failed: no preview is "
            "pending, or the controller refused or did not answer\n",
            late.err);
  EXPECT_EQ(stored, controller.SectionBytes(kMain, Area::Storage, 6, 6));

  // Fit, preview and store in one run.
  const LumoctlResult apply = RunLumoctl({"calibrate", points, "--apply"});
  EXPECT_EQ(0, apply.status) << apply.err;
  ASSERT_TRUE(Record(6));
  EXPECT_EQ(0x0D, Record(6)->type);

  // --reset keeps a readable record in the stored section but marks it not valid.
  const LumoctlResult reset = RunLumoctl({"calibrate", "--reset"});
  EXPECT_EQ(0, reset.status) << reset.err;
  EXPECT_EQ(screen.devNode + ": stored calibration removed\n", reset.out);
  ASSERT_TRUE(Record(6));
  EXPECT_EQ(0, Record(6)->valid);
}

TEST_F(LumoctlCalibrateTest, ControllerFailuresAreReported) {
  const std::string points = dir.write("points.txt", kFourPoints);
  // No screen rectangle to map the targets onto: the preview reads the
  // empty section and stops before writing.
  controller.SetBlock(kMain, Area::Storage, ControllerModel::BlockAddress(1),
                      Bytes(32, 0));
  const LumoctlResult empty = RunLumoctl({"calibrate", points, "--apply"});
  EXPECT_EQ(1, empty.status);
  EXPECT_EQ("lumoctl calibrate: the preview failed: the controller refused or "
            "did not answer, or its screen rectangle does not fit the "
            "points\n",
            empty.err);
  // The fit is computed and printed before the preview fails, and no driver update is sent.
  EXPECT_THAT(empty.out, StartsWith("fit: 4 points"));
  EXPECT_EQ(Bytes{}, DriverUpdates());

  // With 0xE5 refused, both --reset and --cancel fail, so each of them sends 0xE5.
  controller.Reject(0xE5);
  const LumoctlResult reset = RunLumoctl({"calibrate", "--reset"});
  EXPECT_EQ(1, reset.status);
  EXPECT_EQ("lumoctl calibrate: resetting the calibration failed: the "
            "controller refused or did not answer\n",
            reset.err);
  const LumoctlResult cancel = RunLumoctl({"calibrate", "--cancel"});
  EXPECT_EQ(1, cancel.status);
  EXPECT_EQ("lumoctl calibrate: cancelling the preview failed: the controller "
            "refused or did not answer\n",
            cancel.err);
}

TEST_F(LumoctlCalibrateTest, DegreeFollowsThePointCount) {
  const struct {
    int columns, rows;
    const char *fit;
  } cases[] = {
      {3, 3, "fit: 9 points, degree 2 (calibration type 0x0f)"},
      {4, 4, "fit: 16 points, degree 3 (calibration type 0x0f)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fit);
    std::string text = "xrange 0 1920\nyrange 0 1080\n";
    // Builds a columns × rows grid. Raw values step by 10000 from 1000, and targets divide the
    // range evenly: with 3 columns, x targets are 0, 960 and 1920.
    for (int j = 0; j < c.rows; ++j)
      for (int i = 0; i < c.columns; ++i)
        text += std::to_string(1000 + 10000 * i) + " " +
                std::to_string(1000 + 10000 * j) + " " +
                std::to_string(1920 * i / (c.columns - 1)) + " " +
                std::to_string(1080 * j / (c.rows - 1)) + "\n";
    const LumoctlResult r =
        RunLumoctl({"calibrate", dir.write("points.txt", text), "--cancel"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_THAT(r.out, StartsWith(c.fit));
  }
}

TEST_F(LumoctlCalibrateTest, BadPointsAreRefusedBeforeAnyWrite) {
  const struct {
    const char *what;
    const char *text;
    const char *reason;
  } cases[] = {
      {"points on one line",
       "xrange 0 1\nyrange 0 1\n0 0 0 0\n1 1 1 1\n2 2 2 2\n",
       "the points do not determine a calibration (they lie on one line or "
       "on too few rows or columns for their number)"},
      {"two points", "xrange 0 1\nyrange 0 1\n0 0 0 0\n1 0 1 0\n",
       "2 points; a calibration needs at least 3"},
      {"no yrange", "xrange 0 1\n0 0 0 0\n1 0 1 0\n0 1 0 1\n",
       "the yrange line is missing"},
      {"a range with equal ends", "xrange 5 5\n",
       "line 1: xrange needs two different finite numbers"},
      {"a range twice", "xrange 0 1\nxrange 0 2\n",
       "line 2: xrange appears twice"},
      {"three numbers", "xrange 0 1\nyrange 0 1\n0 0 0\n",
       "line 3: a point is four finite numbers: raw x, raw y, target x, "
       "target y"},
      {"not a number", "xrange 0 1\nyrange 0 1\n0 0 0 zero\n",
       "line 3: a point is four finite numbers: raw x, raw y, target x, "
       "target y"},
      {"infinity", "xrange 0 1\nyrange 0 1\n0 0 0 inf\n",
       "line 3: a point is four finite numbers: raw x, raw y, target x, "
       "target y"},
      {"a number float cannot hold", "xrange 0 1\nyrange 0 1e39\n",
       "line 2: yrange needs two different finite numbers"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.write("points.txt", c.text);
    const LumoctlResult r = RunLumoctl({"calibrate", file, "--apply"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("lumoctl calibrate: " + file + ": " + c.reason +
                  "; nothing was written\n",
              r.err);
    EXPECT_EQ("", r.out);
  }
  // Requests are not cleared between cases, so this shows that no bad file led to any controller
  // request.
  EXPECT_TRUE(controller.Requests().empty());
}

// ---- watch
// ---------------------------------------------------------------------

const Contact kDown{0x05, 0, 16500, 16250, 3, 4};

TEST_F(LumoctlTest, WatchPrintsEachRecordAndStopsOnCtrlC) {
  // Runs lumoctl in the background so its output can be read line by line while reports are
  // injected.
  ChildProcess watch({LUMOCTL_PATH, "watch"});
  ASSERT_TRUE(watch.Running());
  std::string line;
  ASSERT_TRUE(watch.ReadLine(line, 20000));
  EXPECT_EQ("watching " + screen.devNode +
                ": raw touch, touch, virtual keys, diagnosis; Ctrl-C stops",
            line);
  const Contact lifted{0x04, 1, 100, 200, 0, 0};
  const std::vector<Bytes> reports = {TouchReport(0x34, kDown, lifted, 7, 2),
                                      TouchReport(0x36, kDown, kDown, 8, 1),
                                      VirtualKeyReport(3, 1),
                                      DiagnosisReport(0x10)};
  // Each report is fully read by lumoctl before the next is sent, so the output lines come in the
  // order of the reports.
  for (const Bytes &report : reports) {
    ASSERT_TRUE(bed.SendInputReport(screen, report));
    ASSERT_TRUE(bed.WaitUntilInputRead(screen));
  }
  std::vector<std::string> got;
  // Four reports give five lines: the first touch report yields two raw lines, one per contact,
  // and the second yields one touch line.
  while (got.size() < 5 && watch.ReadLine(line, 10000))
    got.push_back(line);
  ASSERT_EQ(5u, got.size()) << watch.Transcript();
  // The rate at the end of each line counts records of that kind in the
  // last second.
  EXPECT_THAT(got[0], StartsWith("raw   id=0 tip=1 x=16500 y=16250 w=3 h=4 "
                                 "scan=7  "));
  EXPECT_THAT(got[0], ::testing::EndsWith("  1/s"));
  // The rate counts records of the same kind in the last second, so the second raw line shows 2/s.
  EXPECT_THAT(got[1], StartsWith("raw   id=1 tip=0 x=100 y=200 w=0 h=0 "
                                 "scan=7  2/s"));
  EXPECT_EQ("touch id=0 tip=1 x=16500 y=16250 w=3 h=4 scan=8  1/s", got[2]);
  EXPECT_EQ("key   3 pressed  1/s", got[3]);
  EXPECT_EQ("diag  " + DiagnosisText(0x10).substr(std::strlen("diagnosis ")) +
                "  1/s",
            got[4]);

  // Ctrl-C ends the watch with exit status 0 and a last summary line that counts every record by
  // kind.
  watch.Signal(SIGINT);
  int status = 0;
  ASSERT_TRUE(watch.Wait(status, 20000));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_TRUE(watch.ReadLine(line, 5000));
  EXPECT_THAT(line, StartsWith("stopped after "));
  EXPECT_THAT(line, ::testing::EndsWith(
                        " s: 5 records (raw touch 2, touch 1, virtual keys 1, "
                        "diagnosis 1)"));
  EXPECT_TRUE(controller.Requests().empty()); // watching writes nothing
}

TEST_F(LumoctlTest, WatchShowsOnlyTheChosenKinds) {
  ChildProcess watch({LUMOCTL_PATH, "watch", "--keys"});
  std::string line;
  ASSERT_TRUE(watch.ReadLine(line, 20000));
  EXPECT_EQ("watching " + screen.devNode + ": virtual keys; Ctrl-C stops",
            line);
  // With --keys the touch report prints nothing, so the first line read is the key's.
  for (const Bytes &report :
       {TouchReport(0x34, kDown, kDown, 1, 1), VirtualKeyReport(9, 0)}) {
    ASSERT_TRUE(bed.SendInputReport(screen, report));
    ASSERT_TRUE(bed.WaitUntilInputRead(screen));
  }
  ASSERT_TRUE(watch.ReadLine(line, 10000));
  EXPECT_EQ("key   9 released  1/s", line);
  // SIGTERM also ends the watch with status 0, and the summary counts only the kinds that were
  // shown.
  watch.Signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(watch.Wait(status, 20000));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_TRUE(watch.ReadLine(line, 5000));
  EXPECT_THAT(line, ::testing::EndsWith(": 1 records (virtual keys 1)"));
}

} // namespace
