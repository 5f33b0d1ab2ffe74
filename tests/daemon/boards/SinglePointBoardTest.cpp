// The single-point pen boards (ET/ETPD, PS/PSD, UI): report decoding as
// tables, their settings from config.xml, and their loops on a scripted
// device inside the real application, with the pointer watched on the
// private X server, the whiteboard software played by a UDP peer and the
// second user's touch server by a TCP listener.
#include "CConfigXML.h"
#include "DaemonTestApp.h"
#include "Linux/CMouseCtrlLinux.h"
#include "PointerMarker.h"
#include "ReceiveUntilQuiet.h"
#include "ScriptedBoard.h"
#include "ScriptedDevice.h"
#include "WxTestApp.h"
#include "XPointerRecorder.h"
#include "boards/CKestoBoardWorkET.h"
#include "boards/CKestoBoardWorkETPD.h"
#include "boards/CKestoBoardWorkPS.h"
#include "boards/CKestoBoardWorkPSD.h"
#include "boards/CKestoBoardWorkUI.h"
#include "link/CKestoBoardIPCSock.h"
#include "support/StdoutCapture.h"
#include "support/TcpListener.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "touch/CConversionBase.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Bytes = DeviceScript::Bytes;

const char kETPD[] = "KestoBoardWorkETPD";
const char kPS[] = "KestoBoardWorkPS";
const char kPSD[] = "KestoBoardWorkPSD";
const char kUI[] = "KestoBoardWorkUI";

// --- Reports ----------------------------------------------------------------

Bytes WithXor(Bytes r) {
  r[7] = CKestoBoardWorkSingle::XorOf(r.data(), 7);
  return r;
}

// PS and PSD: Y in bytes 3 and 4, X in bytes 5 and 6, six bits each.
Bytes Ps(unsigned char head, unsigned char event, int x, int y) {
  return WithXor({head, 0, event, static_cast<unsigned char>(y >> 6 & 0x3F),
                  static_cast<unsigned char>(y & 0x3F),
                  static_cast<unsigned char>(x >> 6 & 0x3F),
                  static_cast<unsigned char>(x & 0x3F), 0});
}

// ETPD: each axis counted down from 16384 in two 7-bit bytes.
Bytes Etpd(unsigned char head, unsigned char kind, int x, int y) {
  const int dx = 16384 - x, dy = 16384 - y;
  return WithXor({head, 0, kind, static_cast<unsigned char>(dx >> 7 & 0x7F),
                  static_cast<unsigned char>(dx & 0x7F),
                  static_cast<unsigned char>(dy >> 7 & 0x7F),
                  static_cast<unsigned char>(dy & 0x7F), 0});
}

// ET: 12-bit axes, as PS but x first.
Bytes Et(unsigned char kind, int x, int y) {
  return WithXor({0xEE, 0, kind, static_cast<unsigned char>(x >> 6 & 0x3F),
                  static_cast<unsigned char>(x & 0x3F),
                  static_cast<unsigned char>(y >> 6 & 0x3F),
                  static_cast<unsigned char>(y & 0x3F), 0});
}

// UI: little-endian X and shifted Y, event in byte 6, quality in byte 7.
Bytes Ui(int x, int y, unsigned char event, unsigned char quality = 100,
         unsigned char kind = 3, unsigned char byte5 = 0) {
  const int sy = y + 0x4000;
  return {kind,
          static_cast<unsigned char>(x & 0xFF),
          static_cast<unsigned char>(x >> 8 & 0xFF),
          static_cast<unsigned char>(sy & 0xFF),
          static_cast<unsigned char>(sy >> 8 & 0xFF),
          byte5,
          event,
          quality};
}

// --- Boards on a script ------------------------------------------------------

using Probe = BoardProbe<CKestoBoardWorkSingle>;
template <class Board> using OnScript = ScriptedBoard<Board, Probe>;

// Calibration points (column-major, 2 x 2) in each board's own units.
struct Calibration {
  const char *workType;
  double dots[4][2];
};
const Calibration kCalibrations[] = {
    {kETPD, {{2000, 2000}, {2000, 14000}, {14000, 2000}, {14000, 14000}}},
    {kPS, {{400, 400}, {400, 3600}, {3600, 400}, {3600, 3600}}},
    {kPSD, {{400, 400}, {400, 3600}, {3600, 400}, {3600, 3600}}},
    {kUI, {{500, 500}, {500, 3500}, {3500, 500}, {3500, 3500}}},
};

std::string Section(const char *type, const std::string &etpanset) {
  return std::string("  <") + type +
         ">\n"
         "    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"0\" "
         "Is_SpeedFirst=\"0\" />\n"
         "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" LIMIT_COUNT=\"120\" "
         "LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\" />\n"
         "    <HOTKEY />\n"
         "    <DriverSet VALUE1_T=\"10\" VALUE2_T=\"50\" GESTURE_T=\"1\" />\n" +
         etpanset + "  </" + type + ">\n";
}

class SinglePointTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    WriteConfig("    <ETPANSET Is_Default=\"0\" FRONT=\"1\" BACK=\"2\" />\n");
    app.softwareLauncher = "/bin/true";
    CKestoBoardWorkUI::ResetPreviousY();
    ASSERT_TRUE(pointer.Open(WxTestApp::Display()));
    marker = std::make_unique<PointerMarker>(kPS);
  }
  void TearDown() override {
    script->Stop();
    app.DestroyWorkThread();
    EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
    CKestoBoardWorkSingle::SetBardWait(CKestoBoardWorkSingle::kBardWaitMs);
    marker.reset();
    DaemonFixture::TearDown();
  }

  // Every board's section with the given ETPANSET line (empty: none) and
  // the calibrations.
  void WriteConfig(const std::string &etpanset) {
    std::string text = ConfigText(ipcPort);
    std::string sections;
    for (const char *type : {kETPD, kPS, kPSD, kUI})
      sections += Section(type, etpanset);
    text.insert(text.rfind("</BoardDriver>"), sections);
    std::string withDots = text;
    for (const Calibration &c : kCalibrations) {
      std::string element = "    <coordinate dotNum=\"4\"";
      for (int i = 0; i < 4; ++i)
        element += " dot" + std::to_string(i) + "=\"(" +
                   std::to_string(c.dots[i][0]) + "," +
                   std::to_string(c.dots[i][1]) + ")\"";
      element += " />\n";
      const std::string close = std::string("  </") + c.workType + ">";
      withDots.insert(withDots.find(close), element);
    }
    dir.write("Config/config.xml", withDots);
  }

  // The screen pixel of a board point, through a conversion of its own.
  static int64_t Expected(const char *workType, double x, double y) {
    CMouseCtrlLinux mouse(workType);
    int w = 0, h = 0;
    mouse.GetScreenSize(w, h);
    std::unique_ptr<CConversionBase> conversion(
        CreateConversion(workType, "coordinate"));
    conversion->InitScreen(w, h);
    conversion->Update();
    return conversion->Convert(x, y);
  }
  static XPointerEvent MotionTo(int64_t point) {
    return XPointerEvent::Motion(ScreenPointX(point), ScreenPointY(point));
  }

  // The application's work thread of board type is a Board on the script.
  template <class Board>
  void Attach(int type, bool pen = false, bool raw = false) {
    app.workFactory = [this, pen, raw](int) -> CKestoBoardWorkBase * {
      CDeviceBase *device = raw ? new RawScriptedDevice(script, pen)
                                : new ScriptedDevice(script, pen);
      auto *board = new OnScript<Board>(device);
      probe = board;
      return board;
    };
    ASSERT_TRUE(app.CreateWorkThread(type));
  }

  // Datagrams that reached the software's port until none comes for
  // quietMs.
  std::vector<std::string> Datagrams(int quietMs = 200) {
    return ReceiveUntilQuiet(software, quietMs);
  }

  // Everything the pointer did up to now, once at least `expected` events
  // have come (a marker motion is sent last; it comes from a connection of
  // its own, so the board's events are waited for first, and where none
  // are expected the board is given a moment to show any).
  std::vector<XPointerEvent> PointerEvents(std::size_t expected = 0) {
    if (expected > 0)
      EXPECT_TRUE(pointer.WaitForCount(expected));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return marker->TakeUpToMark(pointer);
  }

  std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
  Probe *probe = nullptr;
  UdpPeer software{CKestoBoardIPCSock::kSoftwarePort};
  XPointerRecorder pointer;
  std::unique_ptr<PointerMarker> marker;
};

// A board built and attached without a device, for calling its operations
// directly (no thread runs).
template <class Board> std::unique_ptr<OnScript<Board>> Detached() {
  auto board = std::make_unique<OnScript<Board>>();
  EXPECT_TRUE(board->AttachDevice(nullptr));
  return board;
}

// --- Decoding ----------------------------------------------------------------

