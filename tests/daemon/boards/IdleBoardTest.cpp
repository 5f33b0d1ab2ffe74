// The pace of the boards' read loops, one table over the loops: the base
// loop (the PS board on it), the PSD board's own loop, the UI board (whose
// own read pauses) and the multi-touch core (the IR multi-touch board of
// type 15). An idle board's reads wait for their time-out and must not hold
// up its next report; a board that has gone fails every read at once and
// must not be read in a loop. Each board runs as the application runs a
// work thread, on a scripted device, with the pointer watched on the
// private X server. No board here opens the channel to the whiteboard
// software, so these tests bind no fixed port and run beside the others.
#include "DaemonTestApp.h"
#include "ScriptedDevice.h"
#include "WxTestApp.h"
#include "XPointerRecorder.h"
#include "boards/CKestoBoardWorkBase.h"
#include "boards/CKestoBoardWorkIRQ16.h"
#include "boards/CKestoBoardWorkPS.h"
#include "boards/CKestoBoardWorkPSD.h"
#include "boards/CKestoBoardWorkUI.h"
#include "device/CDeviceBase.h"
#include "support/StdoutCapture.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = DeviceScript::Bytes;
using Clock = std::chrono::steady_clock;

// How long the board stays idle before its report, and how soon after the
// report the pointer must have been pressed (a loop that paused after its
// time-outs held the report for up to a read time-out, 500 ms).
constexpr auto kIdleSpell = std::chrono::seconds(10);
constexpr double kReactionLimitMs = 50;

// PS and PSD: a press of the first pen at (x, y), 12-bit axes.
Bytes PsPress(int x, int y) {
  Bytes r = {0xAA,
             0,
             0x51,
             static_cast<unsigned char>(y >> 6 & 0x3F),
             static_cast<unsigned char>(y & 0x3F),
             static_cast<unsigned char>(x >> 6 & 0x3F),
             static_cast<unsigned char>(x & 0x3F),
             0};
  for (int i = 0; i < 7; ++i)
    r[7] ^= r[i];
  return r;
}

// UI: a press at (x, y), little-endian, Y shifted by 0x4000, good quality.
Bytes UiPress(int x, int y) {
  const int sy = y + 0x4000;
  return {3,
          static_cast<unsigned char>(x & 0xFF),
          static_cast<unsigned char>(x >> 8 & 0xFF),
          static_cast<unsigned char>(sy & 0xFF),
          static_cast<unsigned char>(sy >> 8 & 0xFF),
          0,
          CKestoBoardWorkUI::EVENT_PRESS,
          100};
}

// IR multi-touch: one touching block A at (x, y) in a 64-byte report.
Bytes MultiPress(int x, int y) {
  Bytes r(64, 0);
  r[1] = 7; // touching
  r[2] = 1; // identifier
  r[3] = static_cast<unsigned char>(x & 0xFF);
  r[4] = static_cast<unsigned char>(x >> 8 & 0xFF);
  r[5] = static_cast<unsigned char>(y & 0xFF);
  r[6] = static_cast<unsigned char>(y >> 8 & 0xFF);
  r[7] = 3; // width
  r[9] = 4; // height
  return r;
}

struct Loop {
  const char *name;
  const char *workType;  // its config.xml section
  double dots[4][2];     // calibration points in the board's units
  bool rawReports;       // a HID board: whole reports (ReadRaw, WriteRaw)
  bool countsLostBoards; // the loop reports a board lost and found again
  std::function<CKestoBoardWorkBase *()> make;
  Bytes press; // a report that presses the pointer
};

const Loop kLoops[] = {
    {"BaseLoop",
     "KestoBoardWorkPS",
     {{400, 400}, {400, 3600}, {3600, 400}, {3600, 3600}},
     false,
     true,
     [] { return new CKestoBoardWorkPS; },
     PsPress(2000, 2000)},
    {"PsdLoop",
     "KestoBoardWorkPSD",
     {{400, 400}, {400, 3600}, {3600, 400}, {3600, 3600}},
     false,
     true,
     [] { return new CKestoBoardWorkPSD; },
     PsPress(2000, 2000)},
    {"UiRead",
     "KestoBoardWorkUI",
     {{500, 500}, {500, 3500}, {3500, 500}, {3500, 3500}},
     true,
     false,
     [] { return new CKestoBoardWorkUI; },
     UiPress(1000, 0)},
    {"MultiTouchCore",
     "KestoBoardWorkIRQ",
     {{1000, 1000}, {1000, 9000}, {9000, 1000}, {9000, 9000}},
     true,
     false,
     [] { return new CKestoBoardWorkIRQ16; },
     MultiPress(3000, 3000)},
};

// Names the loop in test output.
void PrintTo(const Loop &loop, std::ostream *out) {
  *out << loop.name;
}

