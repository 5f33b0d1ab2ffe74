// The two-user commands, one implementation for every family that shares
// the board: a port outside the TCP range is refused with a console line and
// opens nothing; a good one connects to the software; WORK_RECT sets the
// split line; SHUTDOWN_DUAL ends the mode.
#include "DaemonTestApp.h"
#include "WxTestApp.h"
#include "boards/CKestoBoardWorkBase.h"
#include "boards/WorkCommands.h"
#include "boards/WorkThreadFactory.h"
#include "support/StdoutCapture.h"
#include "support/TcpListener.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>

namespace {

using ::testing::HasSubstr;

class DualCommandTest : public DaemonFixture {};

TEST_F(DualCommandTest, EveryFamilyTakesTheSameTwoUserCommands) {
  const unsigned kAll = (1u << START_DUAL) | (1u << START_DUAL_SPLIT) |
                        (1u << SHUTDOWN_DUAL) | (1u << WORK_RECT);
  const struct {
    const char *family;
    int type;
    unsigned commands; // the two-user commands the family takes
  } rows[] = {
      {"ETPD", 1,
       (1u << START_DUAL) | (1u << START_DUAL_SPLIT) | (1u << SHUTDOWN_DUAL)},
      {"PSD", 4,
       (1u << START_DUAL_SPLIT) | (1u << SHUTDOWN_DUAL) | (1u << WORK_RECT)},
      {"IRQ16", 15, kAll},
      {"camera", 17, kAll},
      {"optical touch screen", 20, kAll},
      {"DVTQ", 22, kAll},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.family);
    std::unique_ptr<CKestoBoardWorkBase> board(CreateWorkThread(row.type));
    ASSERT_NE(board, nullptr);
    for (int start : {START_DUAL, START_DUAL_SPLIT}) {
      if (!(row.commands & (1u << start)))
        continue;
      for (int port : {0, -1, 65536, 70000}) {
        StdoutCapture out;
        EXPECT_FALSE(board->OnCommand(start, port));
        EXPECT_THAT(out.Text(), HasSubstr("dual port " + std::to_string(port) +
                                          " refused"));
      }
    }
    TcpListener software;
    EXPECT_FALSE(software.Accept(100)) << "a refused port opened a socket";
    const int start =
        row.commands & (1u << START_DUAL) ? START_DUAL : START_DUAL_SPLIT;
    ASSERT_TRUE(board->OnCommand(start, software.Port()));
    EXPECT_TRUE(WxTestApp::PumpUntil([&] { return software.Accept(1); }));
    if (row.commands & (1u << WORK_RECT)) {
      StdoutCapture out;
      EXPECT_TRUE(board->OnCommand(WORK_RECT, 700));
      EXPECT_THAT(out.Text(), HasSubstr("mid = 700"));
      EXPECT_EQ(board->GetSplitLine(), 700);
    }
    EXPECT_TRUE(board->OnCommand(SHUTDOWN_DUAL, 0));
  }
}

} // namespace