TEST_F(SinglePointTest, ReportsDecodeToBoardPointAndKind) {
  auto etpd = Detached<CKestoBoardWorkETPD>();
  auto et = Detached<CKestoBoardWorkET>();
  auto ps = Detached<CKestoBoardWorkPS>();
  auto psd = Detached<CKestoBoardWorkPSD>();
  auto ui = Detached<CKestoBoardWorkUI>();
  struct Row {
    const char *what;
    CKestoBoardWorkSingle *board;
    Probe *probe;
    Bytes report;
    bool passes;
    double x, y;
    int type;
  };
  const Row rows[] = {
      {"ETPD first pen down", etpd.get(), etpd.get(),
       WithXor({0xEE, 0, 0x81, 0x7F, 0x7F, 0, 0, 0}), true, 1, 16384, 0},
      {"ETPD second pen down", etpd.get(), etpd.get(),
       Etpd(0xAA, 0x81, 300, 400), true, 300, 400, 1},
      {"ETPD first pen up", etpd.get(), etpd.get(), Etpd(0xEE, 0x83, 5, 6),
       true, 5, 6, 2},
      {"ETPD second pen up", etpd.get(), etpd.get(), Etpd(0xAA, 0x83, 5, 6),
       true, 5, 6, 3},
      {"ETPD front key", etpd.get(), etpd.get(), Etpd(0xEE, 0x85, 9, 9), true,
       9, 9, 4},
      {"ETPD back key", etpd.get(), etpd.get(), Etpd(0xAA, 0x87, 9, 9), true, 9,
       9, 5},
      {"ETPD key code", etpd.get(), etpd.get(), Etpd(0xEE, 0xFB, 9, 9), true, 9,
       9, 10},
      {"ETPD: the ET press is a key code", etpd.get(), etpd.get(),
       Etpd(0xEE, 0x51, 9, 9), true, 9, 9, 10},
      {"ETPD: bad exclusive-or",
       etpd.get(),
       etpd.get(),
       {0xEE, 0, 0x81, 0x7F, 0x7F, 0, 0, 0x11},
       false,
       0,
       0,
       0},
      {"ET pen down", et.get(), et.get(),
       WithXor({0xEE, 0, 0x51, 0x3F, 0x3F, 0x00, 0x01, 0}), true, 4095, 1, 0},
      {"ET pen up", et.get(), et.get(), Et(0x61, 100, 200), true, 100, 200, 2},
      {"ET: the ETPD press is a key code", et.get(), et.get(), Et(0x81, 1, 2),
       true, 1, 2, 10},
      {"ET front key", et.get(), et.get(), Et(0x85, 1, 2), true, 1, 2, 4},
      {"ET back key", et.get(), et.get(), Et(0x87, 1, 2), true, 1, 2, 5},
      {"PS press", ps.get(), ps.get(),
       WithXor({0xAA, 0, 0x51, 0x3F, 0x3F, 0x01, 0x02, 0}), true, 66, 4095, 0},
      {"PS: second head, same kind", ps.get(), ps.get(), Ps(0xEE, 0x51, 10, 20),
       true, 10, 20, 0},
      {"PS release", ps.get(), ps.get(), Ps(0xAA, 0x61, 10, 20), true, 10, 20,
       2},
      {"PS tool size", ps.get(), ps.get(), Ps(0xAA, 0x50, 0, 0), true, 0, 0, 6},
      {"PS: timed press is a key code", ps.get(), ps.get(),
       Ps(0xAA, 0x62, 1, 1), true, 1, 1, 10},
      {"PS: head EF", ps.get(), ps.get(),
       WithXor({0xEF, 0, 0x51, 0, 0, 0, 0, 0}), false, 0, 0, 0},
      {"PSD first pen press", psd.get(), psd.get(),
       WithXor({0xAA, 0, 0x51, 0x3F, 0x3F, 0x01, 0x02, 0}), true, 66, 4095, 0},
      {"PSD second pen press", psd.get(), psd.get(), Ps(0xEE, 0x51, 7, 8), true,
       7, 8, 1},
      {"PSD releases", psd.get(), psd.get(), Ps(0xEE, 0x61, 7, 8), true, 7, 8,
       3},
      {"PSD first pen size", psd.get(), psd.get(), Ps(0xAA, 0x50, 0, 0), true,
       0, 0, 6},
      {"PSD second pen size", psd.get(), psd.get(), Ps(0xEE, 0x50, 0, 0), true,
       0, 0, 7},
      {"PSD timed press", psd.get(), psd.get(), Ps(0xAA, 0x62, 1, 2), true, 1,
       2, 8},
      {"PSD second pen timed press", psd.get(), psd.get(), Ps(0xEE, 0x62, 1, 2),
       true, 1, 2, 9},
      {"PSD key code", psd.get(), psd.get(), Ps(0xEE, 0xB9, 1, 2), true, 1, 2,
       10},
      {"UI press, x = y", ui.get(), ui.get(), Ui(1000, 0, 0x60), true, 707.1068,
       707.1068, 0},
      {"UI release on the diagonal", ui.get(), ui.get(), Ui(1000, 1000, 0x61),
       true, 0, 1414.2136, 2},
      {"UI front key", ui.get(), ui.get(), Ui(0, 0, 0x69), true, 0, 0, 4},
      {"UI back key", ui.get(), ui.get(), Ui(0, 0, 0x65), true, 0, 0, 5},
      {"UI other event", ui.get(), ui.get(), Ui(0, 0, 0x70), true, 0, 0, 10},
      {"UI: byte 5 A0", ui.get(), ui.get(), Ui(1000, 0, 0x60, 100, 3, 0xA0),
       false, 0, 0, 0},
      {"UI: report kind 4", ui.get(), ui.get(), Ui(1000, 0, 0x60, 100, 4),
       false, 0, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    row.probe->SetReport(row.report);
    ASSERT_EQ(row.board->CheckData(), row.passes);
    if (!row.passes)
      continue;
    ASSERT_TRUE(row.board->ParseData());
    EXPECT_NEAR(row.board->GetBoardX(), row.x, 0.01);
    EXPECT_NEAR(row.board->GetBoardY(), row.y, 0.01);
    EXPECT_EQ(row.board->GetDataType(), row.type);
  }
}

// The plausibility filter keeps far reports only with good quality and a
// small jump from the previous report's Y.
TEST_F(SinglePointTest, UiFilterAcceptsOrDropsMoves) {
  auto ui = Detached<CKestoBoardWorkUI>();
  struct Row {
    const char *what;
    bool speedFirst;
    double previousY;
    int x, y, quality;
    bool accepted;
  } rows[] = {
      {"near: any quality and jump", false, 0, 1000, 5000, 0, true},
      {"2047 is near", false, 0, 2047, 5000, 0, true},
      {"far, poor quality", false, 100, 3000, 100, 20, false},
      {"far, fair quality, small jump", false, 100, 3000, 500, 50, true},
      {"far, fair quality, jump 600", false, 100, 3000, 700, 50, false},
      {"far, good quality, jump 600", false, 100, 3000, 700, 90, true},
      {"far, good quality, jump 1000", false, 0, 3000, 1000, 90, false},
      {"jump downwards counts too", false, 700, 3000, 100, 50, false},
      {"speed first, 2100", true, 0, 2100, 9000, 0, true},
      {"speed first, 2200 is filtered", true, 0, 2200, 9000, 0, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(ui->OnCommand(SET_SPEED, row.speedFirst ? 1 : 0));
    CKestoBoardWorkUI::ResetPreviousY(row.previousY);
    ui->SetReport(Ui(row.x, row.y, 0x60, row.quality));
    ASSERT_TRUE(ui->CheckData());
    EXPECT_EQ(ui->ParseData(), row.accepted);
    // The raw point is kept, and it is the next report's previous Y.
    EXPECT_EQ(ui->GetRawY(), row.y);
  }
  // A rejected report still becomes the previous one: the same far report
  // again is a jump of 0.
  CKestoBoardWorkUI::ResetPreviousY(0);
  ui->OnCommand(SET_SPEED, 0);
  ui->SetReport(Ui(3000, 2000, 0x60, 40));
  EXPECT_FALSE(ui->ParseData());
  EXPECT_TRUE(ui->ParseData());

  // SET_SPEED with another value changes nothing and still answers true.
  EXPECT_TRUE(ui->OnCommand(SET_SPEED, 1));
  EXPECT_TRUE(ui->OnCommand(SET_SPEED, 2));
  EXPECT_TRUE(ui->IsSpeedFirst());
}

// --- Settings ----------------------------------------------------------------

// ETPANSET gives the tray keys' commands on the ETPD and UI boards; values
// out of the table (or an unknown Is_Default) keep the previous commands.
TEST_F(SinglePointTest, PanelSetChoosesTrayCommandsByLookup) {
  auto etpd = Detached<CKestoBoardWorkETPD>();
  auto ui = Detached<CKestoBoardWorkUI>();
  struct Row {
    const char *etpanset; // attributes; null: no element
    const char *front, *back;
  } rows[] = {
      {"Is_Default=\"1\"", "elfc", "elbc"},
      {"Is_Default=\"0\" FRONT=\"6\" BACK=\"11\"", "elfc", "elbc"},
      {"Is_Default=\"0\" FRONT=\"-1\" BACK=\"2\"", "elfc", "elbc"},
      {"Is_Default=\"0\" FRONT=\"200\" BACK=\"2\"", "elfc", "elbc"},
      {"Is_Default=\"2\" FRONT=\"4\" BACK=\"6\"", "elfc", "elbc"},
      {"FRONT=\"4\" BACK=\"6\"", "elfc", "elbc"}, // no Is_Default
      {"Is_Default=\"0\" FRONT=\"4\" BACK=\"6\"", "moue", "earh"},
      {"Is_Default=\"0\" FRONT=\"10\" BACK=\"0\"", "pend", "anew"},
      {nullptr, "anew", "anew"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.etpanset ? row.etpanset : "no ETPANSET");
    WriteConfig(row.etpanset
                    ? std::string("    <ETPANSET ") + row.etpanset + " />\n"
                    : std::string());
    for (CKestoBoardWorkSingle *board :
         {static_cast<CKestoBoardWorkSingle *>(etpd.get()),
          static_cast<CKestoBoardWorkSingle *>(ui.get())}) {
      SCOPED_TRACE(board->GetWorkType().ToStdString());
      EXPECT_TRUE(board->OnCommand(PEN_SET, 0));
      EXPECT_EQ(board->GetFrontCommand(), row.front);
      EXPECT_EQ(board->GetBackCommand(), row.back);
    }
    // The side-key process acts with the same commands.
    EXPECT_EQ(etpd->Sidekey()->GetFrontCmd(), row.front);
    EXPECT_EQ(etpd->Sidekey()->GetBackCmd(), row.back);
  }
}

TEST_F(SinglePointTest, DriverSetGivesToolThresholds) {
  auto ps = Detached<CKestoBoardWorkPS>();
  int eraser = -1, mouse = -1, gesture = -1;
  ps->GetToolLimits(eraser, mouse, gesture);
  EXPECT_EQ(eraser, 10);
  EXPECT_EQ(mouse, 50);
  EXPECT_EQ(gesture, 1);

  // Without the element all three are 0.
  WriteConfig("");
  std::string text = TempDir::read(dir.file("Config/config.xml"));
  for (std::string::size_type at;
       (at = text.find("<DriverSet")) != std::string::npos;)
    text.erase(at, text.find("/>", at) + 2 - at);
  dir.write("Config/config.xml", text);
  EXPECT_TRUE(ps->OnCommand(DRIVER_SET, 0));
  ps->GetToolLimits(eraser, mouse, gesture);
  EXPECT_EQ(eraser, 0);
  EXPECT_EQ(mouse, 0);
  EXPECT_EQ(gesture, 0);

  // Size-report mode: only 0 and 1.
  EXPECT_TRUE(ps->OnCommand(SIZE_REPORT, 1));
  EXPECT_TRUE(ps->IsSizeReport());
  EXPECT_FALSE(ps->OnCommand(SIZE_REPORT, 2));
  EXPECT_TRUE(ps->IsSizeReport());
  EXPECT_TRUE(ps->OnCommand(SIZE_REPORT, 0));
  EXPECT_FALSE(ps->IsSizeReport());
}

// --- Boards on the loop ------------------------------------------------------

const XPointerEvent kPress1 = XPointerEvent::Press(1);
const XPointerEvent kRelease1 = XPointerEvent::Release(1);

long CountOf(const std::vector<XPointerEvent> &events,
             const XPointerEvent &event) {
  return std::count(events.begin(), events.end(), event);
}

TEST_F(SinglePointTest, PsdPressesAtTheTargetAndTheTimerReleases) {
  const int64_t first = Expected(kPSD, 400, 400);
  const int64_t last = Expected(kPSD, 3600, 3600);
  // A plain press and release at the first calibration point.
  script->Report(Ps(0xAA, 0x51, 400, 400));
  script->Report(Ps(0xAA, 0x61, 400, 400));
  script->Hold(); // 1
  // A timed press at the last one; its pen-up report is left to the timer.
  script->Report(Ps(0xAA, 0x62, 3600, 3600));
  script->Report(Ps(0xAA, 0x61, 3600, 3600));
  script->Hold(); // 2
  // A timed press that a plain press takes over: no timer release.
  script->Report(Ps(0xAA, 0x62, 400, 400));
  script->Report(Ps(0xAA, 0x51, 400, 400));
  script->Hold(); // 3
  script->Report(Ps(0xEE, 0x61, 400, 400));
  script->Hold(); // 4

  Attach<CKestoBoardWorkPSD>(4);
  ASSERT_TRUE(script->WaitHeld(1));
  EXPECT_THAT(PointerEvents(3),
              ElementsAre(MotionTo(first), kPress1, kRelease1));

  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  // Released on the main thread when the release timer expires: a release,
  // then a plain move.
  ASSERT_TRUE(WxTestApp::PumpUntil(
      [&] { return CountOf(pointer.Events(), kRelease1) > 0; }));
  EXPECT_THAT(PointerEvents(4),
              ElementsAre(MotionTo(last), kPress1, kRelease1, MotionTo(last)));

  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  WxTestApp::PumpFor(400); // the timer started by the timed press expires
  EXPECT_EQ(CountOf(PointerEvents(), kRelease1), 0);
  script->Release();
  ASSERT_TRUE(script->WaitHeld(4));
  ASSERT_TRUE(pointer.WaitForEvent(kRelease1));
  EXPECT_EQ(CountOf(PointerEvents(), kRelease1), 1);
}

// The release timer fires on the main thread while the loop goes on with
// the board's reports: one lock keeps them apart (run under
// ThreadSanitizer).
TEST_F(SinglePointTest, PsdTimerReleasesWhileTheLoopRuns) {
  // 60 timed presses moving along, then 240 reports that fail the check:
  // the timer expires while the loop reads and drops them.
  script->Generate([](int i) {
    const int step = i % 300;
    Bytes r = Ps(0xAA, 0x62, 400 + step * 20, 400 + step * 10);
    if (step >= 60)
      r[7] ^= 0xFF;
    return r;
  });
  Attach<CKestoBoardWorkPSD>(4);
  ASSERT_TRUE(WxTestApp::PumpUntil(
      [&] { return CountOf(pointer.Events(), kRelease1) >= 3; }, 30000));
  const auto events = PointerEvents();
  // Every press was released once, and each release is followed by the
  // move of the timer's release.
  const long presses = CountOf(events, kPress1);
  const long releases = CountOf(events, kRelease1);
  EXPECT_TRUE(presses == releases || presses == releases + 1)
      << presses << " presses, " << releases << " releases";
  for (std::size_t i = 0; i + 1 < events.size(); ++i)
    if (events[i] == kRelease1) {
      EXPECT_EQ(events[i + 1].type, XPointerEvent::kMotion);
    }
}

// The 9th failed read in a row reports the board lost, once; the next good
// report brings it back. Failed reads are never retried at once.
TEST_F(SinglePointTest, PsdLostAndFoundWithoutSpinning) {
  script->Results(-1, 8);
  script->Hold(); // 1: before the 9th failure
  script->Results(0, 1);
  script->Hold(); // 2
  script->Report(Ps(0xAA, 0x51, 400, 400));
  script->Hold(); // 3

  Attach<CKestoBoardWorkPSD>(4);
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@Connect@StyleDVT", "#KB@IsStart"));
  TheApp().Link().SetSoftStarted(true);
  ASSERT_TRUE(script->WaitHeld(1));
  // Woken from the 4th failure on (no wake at the start).
  EXPECT_EQ(script->Events(), "fff"
                              "fWfWfWfWfW"
                              "H");
  EXPECT_THAT(Datagrams(), IsEmpty());

  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@DisConnect@StyleDVT"));
  EXPECT_FALSE(TheApp().Link().IsSoftStarted());

  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  EXPECT_THAT(script->Events(), testing::EndsWith("H"
                                                  "fW"
                                                  "H"
                                                  "r"
                                                  "H"));
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@Connect@StyleDVT", "#KB@IsStart"));
  EXPECT_EQ(CountOf(PointerEvents(2), kPress1), 1);

  // Unplugged: every read fails at once. Lost once more, then retried at
  // the read time-out's pace.
  script->FailAtOnce(true);
  script->Release();
  EXPECT_THAT(Datagrams(300), ElementsAre("#KB@DisConnect@StyleDVT"));
  const int start = script->Reads();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int perSecond = script->Reads() - start;
  RecordProperty("psd_reads_per_second_unplugged", perSecond);
  EXPECT_LE(perSecond, 5);
  EXPECT_THAT(Datagrams(), IsEmpty());
}

// Unplugged, the UI board's reads fail at once: its own read pauses, so the
// thread sleeps instead of spinning and a Delete still ends it.
TEST_F(SinglePointTest, UiUnpluggedSleepsAndEndsOnDelete) {
  script->Report(Ui(1000, 0, 0x60));
  script->FailAtOnce(true);
  Attach<CKestoBoardWorkUI>(16, false, true);
  ASSERT_TRUE(WaitFor([&] { return script->Reads() > 12; }));
  const int start = script->Reads();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int perSecond = script->Reads() - start;
  RecordProperty("ui_reads_per_second_unplugged", perSecond);
  EXPECT_LE(perSecond, 5);

  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.DestroyWorkThread());
  EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
  RecordProperty(
      "ui_delete_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count()));
}

// In split mode the board is told so, the second pen streams touch records
// to the software's server and leaves the pointer alone, the first pen
// keeps the pointer; leaving it tells the board and closes the stream.
TEST_F(SinglePointTest, PsdSplitModeStreamsTheSecondPen) {
  TcpListener server;
  ASSERT_TRUE(server.Listening());
  script->Hold(); // 1
  script->Report(Ps(0xEE, 0x51, 400, 400));
  script->Report(Ps(0xEE, 0x51, 400, 400));
  script->Report(Ps(0xEE, 0x61, 400, 400));
  script->Hold(); // 2
  script->Report(Ps(0xAA, 0x51, 3600, 3600));
  script->Hold(); // 3
  Attach<CKestoBoardWorkPSD>(4);
  ASSERT_TRUE(script->WaitHeld(1));

  UdpPeer sender;
  ASSERT_TRUE(
      sender.SendTo(CKestoBoardIPCSock::kListenPort,
                    "#KB@StartDualSplit@" + std::to_string(server.Port())));
  ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }));
  EXPECT_THAT(script->Writes(),
              ElementsAre(Bytes(std::begin(CKestoBoardWorkSingle::kEnterSplit),
                                std::end(CKestoBoardWorkSingle::kEnterSplit))));

  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  const int64_t first = Expected(kPSD, 400, 400);
  std::string bytes;
  ASSERT_TRUE(server.Read(bytes, 20, 3000));
  int32_t record[5];
  std::memcpy(record, bytes.data(), sizeof record);
  EXPECT_EQ(record[3], ScreenPointX(first));
  EXPECT_EQ(record[4], ScreenPointY(first));
  EXPECT_THAT(PointerEvents(), IsEmpty());

  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  EXPECT_THAT(PointerEvents(2),
              ElementsAre(MotionTo(Expected(kPSD, 3600, 3600)), kPress1));

  ASSERT_TRUE(
      sender.SendTo(CKestoBoardIPCSock::kListenPort, "#KB@ShutDownDual"));
  ASSERT_TRUE(
      WxTestApp::PumpUntil([&] { return script->Writes().size() == 2; }));
  EXPECT_EQ(script->Writes()[1],
            Bytes(std::begin(CKestoBoardWorkSingle::kLeaveSplit),
                  std::end(CKestoBoardWorkSingle::kLeaveSplit)));
  // The rest of the stream, then its end.
  while (server.Read(bytes, 20, 1000)) {
  }
  EXPECT_TRUE(server.PeerClosed(3000));
}