// A section for the loop's board: side keys off, tool choice off (a press
// goes down at its first report), and its calibration.
std::string Section(const Loop &loop) {
  std::string dots;
  for (int i = 0; i < 4; ++i)
    dots += " dot" + std::to_string(i) + "=\"(" +
            std::to_string(loop.dots[i][0]) + "," +
            std::to_string(loop.dots[i][1]) + ")\"";
  return std::string("  <") + loop.workType +
         ">\n"
         "    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"0\" "
         "Is_SpeedFirst=\"0\" bKeyPen=\"0\" />\n"
         "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" LIMIT_COUNT=\"120\" "
         "LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\" />\n"
         "    <HOTKEY />\n"
         "    <DriverSet VALUE1_T=\"10\" VALUE2_T=\"50\" GESTURE_T=\"0\" />\n"
         "    <coordinate dotNum=\"4\"" +
         dots + " />\n  </" + loop.workType + ">\n";
}

class IdleBoardTest : public DaemonFixture,
                      public ::testing::WithParamInterface<Loop> {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    std::string text = ConfigText(ipcPort);
    text.insert(text.rfind("</BoardDriver>"), Section(GetParam()));
    dir.write("Config/config.xml", text);
    CKestoBoardWorkUI::ResetPreviousY();
    ASSERT_TRUE(pointer.Open(WxTestApp::Display()));
  }
  void TearDown() override {
    script->Stop();
    if (work)
      work->Delete();
    EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
    DaemonFixture::TearDown();
  }

  // Runs the loop's board on the script as the application runs a work
  // thread: Create, AttachDevice, Run.
  void StartBoard() {
    const Loop &loop = GetParam();
    CDeviceBase *device = loop.rawReports ? new RawScriptedDevice(script)
                                          : new ScriptedDevice(script);
    work = loop.make();
    ASSERT_EQ(work->Create(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(work->AttachDevice(device));
    ASSERT_EQ(work->Run(), wxTHREAD_NO_ERROR);
  }

  // The board was reported lost (the base and PSD loops count failed reads
  // for it; nothing reaches the software, whose channel is closed).
  static int LostReports(const StdoutCapture &out) {
    return Occurrences(out.Text(), "SendConnectToSoft: 0");
  }
  static int FoundReports(const StdoutCapture &out) {
    return Occurrences(out.Text(), "SendConnectToSoft: 1");
  }
  static int Occurrences(const std::string &all, const std::string &text) {
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos;
         at = all.find(text, at + 1))
      ++n;
    return n;
  }

  std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
  CKestoBoardWorkBase *work = nullptr;
  XPointerRecorder pointer;
};

// Idle for 10 s, every read waiting for its time-out; then a report comes
// just as an idle read has timed out, the moment a loop that paused after
// its time-outs would hold it longest. The next read takes it at once and
// the pointer goes down within 50 ms. The time-outs still count as failed
// reads: the base and PSD loops report the idle board lost once and found
// again with the report.
TEST_P(IdleBoardTest, ReportAfterAnIdleSpellPressesAtOnce) {
  const Loop &loop = GetParam();
  StdoutCapture out;
  StartBoard();
  std::this_thread::sleep_for(kIdleSpell);

  const int timeouts = script->Timeouts();
  ASSERT_TRUE(script->WaitTimeouts(timeouts + 1, 2000));
  const Clock::time_point made = Clock::now();
  script->Report(loop.press);
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1), 2000));
  const double reactionMs =
      std::chrono::duration<double, std::milli>(Clock::now() - made).count();
  RecordProperty("report_to_press_us", static_cast<int>(reactionMs * 1000));
  EXPECT_LT(reactionMs, kReactionLimitMs)
      << "the report waited after " << timeouts + 1 << " idle time-outs";

  EXPECT_GT(timeouts, 0);
  EXPECT_EQ(LostReports(out), loop.countsLostBoards ? 1 : 0);
  EXPECT_EQ(FoundReports(out), loop.countsLostBoards ? 1 : 0);
}

// Unplugged: every read fails at once. After its few quick retries the
// board counts as gone and is read at most five times a second (the read
// time-out's pace), never in a loop.
TEST_P(IdleBoardTest, UnpluggedBoardIsNeverReadInALoop) {
  const Loop &loop = GetParam();
  StdoutCapture out;
  script->FailAtOnce(true);
  StartBoard();
  // The quick retries (at most 9, 1 ms apart) are behind it.
  ASSERT_TRUE(WaitFor([&] { return script->Reads() > 10; }));
  const int start = script->Reads();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int perSecond = script->Reads() - start;
  RecordProperty("reads_per_second_unplugged", perSecond);
  EXPECT_LE(perSecond, 5);
  EXPECT_EQ(LostReports(out), loop.countsLostBoards ? 1 : 0);
}

// ctest names each case after its loop (PrintTo).
INSTANTIATE_TEST_SUITE_P(Loops, IdleBoardTest, ::testing::ValuesIn(kLoops));

} // namespace
