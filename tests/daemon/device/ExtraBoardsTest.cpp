// Extra boards from config.xml: which entries are boards, and what a
// configuration with good and bad entries yields and prints.
#include "device/ExtraBoards.h"
#include "CConfigXML.h"
#include "DeviceTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An entry is five colon-separated fields: vendor and product as one to four hex digits in either
// case, kind as one digit from 1 to 3, baud and type as unsigned decimals, with no blanks, signs
// or empty fields. 9999999999 is refused while 999999999 passes.
TEST(ExtraBoardsTest, EntriesAreFiveFieldsWithAKnownKind) {
  const struct {
    const char *text;
    bool ok;
    int vid, pid, kind, baud, type;
  } cases[] = {
      {"1234:0007:1:0:7", true, 0x1234, 0x0007, 1, 0, 7},
      {"10c4:EA60:2:115200:2", true, 0x10c4, 0xea60, 2, 115200, 2},
      {"ffff:1:3:0:17", true, 0xffff, 0x0001, 3, 0, 17},
      {"0:0:1:0:0", true, 0, 0, 1, 0, 0},
      {"1234:0007:1:999999999:999999999", true, 0x1234, 7, 1, 999999999,
       999999999},
      {"", false, 0, 0, 0, 0, 0},
      {"1234:0007:1:0", false, 0, 0, 0, 0, 0},            // four fields
      {"1234:0007:1:0:7:9", false, 0, 0, 0, 0, 0},        // six fields
      {"1234:0007:4:0:7", false, 0, 0, 0, 0, 0},          // unknown kind
      {"1234:0007:0:0:7", false, 0, 0, 0, 0, 0},          // unknown kind
      {"12345:0007:1:0:7", false, 0, 0, 0, 0, 0},         // five hex digits
      {"12g4:0007:1:0:7", false, 0, 0, 0, 0, 0},          // not hexadecimal
      {"1234:0007:1:0:7a", false, 0, 0, 0, 0, 0},         // type not decimal
      {"1234:0007:1:-1:7", false, 0, 0, 0, 0, 0},         // sign
      {"1234::1:0:7", false, 0, 0, 0, 0, 0},              // empty field
      {" 1234:0007:1:0:7", false, 0, 0, 0, 0, 0},         // blank
      {"1234:0007:1:0:7 ", false, 0, 0, 0, 0, 0},         // trailing blank
      {"1234:0007:1:0:9999999999", false, 0, 0, 0, 0, 0}, // too large
      {"1234:0007:12:0:7", false, 0, 0, 0, 0, 0},         // kind of two digits
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    DeviceInfo info;
    // Seeded with -5 so a failed parse can be seen to leave the record untouched.
    info.type = -5;
    ASSERT_EQ(c.ok, ParseExtraBoard(c.text, info));
    if (!c.ok) {
      EXPECT_EQ(-5, info.type) << "untouched";
      continue;
    }
    EXPECT_EQ(c.vid, info.vid);
    EXPECT_EQ(c.pid, info.pid);
    EXPECT_EQ(c.kind, info.kind);
    EXPECT_EQ(c.baud, info.baud);
    EXPECT_EQ(c.type, info.type);
    // A parsed entry carries no path, so its board is found by identifiers alone.
    EXPECT_EQ(nullptr, info.pDevPath);
  }
  DeviceInfo info;
  // Null text is refused like an empty one.
  EXPECT_FALSE(ParseExtraBoard(nullptr, info));
}

// Wraps the given ExtraBoards section into a whole config document, beside a port element in the
// Global section.
std::string Config(const std::string &extraBoards) {
  return "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
         "    <port Karnum=\"0\" />\n" +
         extraBoards + "\n  </Global>\n</BoardDriver>\n";
}

// Count is 5 with board2 absent: every index below the count is tried and gets one line. Good
// entries print their identifiers as four hex digits; board1's kind 9 is unknown so its text is
// quoted, while absent board2 and the 100-character board4 share the missing-or-too-long line.
TEST(ExtraBoardsTest, MalformedEntriesAreSkippedWithOneLineEach) {
  TempDir dir;
  const std::string path = dir.write(
      "config.xml",
      Config("<ExtraBoards count=\"5\" board0=\"1234:0007:1:0:7\" "
             "board1=\"1234:0007:9:0:7\" board3=\"10c4:ea60:2:115200:2\" "
             "board4=\"" +
             std::string(100, '1') + "\" />"));
  CConfigXML config;
  ASSERT_TRUE(config.Open(path.c_str()));
  StdoutCapture console;
  const std::vector<DeviceInfo> boards = ReadExtraBoards(config);
  ASSERT_EQ(2u, boards.size());
  EXPECT_EQ(7, boards[0].type);
  EXPECT_EQ(0xea60, boards[1].pid);
  EXPECT_EQ(115200, boards[1].baud);
  EXPECT_EQ((std::vector<std::string>{
                "**KestoLog**ExtraBoards: board0 vendor 1234 product 0007 "
                "kind 1 baud 0 type 7",
                "**KestoLog**ExtraBoards: board1=\"1234:0007:9:0:7\" skipped: "
                "not VVVV:PPPP:KIND:BAUD:TYPE",
                "**KestoLog**ExtraBoards: board2 skipped: missing or too long",
                "**KestoLog**ExtraBoards: board3 vendor 10c4 product ea60 "
                "kind 2 baud 115200 type 2",
                "**KestoLog**ExtraBoards: board4 skipped: missing or too long",
            }),
            console.Lines());
}

// A count that is absent, zero, negative or not a number reads nothing and prints nothing, even
// with board0 present.
TEST(ExtraBoardsTest, NoEntryWithoutAUsableCount) {
  const char *const sections[] = {
      "",                                           // shipped default
      "<ExtraBoards board0=\"1234:0007:1:0:7\" />", // no count
      "<ExtraBoards count=\"0\" board0=\"1234:0007:1:0:7\" />",
      "<ExtraBoards count=\"-3\" board0=\"1234:0007:1:0:7\" />",
      "<ExtraBoards count=\"x\" board0=\"1234:0007:1:0:7\" />",
  };
  for (const char *section : sections) {
    SCOPED_TRACE(section);
    TempDir dir;
    const std::string path = dir.write("config.xml", Config(section));
    CConfigXML config;
    ASSERT_TRUE(config.Open(path.c_str()));
    StdoutCapture console;
    EXPECT_TRUE(ReadExtraBoards(config).empty());
    EXPECT_TRUE(console.Lines().empty());
  }
}

// The count is cut to kMaxExtraBoards, 32: one line for the cut, then one per index tried, 1 + 32
// lines; only board0 exists, so one board and 31 skip lines.
TEST(ExtraBoardsTest, AHugeCountReadsABoundedNumberOfEntries) {
  TempDir dir;
  const std::string path = dir.write(
      "config.xml",
      Config(
          "<ExtraBoards count=\"2000000000\" board0=\"1234:0007:1:0:7\" />"));
  CConfigXML config;
  ASSERT_TRUE(config.Open(path.c_str()));
  StdoutCapture console;
  EXPECT_EQ(1u, ReadExtraBoards(config).size());
  const std::vector<std::string> lines = console.Lines();
  ASSERT_EQ(static_cast<size_t>(1 + kMaxExtraBoards), lines.size());
  EXPECT_EQ("**KestoLog**ExtraBoards: count 2000000000, only the first 32 are "
            "read",
            lines[0]);
}

} // namespace