TEST_F(SinglePointTest, DualCommandsRefusePortsOutsideTheTcpRange) {
  auto psd = Detached<CKestoBoardWorkPSD>();
  for (int port : {0, -1, 65536, 70000}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(psd->OnCommand(START_DUAL_SPLIT, port));
    EXPECT_FALSE(psd->IsDualSplit());
  }
  // The PSD board has no full two-user mode; it keeps the split line.
  EXPECT_FALSE(psd->OnCommand(START_DUAL, 4000));
  EXPECT_TRUE(psd->OnCommand(WORK_RECT, 960));
  EXPECT_EQ(psd->GetSplitLine(), 960);
  auto etpd = Detached<CKestoBoardWorkETPD>();
  EXPECT_FALSE(etpd->OnCommand(START_DUAL, 65536));
  EXPECT_FALSE(etpd->IsDualFull());
  EXPECT_FALSE(etpd->OnCommand(WORK_RECT, 960));
}

// The second pen of the ETPD board works the pointer like the first pen
// while no two-user mode is on; the ET board's pen-up report moves the
// pointer to its own position after the release.
TEST_F(SinglePointTest, EtpdSecondPenAndEtReleaseMovePointer) {
  script->Report(Etpd(0xAA, 0x81, 2000, 2000));
  script->Report(Etpd(0xAA, 0x83, 2000, 2000));
  script->Hold();
  Attach<CKestoBoardWorkETPD>(1);
  ASSERT_TRUE(script->WaitHeld(1));
  EXPECT_THAT(
      PointerEvents(3),
      ElementsAre(MotionTo(Expected(kETPD, 2000, 2000)), kPress1, kRelease1));
  script->Stop();
  app.DestroyWorkThread();

  script = std::make_shared<DeviceScript>();
  script->Report(Et(0x51, 2000, 2000));
  script->Report(Et(0x61, 3000, 2500));
  script->Hold();
  Attach<CKestoBoardWorkET>(0);
  ASSERT_TRUE(script->WaitHeld(1));
  EXPECT_THAT(PointerEvents(4),
              ElementsAre(MotionTo(Expected(kETPD, 2000, 2000)), kPress1,
                          kRelease1, MotionTo(Expected(kETPD, 3000, 2500))));
}

// Key codes of the board frame are looked up in the board's own map: a code
// it does not know does nothing.
TEST_F(SinglePointTest, KeyCodesAreLookedUpPerBoard) {
  struct Row {
    const char *what;
    std::function<void()> attach;
    Bytes report;
    const char *sent; // null: nothing
  } rows[] = {
      {"ETPD front row 0xFB", [&] { Attach<CKestoBoardWorkETPD>(1, true); },
       Etpd(0xEE, 0xFB, 100, 100), "save"},
      {"ETPD back row 0xDC", [&] { Attach<CKestoBoardWorkETPD>(1, true); },
       Etpd(0xAA, 0xDC, 100, 100), "prev"},
      {"ETPD 0xFB, board without pen data",
       [&] { Attach<CKestoBoardWorkETPD>(1, false); },
       Etpd(0xEE, 0xFB, 100, 100), nullptr},
      {"ETPD unknown 0xE0", [&] { Attach<CKestoBoardWorkETPD>(1, true); },
       Etpd(0xEE, 0xE0, 100, 100), nullptr},
      {"ET 0xFD", [&] { Attach<CKestoBoardWorkET>(0, true); },
       Et(0xFD, 100, 100), "next"},
      {"PS 0xA9", [&] { Attach<CKestoBoardWorkPS>(2, true); },
       Ps(0xAA, 0xA9, 1, 1), "anew"},
      {"PS 0xB9: the second pen's code",
       [&] { Attach<CKestoBoardWorkPS>(2, true); }, Ps(0xAA, 0xB9, 1, 1),
       nullptr},
      {"PSD 0xB9", [&] { Attach<CKestoBoardWorkPSD>(4, true); },
       Ps(0xEE, 0xB9, 1, 1), "anew"},
      {"UI other event", [&] { Attach<CKestoBoardWorkUI>(16, true, true); },
       Ui(1000, 0, 0xFB), nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    script = std::make_shared<DeviceScript>();
    script->Report(row.report);
    script->Hold();
    row.attach();
    ASSERT_TRUE(script->WaitHeld(1));
    // The key acts at the side-key timer.
    std::vector<std::string> texts;
    for (const std::string &d : Datagrams(800))
      if (d.compare(0, 4, "#KB@") != 0)
        texts.push_back(d);
    if (row.sent)
      EXPECT_THAT(texts, ElementsAre(row.sent));
    else
      EXPECT_THAT(texts, IsEmpty());
    script->Stop();
    app.DestroyWorkThread();
  }
}

// The pen tray's front key: without the software a click at once; with it,
// "bard" first, and the click only when the software did not answer that
// the pen is inside its board frame.
TEST_F(SinglePointTest, FrontKeyClicksUnlessTheSoftwareTakesIt) {
  struct Row {
    const char *what;
    bool ui;
    bool softStarted;
    bool answer; // the software answers "InBoardFrm"
    bool click;
  } rows[] = {
      {"ETPD, no software", false, false, false, true},
      {"ETPD, software outside its frame", false, true, false, true},
      {"ETPD, software inside its frame", false, true, true, false},
      {"UI, no software", true, false, false, true},
      {"UI, software inside its frame", true, true, true, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Long enough for the answer to come back on a loaded machine.
    CKestoBoardWorkSingle::SetBardWait(row.answer ? 1500 : 20);
    script = std::make_shared<DeviceScript>();
    script->Hold(); // 1
    script->Report(row.ui ? Ui(1000, 0, 0x69) : Etpd(0xEE, 0x85, 8000, 8000));
    // Once per press: a second key report before the pen-up does nothing.
    script->Report(row.ui ? Ui(1000, 0, 0x69) : Etpd(0xEE, 0x85, 8000, 8000));
    script->Hold();
    if (row.ui)
      Attach<CKestoBoardWorkUI>(16, false, true);
    else
      Attach<CKestoBoardWorkETPD>(1);
    ASSERT_TRUE(script->WaitHeld(1));
    Datagrams(100);
    TheApp().Link().SetSoftStarted(row.softStarted);
    script->Release();
    std::vector<std::string> texts;
    bool answered = false;
    ASSERT_TRUE(WxTestApp::PumpUntil(
        [&] {
          std::string one;
          while (software.Receive(one, 0)) {
            texts.push_back(one);
            if (one == "bard" && row.answer && !answered) {
              answered = software.SendTo(CKestoBoardIPCSock::kListenPort,
                                         "#KB@InBoardFrm");
            }
          }
          const std::string events = script->Events();
          return std::count(events.begin(), events.end(), 'H') == 2;
        },
        10000));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "bard"),
              row.softStarted ? 1 : 0);
    if (row.ui) { // the UI board sends its own front name (FRONT 1)
      EXPECT_THAT(texts, Contains("save"));
    }
    const auto events = PointerEvents(row.click ? (row.ui ? 3 : 2) : 0);
    EXPECT_EQ(CountOf(events, kPress1), row.click ? 1 : 0);
    EXPECT_EQ(CountOf(events, kRelease1), row.click ? 1 : 0);
    script->Stop();
    app.DestroyWorkThread();
    TheApp().Link().SetSoftStarted(false);
  }
}

// The tool size tells pen, mouse and eraser apart (PS: byte 4; PSD: bytes
// 4 and 5); in size-report mode no tool name is sent.
TEST_F(SinglePointTest, ToolSizeChoosesPenMouseOrEraser) {
  struct Row {
    const char *what;
    bool psd;
    int size;
    const char *sent; // null: nothing
  } rows[] = {
      {"PS 60", false, 60, "pend"}, {"PS 30", false, 30, "moue"},
      {"PS 10", false, 10, "earh"}, {"PSD 300 (01 2C)", true, 300, "pend"},
      {"PSD 50", true, 50, "moue"}, {"PSD 0", true, 0, "earh"},
  };
  TheApp().Link().SetSoftStarted(
      true); // the PSD eraser does not wait for the software
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    script = std::make_shared<DeviceScript>();
    Bytes report = Ps(0xAA, 0x50, 0, 0);
    if (row.psd) {
      report[4] = static_cast<unsigned char>(row.size >> 8);
      report[5] = static_cast<unsigned char>(row.size & 0xFF);
    } else {
      report[4] = static_cast<unsigned char>(row.size);
    }
    script->Report(WithXor(report));
    script->Hold();
    if (row.psd)
      Attach<CKestoBoardWorkPSD>(4);
    else
      Attach<CKestoBoardWorkPS>(2);
    ASSERT_TRUE(script->WaitHeld(1));
    std::vector<std::string> texts;
    for (const std::string &d : Datagrams())
      if (d.compare(0, 4, "#KB@") != 0)
        texts.push_back(d);
    EXPECT_THAT(texts, ElementsAre(row.sent));
    script->Stop();
    app.DestroyWorkThread();
  }

  // Size-report mode: the size goes to the IPC advise, no tool name.
  script = std::make_shared<DeviceScript>();
  script->Hold();
  script->Report(Ps(0xAA, 0x50, 0, 0));
  script->Hold();
  Attach<CKestoBoardWorkPS>(2);
  ASSERT_TRUE(script->WaitHeld(1));
  ASSERT_TRUE(app.GetWork()->OnCommand(SIZE_REPORT, 1));
  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  for (const std::string &d : Datagrams())
    EXPECT_EQ(d.compare(0, 4, "#KB@"), 0) << d;
}

// An orientation takes the pen's samples instead of the pointer; after the
// last point the pointer is shown there, the pen still held is not taken
// as a touch, and the board goes back to normal.
TEST_F(SinglePointTest, OrientationEndDropsThePenStillHeld) {
  // 8 settling samples, 3 averaged, the 12th takes the point.
  script->Hold(); // 1
  for (int i = 0; i < 12; ++i)
    script->Report(Ps(0xAA, 0x51, 1000, 1000));
  for (int i = 0; i < 3; ++i)
    script->Report(Ps(0xAA, 0x51, 1500, 1500)); // still held: dropped
  script->Report(Ps(0xAA, 0x61, 1500, 1500));   // lifted: ends the wait
  script->Hold();                               // 2
  script->Report(Ps(0xAA, 0x51, 3600, 3600));
  script->Hold(); // 3
  Attach<CKestoBoardWorkPS>(2);
  ASSERT_TRUE(script->WaitHeld(1));
  CKestoBoardWorkBase *work = app.GetWork();
  ASSERT_TRUE(work->OnCommand(ORIENT_START, 1));
  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  EXPECT_EQ(work->GetOrientMode(), 0);
  const auto events = PointerEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, XPointerEvent::kMotion);

  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  EXPECT_EQ(CountOf(PointerEvents(2), kPress1), 1);
}

// In split mode the second strip of side keys belongs to the second pen:
// a key pressed by it fires once per press, and the touch does not reach
// the pointer.
TEST_F(SinglePointTest, PsdSplitModeSideKeyFiresOncePerPress) {
  {
    CConfigXML config;
    ASSERT_TRUE(config.Open(dir.file("Config/config.xml").c_str()));
    ASSERT_TRUE(config.SetInt(kPSD, "Flag", "Enable_Soft_Sidekey", 1));
    double keys[CSidekeyProcess::kKeyCount][2];
    for (int i = 0; i < CSidekeyProcess::kKeyCount; ++i) {
      keys[i][0] = i < 18 ? 100 : 3900;
      keys[i][1] = 200 + (i % 18) * 200;
    }
    ASSERT_TRUE(config.SetPoints(kPSD, "HOTKEY", "key",
                                 CSidekeyProcess::kKeyCount, keys));
    ASSERT_TRUE(config.Save());
  }
  TcpListener server;
  script->Hold(); // 1
  for (int press = 0; press < 2; ++press) {
    // Key 20 (second strip, third key), three reports, then pen up.
    for (int i = 0; i < 3; ++i)
      script->Report(Ps(0xEE, 0x51, 3900, 600));
    script->Report(Ps(0xEE, 0x61, 3900, 600));
    script->Hold(); // 2, 3
  }
  Attach<CKestoBoardWorkPSD>(4);
  ASSERT_TRUE(script->WaitHeld(1));
  Datagrams(100);
  ASSERT_TRUE(app.GetWork()->OnCommand(START_DUAL_SPLIT, server.Port()));
  ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }));

  for (int held = 2; held <= 3; ++held) {
    SCOPED_TRACE(held == 2 ? "first press" : "second press");
    StdoutCapture out;
    script->Release();
    ASSERT_TRUE(script->WaitHeld(held));
    // The key acts at the side-key timer: one text for the press.
    EXPECT_EQ(Datagrams(800).size(), 1u);
    const std::string text = out.Text();
    std::size_t presses = 0;
    for (auto at = text.find(">>>StartSoftKey:"); at != std::string::npos;
         at = text.find(">>>StartSoftKey:", at + 1))
      ++presses;
    EXPECT_EQ(presses, 1u) << text;
    EXPECT_THAT(PointerEvents(), IsEmpty());
  }
}

// The ETPD board's two pens and the side keys: in the full two-user mode
// each pen has its own strip and the second pen's touches go to the
// software; otherwise the second pen presses keys as the first user.
TEST_F(SinglePointTest, EtpdSideKeyStripsPerPenInFullMode) {
  {
    CConfigXML config;
    ASSERT_TRUE(config.Open(dir.file("Config/config.xml").c_str()));
    ASSERT_TRUE(config.SetInt(kETPD, "Flag", "Enable_Soft_Sidekey", 1));
    double keys[CSidekeyProcess::kKeyCount][2];
    for (int i = 0; i < CSidekeyProcess::kKeyCount; ++i) {
      keys[i][0] = i < 18 ? 1000 : 15000;
      keys[i][1] = 1000 + (i % 18) * 700;
    }
    ASSERT_TRUE(config.SetPoints(kETPD, "HOTKEY", "key",
                                 CSidekeyProcess::kKeyCount, keys));
    ASSERT_TRUE(config.Save());
  }
  const int strip1 = 1000, strip2 = 15000, keyY = 2400; // keys 2 and 20
  struct Row {
    const char *what;
    bool full;
    unsigned char head; // 0xEE first pen, 0xAA second pen
    int x;
    int keyPresses;
  } rows[] = {
      {"one user: second pen on the second strip", false, 0xAA, strip2, 1},
      {"full: second pen on the second strip", true, 0xAA, strip2, 1},
      {"full: second pen on the first strip", true, 0xAA, strip1, 0},
      {"full: first pen on the first strip", true, 0xEE, strip1, 1},
      {"full: first pen on the second strip", true, 0xEE, strip2, 0},
  };
  TcpListener server;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    script = std::make_shared<DeviceScript>();
    script->Hold(); // 1
    for (int i = 0; i < 3; ++i)
      script->Report(Etpd(row.head, 0x81, row.x, keyY));
    script->Report(Etpd(row.head, 0x83, row.x, keyY));
    script->Hold(); // 2
    Attach<CKestoBoardWorkETPD>(1);
    ASSERT_TRUE(script->WaitHeld(1));
    if (row.full) {
      ASSERT_TRUE(app.GetWork()->OnCommand(START_DUAL, server.Port()));
      ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }));
    }
    StdoutCapture out;
    script->Release();
    ASSERT_TRUE(script->WaitHeld(2));
    const std::string text = out.Text();
    int presses = 0;
    for (auto at = text.find(">>>StartSoftKey:"); at != std::string::npos;
         at = text.find(">>>StartSoftKey:", at + 1))
      ++presses;
    EXPECT_EQ(presses, row.keyPresses) << text;
    // A key hit keeps the touch away from the pointer.
    EXPECT_THAT(PointerEvents(), IsEmpty());
    script->Stop();
    app.DestroyWorkThread();
  }
}

} // namespace
