// The multi-touch frames (the IR family, types 10 to 15 and 27, and the DVT
// HID family, types 21 to 23): their records and report decoding as tables,
// frames over several reports, the split-screen decision, and the boards
// inside the real application on a scripted device, with the pointer watched
// on the private X server, the whiteboard software played by a UDP peer and
// the second user's touch server by a TCP listener.
#include "DaemonTestApp.h"
#include "Linux/CMouseCtrlLinux.h"
#include "PointerMarker.h"
#include "ReceiveUntilQuiet.h"
#include "ScriptedBoard.h"
#include "ScriptedDevice.h"
#include "WxTestApp.h"
#include "XPointerRecorder.h"
#include "boards/CKestoBoardWorkDVTH.h"
#include "boards/CKestoBoardWorkDVTQ.h"
#include "boards/CKestoBoardWorkDVTQYX.h"
#include "boards/CKestoBoardWorkIRHKC.h"
#include "boards/CKestoBoardWorkIRQ.h"
#include "boards/CKestoBoardWorkIRQ16.h"
#include "boards/CKestoBoardWorkIRQH.h"
#include "boards/CKestoBoardWorkIRQT.h"
#include "boards/CKestoBoardWorkIRX.h"
#include "boards/DualSplit.h"
#include "boards/WorkThreadFactory.h"
#include "link/CKestoBoardIPCSock.h"
#include "support/TcpListener.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "touch/CConversionBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Bytes = DeviceScript::Bytes;

const char kIRQ[] = "KestoBoardWorkIRQ";
const char kIRX[] = "KestoBoardWorkIRX";
const char kIRHKC[] = "KestoBoardWorkIRHKC";
const char kDVT[] = "KestoBoardWorkDVT";
const char kDVTQ[] = "KestoBoardWorkDVTQ";

// --- Reports ----------------------------------------------------------------

struct Touch {
  int status, id, x, y, width, height;
};

void Put16(Bytes &r, int at, int value) {
  r[at] = static_cast<unsigned char>(value & 0xFF);
  r[at + 1] = static_cast<unsigned char>(value >> 8 & 0xFF);
}

// A report: its number, the touch blocks from byte 1 on, and a count byte.
Bytes Report(unsigned char number, const std::vector<Touch> &blocks,
             int countByte = -1, int count = 0, int length = 64) {
  Bytes r(length, 0);
  r[0] = number;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const int at = 1 + 10 * static_cast<int>(i);
    if (at + 10 > length)
      break;
    r[at] = static_cast<unsigned char>(blocks[i].status);
    r[at + 1] = static_cast<unsigned char>(blocks[i].id);
    Put16(r, at + 2, blocks[i].x);
    Put16(r, at + 4, blocks[i].y);
    Put16(r, at + 6, blocks[i].width);
    Put16(r, at + 8, blocks[i].height);
  }
  if (countByte >= 0)
    r[countByte] = static_cast<unsigned char>(count);
  return r;
}

// n touching blocks spread over the board, status 'status'.
std::vector<Touch> Spread(int n, int status = 7, int row = 0) {
  std::vector<Touch> blocks;
  for (int i = 0; i < n; ++i)
    blocks.push_back({status, i + 1, 2000 + 1000 * (i % 7),
                      2000 + 800 * ((i / 7) % 8) + row, 10, 10});
  return blocks;
}

// --- Boards ------------------------------------------------------------------

// A multi-touch board on a script; a test also feeds it reports, each
// processed as the loop processes one it has read.
class Probe : public BoardProbe<CKestoBoardWorkMulti> {
public:
  // One report through the loop's processing (without the read).
  virtual void Feed(const Bytes &bytes) = 0;
};

template <class Board> class OnScript : public ScriptedBoard<Board, Probe> {
public:
  using ScriptedBoard<Board, Probe>::ScriptedBoard;

  // The report and its length, as the loop's read leaves them.
  void SetReport(const Bytes &bytes) override {
    std::lock_guard<std::recursive_mutex> hold(this->m_handlerLock);
    ScriptedBoard<Board, Probe>::SetReport(bytes);
    this->m_iReportLength = static_cast<int>(bytes.size());
  }
  void Feed(const Bytes &bytes) override {
    std::lock_guard<std::recursive_mutex> hold(this->m_handlerLock);
    SetReport(bytes);
    this->ProcessReport();
  }
};

// Side keys: strip 1 (keys 0 to 17) at board x 20000, strip 2 (18 to 35) at
// x 30000, 200 units apart from y 20000 on.
std::string HotKeys() {
  std::string keys = "    <HOTKEY";
  for (int i = 0; i < CSidekeyProcess::kKeyCount; ++i) {
    const int x = i < 18 ? 20000 : 30000;
    const int y = 20000 + 200 * (i % 18);
    keys += " key" + std::to_string(i) + "=\"(" + std::to_string(x) + "," +
            std::to_string(y) + ")\"";
  }
  return keys + " />\n";
}
const Touch kOnKey0 = {7, 1, 20000, 20000, 10, 10};

std::string Section(const char *type, int value1, int value2, int gesture) {
  return std::string("  <") + type +
         ">\n"
         "    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"1\" "
         "bKeyPen=\"0\" />\n"
         "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" LIMIT_COUNT=\"120\" "
         "LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\" />\n" +
         HotKeys() + "    <DriverSet VALUE1_T=\"" + std::to_string(value1) +
         "\" VALUE2_T=\"" + std::to_string(value2) + "\" GESTURE_T=\"" +
         std::to_string(gesture) +
         "\" />\n"
         "    <coordinate dotNum=\"4\" dot0=\"(1000,1000)\" "
         "dot1=\"(1000,9000)\" dot2=\"(9000,1000)\" dot3=\"(9000,9000)\" />\n"
         "  </" +
         type + ">\n";
}

class MultiTouchTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    std::string text = ConfigText(ipcPort);
    const std::string sections =
        Section(kIRQ, 31, 93, 1) + Section(kIRX, 31, 93, 0) +
        Section(kIRHKC, 31, 93, 0) + Section(kDVT, 31, 93, 0) +
        Section(kDVTQ, 3, 8, 1);
    text.insert(text.rfind("</BoardDriver>"), sections);
    dir.write("Config/config.xml", text);
    app.softwareLauncher = "/bin/true";
    ASSERT_TRUE(pointer.Open(WxTestApp::Display()));
    marker = std::make_unique<PointerMarker>(kIRQ);
  }
  void TearDown() override {
    script->Stop();
    app.DestroyWorkThread();
    EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
    marker.reset();
    DaemonFixture::TearDown();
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

  // The application's work thread is a Board on the script.
  template <class Board> void Attach(int type, bool refuse = false) {
    app.workFactory = [this, refuse](int) -> CKestoBoardWorkBase * {
      auto *board =
          new OnScript<Board>(new RawScriptedDevice(script, false, refuse));
      probe = board;
      return board;
    };
    ASSERT_TRUE(app.CreateWorkThread(type));
  }

  // A board attached to a device of its own, for calling it directly (no
  // thread runs).
  template <class Board> std::unique_ptr<OnScript<Board>> Detached() {
    auto board = std::make_unique<OnScript<Board>>(
        new RawScriptedDevice(std::make_shared<DeviceScript>()));
    EXPECT_TRUE(board->AttachDevice(nullptr));
    return board;
  }

  // Texts to the software (not the channel's own "#KB@" messages) until none
  // comes for quietMs.
  std::vector<std::string> Texts(int quietMs = 200) {
    return TextsUntilQuiet(software, quietMs);
  }

  // Everything the pointer did up to now (a marker motion is sent last).
  std::vector<XPointerEvent> PointerEvents() {
    // The board's own X connection and the marker's are two clients: let
    // the board's requests reach the server before the marker's.
    WxTestApp::PumpFor(50);
    return marker->TakeUpToMark(pointer);
  }

  std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
  Probe *probe = nullptr;
  UdpPeer software{CKestoBoardIPCSock::kSoftwarePort};
  XPointerRecorder pointer;
  std::unique_ptr<PointerMarker> marker;
};

const XPointerEvent kPress1 = XPointerEvent::Press(1);
const XPointerEvent kRelease1 = XPointerEvent::Release(1);

long CountOf(const std::vector<XPointerEvent> &events,
             const XPointerEvent &event) {
  return std::count(events.begin(), events.end(), event);
}

// --- Records and decoding
// ------------------------------------------------------

TEST(MultiTouchRecords, FactoryGivesEachTypeItsClassAndStartCommand) {
  struct Row {
    int type;
    const char *workType;
    Bytes start;
  } rows[] = {
      {10, kIRX, {0x06, 0x01, 0x01, 0x1F}},
      {11, kIRX, {0x06, 0x01, 0x01, 0x1F}},
      {12, kIRQ, {0x06, 0x01, 0x01, 0x1F}},
      {13, kIRQ, {0x07, 0x01, 0x01, 0x1F}},
      {14, kIRQ, {0x05, 0x0B, 0x01, 0x1F}},
      {15, kIRQ, {0x06, 0x01, 0x01, 0x1F}},
      {21, kDVT, {0x05, 0x01, 0x01, 0x1F}},
      {22, kDVTQ, {0x02, 0x01, 0x01}},
      {23, kDVTQ, {0x09, 0x53, 0x73, 0x01, 0xCC, 0x03, 0x00, 0x00, 0x00, 0x20}},
      {27, kIRHKC, {0x06, 0x01, 0x01, 0x1F}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.type);
    std::unique_ptr<CKestoBoardWorkBase> thread(CreateWorkThread(row.type));
    auto *board = dynamic_cast<CKestoBoardWorkMulti *>(thread.get());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetWorkType(), row.workType);
    Bytes expected = row.start;
    expected.resize(64, 0);
    EXPECT_EQ(board->StartCommand(), expected);
  }
}

TEST_F(MultiTouchTest, ReportNumbersAndBlocksDecode) {
  auto irq16 = Detached<CKestoBoardWorkIRQ16>();
  auto irx = Detached<CKestoBoardWorkIRX>();
  auto dvtq = Detached<CKestoBoardWorkDVTQ>();
  auto dvth = Detached<CKestoBoardWorkDVTH>();
  auto yx = Detached<CKestoBoardWorkDVTQYX>();
  struct Row {
    const char *what;
    Probe *probe;
    unsigned char number;
    bool passes;
  } rows[] = {
      {"IRQ16 takes any number", irq16.get(), 0x33, true},
      {"IRX 5", irx.get(), 5, true},
      {"IRX 6 is dropped", irx.get(), 6, false},
      {"IRX 0 is dropped", irx.get(), 0, false},
      {"DVTQ 1", dvtq.get(), 1, true},
      {"DVTQ 11", dvtq.get(), 11, false},
      {"DVTH 11", dvth.get(), 11, true},
      {"DVTH 1", dvth.get(), 1, false},
      {"DVTQYX 10", yx.get(), 10, true},
      {"DVTQYX 18", yx.get(), 18, true},
      {"DVTQYX 1", yx.get(), 1, false},
  };
  // Little-endian, unsigned 16-bit values.
  const Bytes blocks =
      Report(0, {{7, 3, 0x1234, 0xFFFF, 30, 40}, {0, 9, 0x00FF, 0x0100, 1, 2}});
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Bytes report = blocks;
    report[0] = row.number;
    row.probe->SetReport(report);
    CKestoBoardWorkMulti *board = row.probe->Board();
    ASSERT_EQ(board->CheckData(), row.passes);
    if (!row.passes)
      continue;
    ASSERT_TRUE(board->ParseData());
    EXPECT_EQ(board->TouchState(0), 7);
    EXPECT_EQ(board->TouchId(0), 3);
    EXPECT_EQ(board->TouchX(0), 0x1234);
    EXPECT_EQ(board->TouchY(0), 0xFFFF);
    EXPECT_EQ(board->TouchState(1), 0);
    EXPECT_EQ(board->TouchId(1), 9);
    EXPECT_EQ(board->TouchX(1), 0x00FF);
    EXPECT_EQ(board->TouchY(1), 0x0100);
  }
  // Six blocks fit the 64-byte report; a seventh would lie past its end.
  Bytes full(64, 0xAB);
  irq16->SetReport(full);
  EXPECT_EQ(irq16->Block(5).x, 0xABAB);
  EXPECT_EQ(irq16->Block(6).x, 0);
  EXPECT_EQ(irq16->Block(6).status, 0);

  // The IRHKC board's single-touch report of 7 bytes.
  auto hkc = Detached<CKestoBoardWorkIRHKC>();
  hkc->SetReport({4, 1, 0x34, 0x12, 0xEF, 0xBE, 0x99});
  ASSERT_TRUE(hkc->ParseData());
  EXPECT_EQ(hkc->TouchId(0), 4);
  EXPECT_EQ(hkc->TouchState(0), 1);
  EXPECT_EQ(hkc->TouchX(0), 0x1234);
  EXPECT_EQ(hkc->TouchY(0), 0xBEEF);
  EXPECT_EQ(hkc->TouchState(1), 0);
}

TEST_F(MultiTouchTest, SetOptionTakesOneToSixBlocksOnly) {
  auto irq = Detached<CKestoBoardWorkIRQ>();
  EXPECT_EQ(irq->BlockCount(), 4);
  EXPECT_EQ(irq->SlotCount(), 4);
  const struct {
    int option;
    int blocks;
  } rows[] = {{7, 4}, {0, 4}, {-1, 4}, {100, 4},
              {6, 6}, {1, 1}, {7, 1},  {3, 3}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.option);
    irq->SetOption(row.option);
    EXPECT_EQ(irq->BlockCount(), row.blocks);
    EXPECT_EQ(irq->SlotCount(), row.blocks);
  }
  // Only the IRQ board takes the option.
  auto irq16 = Detached<CKestoBoardWorkIRQ16>();
  irq16->SetOption(2);
  EXPECT_EQ(irq16->BlockCount(), 6);
}

TEST_F(MultiTouchTest, CommandsOfBothFamilies) {
  auto irq16 = Detached<CKestoBoardWorkIRQ16>();
  auto dvtq = Detached<CKestoBoardWorkDVTQ>();
  for (CKestoBoardWorkMulti *board :
       {static_cast<CKestoBoardWorkMulti *>(irq16.get()),
        static_cast<CKestoBoardWorkMulti *>(dvtq.get())}) {
    SCOPED_TRACE(board->GetWorkType().ToStdString());
    // Size report: off while off is refused.
    EXPECT_FALSE(board->OnCommand(SIZE_REPORT, 0));
    EXPECT_TRUE(board->OnCommand(SIZE_REPORT, 1));
    EXPECT_TRUE(board->IsSizeReport());
    EXPECT_FALSE(board->OnCommand(SIZE_REPORT, 2));
    EXPECT_TRUE(board->OnCommand(SIZE_REPORT, 0));
    EXPECT_FALSE(board->IsSizeReport());
    EXPECT_TRUE(board->OnCommand(WORK_RECT, 960));
    EXPECT_EQ(board->GetSplitLine(), 960);
    // A port outside the TCP range would wrap to another port.
    EXPECT_FALSE(board->OnCommand(START_DUAL, 65536));
    EXPECT_FALSE(board->OnCommand(START_DUAL_SPLIT, 0));
    EXPECT_FALSE(board->OnCommand(PEN_SET, 0));
    EXPECT_TRUE(board->OnCommand(DRIVER_SET, 0));
  }
  int v1 = 0, v2 = 0, gesture = 0;
  dvtq->GetToolLimits(v1, v2, gesture);
  EXPECT_EQ(v1, 3);
  EXPECT_EQ(v2, 8);
  EXPECT_EQ(gesture, 1);
  // The IR family rereads Flag/bKeyPen with the soft side-key flag.
  std::string text = TempDir::read(dir.file("Config/config.xml"));
  const std::string from = "bKeyPen=\"0\"";
  text.replace(text.find(from), from.size(), "bKeyPen=\"1\"");
  dir.write("Config/config.xml", text);
  EXPECT_EQ(irq16->KeyPen(), 0);
  EXPECT_TRUE(irq16->OnCommand(SIDEKEY_FLAG, 0));
  EXPECT_EQ(irq16->KeyPen(), 1);
}

// --- The split screen
// ------------------------------------------------------------

TEST(MultiTouchSplit, DeadBandAroundTheLine) {
  using D = SplitDecision;
  struct Row {
    const char *what;
    bool touchingA, touchingB, liftedA, liftedB;
    int xA, xB;
    D::Action t, s;
  } rows[] = {
      {"A at 955: dead band", true, false, false, true, 955, 0, D::NONE,
       D::NONE},
      {"A at 969: dead band", true, false, false, true, 969, 0, D::NONE,
       D::NONE},
      {"A at 951: dead band", true, false, false, true, 951, 0, D::NONE,
       D::NONE},
      {"A at 950 presses T, releases S", true, false, false, true, 950, 0,
       D::PRESS_A, D::RELEASE},
      {"A at 950, B neither touching nor lifted", true, false, false, false,
       950, 0, D::PRESS_A, D::NONE},
      {"A at 970 releases T, presses S", true, false, false, true, 970, 0,
       D::RELEASE, D::PRESS_A},
      {"both right: S lets go", true, true, false, false, 1000, 1100, D::NONE,
       D::RELEASE},
      {"both left or on the line: T lets go", true, true, false, false, 960,
       900, D::RELEASE, D::NONE},
      {"A right, B left: swapped", true, true, false, false, 1000, 900,
       D::PRESS_B, D::PRESS_A},
      {"A right, B on the line", true, true, false, false, 1000, 960,
       D::PRESS_A, D::PRESS_B},
      {"A left, B right", true, true, false, false, 900, 1000, D::PRESS_A,
       D::PRESS_B},
      {"A lifted, B right", false, true, true, false, 0, 1000, D::RELEASE,
       D::PRESS_B},
      {"A lifted, B left", false, true, true, false, 0, 900, D::PRESS_B,
       D::RELEASE},
      {"both lifted", false, false, true, true, 0, 0, D::RELEASE, D::RELEASE},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    SplitInput in;
    in.mid = 960;
    in.xA = row.xA;
    in.xB = row.xB;
    in.touchingA = row.touchingA;
    in.touchingB = row.touchingB;
    in.liftedA = row.liftedA;
    in.liftedB = row.liftedB;
    const SplitDecision d = DecideSplit(in);
    EXPECT_EQ(d.t, row.t);
    EXPECT_EQ(d.s, row.s);
  }
}

// --- Frames over several reports
// --------------------------------------------------

// The reports of one frame of the count/6 scheme: parts of 6 blocks, each
// with the frame's count.
std::vector<Bytes> CountSixFrame(int count, int countByte) {
  std::vector<Bytes> reports;
  const std::vector<Touch> all = Spread(count);
  if (count < 7)
    return {Report(0, all, countByte, count)};
  for (int part = 0; part <= count / 6; ++part) {
    std::vector<Touch> blocks;
    for (int i = 6 * part; i < 6 * part + 6 && i < count; ++i)
      blocks.push_back(all[static_cast<std::size_t>(i)]);
    reports.push_back(Report(0, blocks, countByte, count));
  }
  return reports;
}

TEST_F(MultiTouchTest, FramesAcrossReports) {
  TcpListener server;
  auto irq16 = Detached<CKestoBoardWorkIRQ16>();
  auto irqh = Detached<CKestoBoardWorkIRQH>();
  auto irqt = Detached<CKestoBoardWorkIRQT>();
  auto irq = Detached<CKestoBoardWorkIRQ>();
  auto dvtq = Detached<CKestoBoardWorkDVTQ>();
  auto yx = Detached<CKestoBoardWorkDVTQYX>();
  irq->SetOption(6);
  for (Probe *p :
       std::initializer_list<Probe *>{irq16.get(), irqh.get(), irqt.get(),
                                      irq.get(), dvtq.get(), yx.get()}) {
    // Each start opens the application's one dual socket afresh.
    ASSERT_TRUE(p->Board()->OnCommand(START_DUAL, server.Port()));
    ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }, 5000));
  }

  struct Step {
    Bytes report;
    int frames; // frames completed by this report (0 or 1)
    int size;   // touches of the completed frame
  };
  struct Row {
    const char *what;
    Probe *probe;
    std::vector<Step> steps;
  };
  std::vector<Row> rows = {
      {"IRQ16 count 3", irq16.get(), {{Report(0, Spread(3), 61, 3), 1, 3}}},
      {"IRQT six blocks", irqt.get(), {{Report(0, Spread(6)), 1, 6}}},
      {"IRQ with six blocks", irq.get(), {{Report(0, Spread(6)), 1, 6}}},
      {"DVTQ four blocks", dvtq.get(), {{Report(1, Spread(6)), 1, 4}}},
      {"DVTQYX count 8: 5 + 3",
       yx.get(),
       {{Report(10, Spread(5, 1), 53, 8), 0, 0},
        {Report(10, Spread(5, 1, 900), 53, 0), 1, 8}}},
      {"DVTQYX count 200 is taken as 10",
       yx.get(),
       {{Report(10, Spread(5, 1), 53, 200), 0, 0},
        {Report(10, Spread(5, 1, 900), 53, 0), 1, 10}}},
      {"DVTQYX stray count 0: no frame, no release",
       yx.get(),
       {{Report(10, Spread(5, 1), 53, 0), 0, 0}}},
      {"DVTQYX count 3, then a stray count 0",
       yx.get(),
       {{Report(10, Spread(3, 1), 53, 3), 1, 3},
        {Report(10, Spread(3, 1), 53, 0), 0, 0}}},
  };
  // Count 10: the first report sends nothing, the second completes the
  // frame with its first 4 blocks (of 6 it carries); count 12: the third
  // report completes it without its blocks being read; count 255 stays
  // inside the report and is cut to the touches a frame may hand on.
  for (int count : {10, 12, 255}) {
    std::vector<Step> steps;
    for (const Bytes &r : CountSixFrame(count, 61))
      steps.push_back({r, 0, 0});
    if (count != 255)
      steps.back().report = Report(0, Spread(6, 7, 400), 61, count);
    steps.back().frames = 1;
    steps.back().size = std::min(count, CKestoBoardWorkMulti::kMaxFrameTouches);
    rows.push_back({count == 10   ? "IRQ16 count 10"
                    : count == 12 ? "IRQ16 count 12"
                                  : "IRQ16 count 255",
                    irq16.get(), steps});
  }
  {
    std::vector<Step> steps;
    for (const Bytes &r : CountSixFrame(8, 62))
      steps.push_back({r, 0, 0});
    steps.back().frames = 1;
    steps.back().size = 8;
    rows.push_back({"IRQH count 8 in byte 62", irqh.get(), steps});
  }
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    CKestoBoardWorkMulti *board = row.probe->Board();
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const int before = board->FramesTracked();
      row.probe->Feed(row.steps[i].report);
      EXPECT_EQ(board->FramesTracked() - before, row.steps[i].frames);
      if (row.steps[i].frames) {
        EXPECT_EQ(board->LastFrameSize(), row.steps[i].size);
      }
    }
    // The next frame starts clean: lift everything.
    const Bytes lift = Report(board == yx.get()     ? 10
                              : board == dvtq.get() ? 1
                                                    : 0,
                              {}, board == yx.get() ? 53 : -1, 0);
    if (board != yx.get())
      row.probe->Feed(lift);
  }
}

// --- One user
// -----------------------------------------------------------------------

// The tool is chosen at the third report of a press from the touch size.
TEST_F(MultiTouchTest, ToolChoiceAtTheThirdReport) {
  auto irq16 = Detached<CKestoBoardWorkIRQ16>();
  auto irq = Detached<CKestoBoardWorkIRQ>();
  auto dvtq = Detached<CKestoBoardWorkDVTQ>();
  struct Row {
    const char *what;
    Probe *probe;
    unsigned char number;
    bool softStarted;
    Touch a, b;
    std::vector<std::string> sent;
  } rows[] = {
      // IRQ16: (w + h) / 2 x 8 against 31 and 93.
      {"IRQ16 size 3: pen",
       irq16.get(),
       0,
       false,
       {7, 1, 5000, 5000, 3, 4},
       {},
       {"pend"}},
      {"IRQ16 size 12: eraser",
       irq16.get(),
       0,
       false,
       {7, 1, 5000, 5000, 10, 14},
       {},
       {"earh"}},
      {"IRQ16 size 8: mouse",
       irq16.get(),
       0,
       false,
       {7, 1, 5000, 5000, 8, 8},
       {},
       {"moue"}},
      {"IRQ16 with B touching: (7 + 24) / 2 x 8 = 120",
       irq16.get(),
       0,
       false,
       {7, 1, 5000, 5000, 3, 4},
       {7, 2, 5000, 5100, 10, 14},
       {"earh"}},
      // IRQ: A only, x 10; pen and mouse only while the software runs.
      {"IRQ size 3 without software",
       irq.get(),
       0,
       false,
       {7, 1, 5000, 5000, 3, 3},
       {},
       {}},
      {"IRQ size 3 with software",
       irq.get(),
       0,
       true,
       {7, 1, 5000, 5000, 3, 3},
       {},
       {"pend"}},
      {"IRQ size 10 without software: start it",
       irq.get(),
       0,
       false,
       {7, 1, 5000, 5000, 10, 10},
       {},
       {}},
      {"IRQ size 10 with software",
       irq.get(),
       0,
       true,
       {7, 1, 5000, 5000, 10, 10},
       {},
       {"earh"}},
      // DVTQ: t / 10 against 3 and 8; B counts only with status 1.
      {"DVTQ 30 + 40: mouse",
       dvtq.get(),
       1,
       false,
       {7, 1, 5000, 5000, 30, 40},
       {},
       {"moue"}},
      {"DVTQ 20 + 20: pen",
       dvtq.get(),
       1,
       false,
       {7, 1, 5000, 5000, 20, 20},
       {},
       {"pend"}},
      {"DVTQ 100 + 100: eraser",
       dvtq.get(),
       1,
       false,
       {7, 1, 5000, 5000, 100, 100},
       {},
       {"earh"}},
      {"DVTQ with B status 1: 270 / 4 = 67",
       dvtq.get(),
       1,
       false,
       {7, 1, 5000, 5000, 30, 40},
       {1, 2, 6000, 5000, 100, 100},
       {"moue"}},
      {"DVTQ with B status 1: 440 / 4 = 110",
       dvtq.get(),
       1,
       false,
       {7, 1, 5000, 5000, 20, 20},
       {1, 2, 6000, 5000, 200, 200},
       {"earh"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    TheApp().Link().SetSoftStarted(row.softStarted);
    std::vector<Touch> blocks = {row.a};
    if (row.b.status)
      blocks.push_back(row.b);
    for (int i = 0; i < 3; ++i)
      row.probe->Feed(Report(row.number, blocks));
    row.probe->Feed(Report(row.number, {}));
    EXPECT_EQ(Texts(), row.sent);
  }
  PointerEvents();
}

// The press goes down at its third report, after the software has been told
// the tool, replaying the two points held back.
TEST_F(MultiTouchTest, PressOnTheLoopHoldsTwoPointsBack) {
  script->Report(Report(0, {{7, 1, 3000, 3000, 3, 4}}));
  script->Report(Report(0, {{7, 1, 3100, 3000, 3, 4}}));
  script->Hold(); // 1
  script->Report(Report(0, {{7, 1, 3200, 3000, 3, 4}}));
  script->Hold(); // 2
  script->Report(Report(0, {}));
  script->Hold(); // 3
  Attach<CKestoBoardWorkIRQ16>(15);
  ASSERT_TRUE(script->WaitHeld(1));
  EXPECT_THAT(script->Writes(), ElementsAre(probe->Board()->StartCommand()));
  EXPECT_THAT(PointerEvents(), IsEmpty());
  EXPECT_THAT(Texts(), IsEmpty());

  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  EXPECT_THAT(Texts(), ElementsAre("pend"));
  const std::vector<XPointerEvent> events = PointerEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], MotionTo(Expected(kIRQ, 3000, 3000)));
  EXPECT_EQ(events[1], kPress1);
  EXPECT_EQ(CountOf(events, kPress1), 1);
  EXPECT_EQ(CountOf(events, kRelease1), 0);

  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  EXPECT_THAT(PointerEvents(), ElementsAre(kRelease1));
}

// Two touches in one-user mode: the IRX frame (types 10 and 11) presses at
// their integer midpoint; type 12 follows A alone, so a palm beside the pen
// never pulls the pointer across the screen. The IRQ board holds its first
// two points back while it chooses the tool, then shows them at the third.
TEST_F(MultiTouchTest, TwoTouchesInOneUserMode) {
  const Touch a = {7, 1, 3000, 3000, 1, 1}, b = {7, 2, 5001, 7001, 1, 1};
  auto irx = Detached<CKestoBoardWorkIRX>(); // tool choice off
  auto irq = Detached<CKestoBoardWorkIRQ>(); // tool choice on
  const struct Row {
    const char *type;
    Probe *board;
    unsigned char number;
    double x, y;
  } rows[] = {
      {kIRX, irx.get(), 5, 4000, 5000},
      {kIRQ, irq.get(), 0, 3000, 3000},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.type);
    PointerEvents();
    for (int i = 0; i < 3; ++i)
      row.board->Feed(Report(row.number, {a, b}));
    row.board->Feed(Report(row.number, {}));
    EXPECT_THAT(PointerEvents(),
                ElementsAre(MotionTo(Expected(row.type, row.x, row.y)), kPress1,
                            kRelease1));
  }
}

// Pen-tray events of block A are keys, never touches; the IRQ board has no
// pen tray.
TEST_F(MultiTouchTest, PenTrayEventsAreKeys) {
  auto irq16 = Detached<CKestoBoardWorkIRQ16>();
  auto irq = Detached<CKestoBoardWorkIRQ>();
  PointerEvents();
  const struct {
    Probe *probe;
    int status;
    std::vector<std::string> sent;
  } rows[] = {
      {irq16.get(), 10, {"bpen"}}, {irq16.get(), 11, {"rpen"}},
      {irq16.get(), 12, {"gpen"}}, {irq16.get(), 13, {"lpen"}},
      {irq.get(), 13, {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.status);
    row.probe->Feed(Report(0, {{row.status, 0, 5000, 5000, 1, 1}}));
    EXPECT_EQ(Texts(), row.sent);
  }
  EXPECT_EQ(CountOf(PointerEvents(), kPress1), 0);
}

// --- Two users
// -----------------------------------------------------------------------

// All touches tracked: the first drives the pointer, the others go to the
// software's slots 1 to 15 (down, moves, up); a 17th touch finds no slot
// and is never sent, not even its lift; the pointer touch's lift sends
// "ssup".
TEST_F(MultiTouchTest, DualFullSlotsAndTheSeventeenthTouch) {
  TcpListener server;
  ASSERT_TRUE(server.Listening());
  auto irq16 = Detached<CKestoBoardWorkIRQ16>();
  ASSERT_TRUE(irq16->OnCommand(START_DUAL, server.Port()));
  ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }, 5000));
  PointerEvents();

  struct Record {
    int slot, event;
  };
  const auto records = [&](int n) {
    std::vector<Record> got;
    std::string bytes;
    for (int i = 0; i < n && server.Read(bytes, 20, 3000); ++i) {
      int32_t w[5];
      std::memcpy(w, bytes.data(), sizeof w);
      EXPECT_EQ(w[0], -1);
      got.push_back({w[1], w[2]});
    }
    return got;
  };
  const auto expectSlots = [&](const std::vector<Record> &got, int event) {
    std::vector<int> slots;
    for (const Record &r : got) {
      EXPECT_EQ(r.event, event);
      slots.push_back(r.slot);
    }
    std::sort(slots.begin(), slots.end());
    std::vector<int> expected;
    for (int j = 1; j <= 15; ++j)
      expected.push_back(j);
    EXPECT_EQ(slots, expected);
  };
  const auto nothingMore = [&] {
    std::string bytes;
    EXPECT_FALSE(server.Read(bytes, 20, 300)) << "an extra record";
  };

  for (const Bytes &r : CountSixFrame(17, 61))
    irq16->Feed(r);
  expectSlots(records(15), 0);
  nothingMore();
  // A frame of 7 or more touches is classified with size 0: a pen.
  EXPECT_THAT(Texts(), ElementsAre("pend"));
  const std::vector<XPointerEvent> down = PointerEvents();
  ASSERT_GE(down.size(), 2u);
  EXPECT_EQ(down[1], kPress1);

  for (const Bytes &r : CountSixFrame(17, 61))
    irq16->Feed(r);
  expectSlots(records(15), 1);
  nothingMore();

  // The pointer's touch lifts; the others stay.
  std::vector<Touch> rest = Spread(17);
  rest.erase(rest.begin());
  for (int part = 0; part <= 16 / 6; ++part) {
    std::vector<Touch> blocks;
    for (int i = 6 * part; i < 6 * part + 6 && i < 16; ++i)
      blocks.push_back(rest[static_cast<std::size_t>(i)]);
    irq16->Feed(Report(0, blocks, 61, 16));
  }
  expectSlots(records(15), 1);
  nothingMore();
  EXPECT_THAT(Texts(), ElementsAre("ssup"));
  EXPECT_EQ(CountOf(PointerEvents(), kRelease1), 1);

  // Everything lifts: 15 up events, none for the touch that never had a
  // slot.
  irq16->Feed(Report(0, {}, 61, 0));
  expectSlots(records(15), 2);
  nothingMore();
}

// --- Attach, start command and the loop
// ---------------------------------------------

TEST_F(MultiTouchTest, StartCommandRetriedBoundedThenAttachFails) {
  auto refusing = std::make_shared<DeviceScript>();
  OnScript<CKestoBoardWorkDVTQ> board(
      new RawScriptedDevice(refusing, false, true));
  EXPECT_FALSE(board.AttachDevice(nullptr));
  const std::vector<Bytes> writes = refusing->Writes();
  EXPECT_EQ(writes.size(),
            static_cast<std::size_t>(CKestoBoardWorkMulti::kStartAttempts));
  for (const Bytes &w : writes)
    EXPECT_EQ(w, board.StartCommand());

  // Through the application: the board is not attached.
  app.workFactory = [&](int) -> CKestoBoardWorkBase * {
    return new OnScript<CKestoBoardWorkDVTQ>(
        new RawScriptedDevice(std::make_shared<DeviceScript>(), false, true));
  };
  EXPECT_FALSE(app.CreateWorkThread(22));

  // A board that takes it: once at attach, once more as the loop starts.
  Attach<CKestoBoardWorkDVTQ>(22);
  ASSERT_TRUE(WaitFor([&] { return script->Writes().size() >= 2; }));
  EXPECT_THAT(script->Writes(), ElementsAre(probe->Board()->StartCommand(),
                                            probe->Board()->StartCommand()));
}

// An unplugged board fails every read at once: the loop pauses instead of
// spinning, and a stop still ends it.
TEST_F(MultiTouchTest, FailedReadsNeverSpin) {
  // Time-outs of an idle board do not slow its next report down (40 of them
  // at the read time-out's pace would outlast the wait below).
  script->Results(0, 40);
  script->Report(Report(0, {}));
  script->Hold();
  script->FailAtOnce(true);
  Attach<CKestoBoardWorkIRQ16>(15);
  ASSERT_TRUE(script->WaitHeld(1));
  script->Release();
  ASSERT_TRUE(WaitFor([&] { return script->Reads() > 12 + 42; }));
  const int start = script->Reads();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int perSecond = script->Reads() - start;
  RecordProperty("irq16_reads_per_second_unplugged", perSecond);
  EXPECT_LE(perSecond, 5);
  EXPECT_TRUE(app.DestroyWorkThread());
  EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
}

// --- Side keys
// ---------------------------------------------------------------------

// A press held on a side key fires the key once and never moves the
// pointer; the next press fires again.
TEST_F(MultiTouchTest, SideKeysFireOncePerPress) {
  struct Row {
    const char *what;
    std::function<void()> attach;
    Bytes press, release;
  } rows[] = {
      {"DVTQ", [&] { Attach<CKestoBoardWorkDVTQ>(22); }, Report(1, {kOnKey0}),
       Report(1, {{0, 1, 20000, 20000, 0, 0}})},
      {"DVTH", [&] { Attach<CKestoBoardWorkDVTH>(21); }, Report(11, {kOnKey0}),
       Report(11, {{0, 1, 20000, 20000, 0, 0}})},
      {"IRQ16", [&] { Attach<CKestoBoardWorkIRQ16>(15); }, Report(0, {kOnKey0}),
       Report(0, {{0, 1, 20000, 20000, 0, 0}})},
      // Side-key reports of 16 bytes: the contact state in byte 2.
      {"DVTQYX", [&] { Attach<CKestoBoardWorkDVTQYX>(23); },
       Report(18, {{7, 255, 20000, 20000, 0, 0}}, -1, 0, 16),
       Report(18, {{7, 0, 20000, 20000, 0, 0}}, -1, 0, 16)},
  };
  PointerEvents();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    script = std::make_shared<DeviceScript>();
    for (int press = 1; press <= 2; ++press) {
      for (int i = 0; i < 3; ++i)
        script->Report(row.press);
      script->Report(row.release);
      script->Hold();
    }
    row.attach();
    for (int press = 1; press <= 2; ++press) {
      ASSERT_TRUE(script->WaitHeld(press));
      // The key acts at the side-key timer.
      EXPECT_THAT(Texts(800),
                  ElementsAre(CSidekeyProcess::CodeOf(0).ToStdString()));
      script->Release();
    }
    script->Stop();
    app.DestroyWorkThread();
    ASSERT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
  }
  EXPECT_THAT(PointerEvents(), IsEmpty());
}

// While an orientation runs, the DVTQYX board takes calibration points from
// its touch reports only and side-key strip points from its side-key
// reports only; nothing reaches the pointer.
TEST_F(MultiTouchTest, DvtqyxOrientationTakesItsOwnReports) {
  auto yx = Detached<CKestoBoardWorkDVTQYX>();
  COrientProcess *orient = yx->Orient();
  ASSERT_NE(orient, nullptr);
  // Touching: byte 2 of a touch report, block A's status in a key report.
  const Bytes touch = Report(10, {{1, 1, 5000, 5000, 1, 1}}, 53, 1);
  const Bytes key = Report(18, {{7, 255, 5000, 5000, 0, 0}}, -1, 0, 16);
  const Bytes lifted = Report(10, {}, 53, 0);
  PointerEvents();
  struct Row {
    int command;
    const Bytes *ignored, *taken;
  } rows[] = {{ORIENT_START, &key, &touch}, {SIDEKEY_ORIENT, &touch, &key}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.command);
    ASSERT_TRUE(yx->Board()->OnCommand(row.command, 2));
    // Settling samples, the averaged ones, and the one that takes the point.
    const int perPoint = orient->GetSkip() + orient->GetSampleSize() + 1;
    for (int i = 0; i < perPoint; ++i)
      yx->Feed(*row.ignored);
    EXPECT_EQ(orient->GetCollected(), 0);
    for (int i = 0; i < perPoint; ++i)
      yx->Feed(*row.taken);
    EXPECT_EQ(orient->GetCollected(), 1);
    yx->Feed(lifted);
    yx->Feed(key == *row.taken ? Report(18, {}, -1, 0, 16) : lifted);
    EXPECT_TRUE(yx->Board()->OnCommand(ORIENT_STOP, 0));
  }
  EXPECT_THAT(PointerEvents(), IsEmpty());
}

// In the split screen the touch left of the line works the pointer and the
// one right of it goes to the software; without a WORK_RECT the line is the
// middle of the screen.
TEST_F(MultiTouchTest, SplitScreenLineFromWorkRectOrHalfTheScreen) {
  TcpListener server;
  ASSERT_TRUE(server.Listening());
  int width = 0, height = 0;
  CMouseCtrlLinux(kIRQ).GetScreenSize(width, height);
  const int leftX = ScreenPointX(Expected(kIRQ, 2000, 5000));
  const int rightX = ScreenPointX(Expected(kIRQ, 8000, 5000));
  ASSERT_LT(leftX, width / 2 - 9);
  ASSERT_GT(rightX, width / 2 + 9);
  const struct {
    const char *what;
    int mid; // 0: no WORK_RECT
    int boardX;
    bool pointer;
  } rows[] = {
      {"left of the middle", 0, 2000, true},
      {"right of the middle", 0, 8000, false},
      {"left of a line further left", leftX - 20, 2000, false},
      {"right of a line further right", rightX + 20, 8000, true},
  };
  PointerEvents();
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    auto irq16 = Detached<CKestoBoardWorkIRQ16>();
    ASSERT_TRUE(irq16->OnCommand(START_DUAL_SPLIT, server.Port()));
    ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }, 5000));
    if (row.mid) {
      ASSERT_TRUE(irq16->OnCommand(WORK_RECT, row.mid));
    }
    // Tool choice holds the first two reports back: three of them.
    for (int i = 0; i < 3; ++i)
      irq16->Feed(Report(0, {{7, 1, row.boardX, 5000, 1, 1}}));
    std::string bytes;
    if (row.pointer) {
      EXPECT_TRUE(pointer.WaitForEvent(kPress1, 3000));
      EXPECT_FALSE(server.Read(bytes, 20, 300));
    } else {
      EXPECT_TRUE(server.Read(bytes, 20, 3000));
      EXPECT_EQ(CountOf(PointerEvents(), kPress1), 0);
    }
    irq16->Feed(Report(0, {}));
    PointerEvents();
  }
}

// A press that starts on a side key: the DVTQ board moves the pointer once
// the press leaves the keys, the DVTH board keeps the whole press away from
// it until the release.
TEST_F(MultiTouchTest, PressLeavingASideKey) {
  auto dvtq = Detached<CKestoBoardWorkDVTQ>();
  auto dvth = Detached<CKestoBoardWorkDVTH>();
  const struct {
    const char *what;
    Probe *probe;
    unsigned char number;
    long presses;
  } rows[] = {{"DVTQ", dvtq.get(), 1, 1}, {"DVTH", dvth.get(), 11, 0}};
  PointerEvents();
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    row.probe->Feed(Report(row.number, {kOnKey0}));
    for (int i = 0; i < 3; ++i)
      row.probe->Feed(Report(row.number, {{7, 1, 5000, 5000, 10, 10}}));
    const std::vector<XPointerEvent> events = PointerEvents();
    EXPECT_EQ(CountOf(events, kPress1), row.presses);
    row.probe->Feed(Report(row.number, {}));
    PointerEvents();
  }
}

// The DVTH board's two users: one touch on the pointer, one streamed in
// slot 1, a third ignored; the pointer touch's lift sends no "ssup".
TEST_F(MultiTouchTest, DvthStreamsOneTouchWithoutSsup) {
  TcpListener server;
  ASSERT_TRUE(server.Listening());
  auto dvth = Detached<CKestoBoardWorkDVTH>();
  ASSERT_TRUE(dvth->OnCommand(START_DUAL_SPLIT, server.Port()));
  ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }, 5000));
  PointerEvents();
  const auto record = [&](int32_t w[5]) {
    std::string bytes;
    if (!server.Read(bytes, 20, 3000))
      return false;
    std::memcpy(w, bytes.data(), 20);
    return true;
  };
  int32_t w[5];
  const Touch a = {7, 0, 3000, 3000, 1, 1}, b = {7, 0, 6000, 6000, 1, 1};
  dvth->Feed(Report(11, {a, b}));
  ASSERT_TRUE(record(w));
  EXPECT_EQ(w[1], 1);
  EXPECT_EQ(w[2], 0); // down
  const int64_t second = Expected(kDVT, 6000, 6000);
  EXPECT_EQ(w[3], ScreenPointX(second));
  EXPECT_EQ(w[4], ScreenPointY(second));
  EXPECT_THAT(PointerEvents(),
              ElementsAre(MotionTo(Expected(kDVT, 3000, 3000)), kPress1));

  dvth->Feed(Report(11, {a, b}));
  ASSERT_TRUE(record(w));
  EXPECT_EQ(w[2], 1); // move

  // The pointer's touch lifts; the software's touch is now block A.
  dvth->Feed(Report(11, {b}));
  ASSERT_TRUE(record(w));
  EXPECT_EQ(w[1], 1);
  EXPECT_EQ(w[2], 1);
  EXPECT_EQ(CountOf(PointerEvents(), kRelease1), 1);
  EXPECT_THAT(Texts(), IsEmpty());
}

// The IRX board pairs its two blocks with the users by the frame's
// identifiers: blocks that swap places do not swap users.
TEST_F(MultiTouchTest, IrxKeepsUsersByIdentifier) {
  TcpListener server;
  ASSERT_TRUE(server.Listening());
  auto irx = Detached<CKestoBoardWorkIRX>();
  ASSERT_TRUE(irx->OnCommand(START_DUAL, server.Port()));
  ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }, 5000));
  PointerEvents();
  irx->Feed(Report(5, {{7, 1, 3000, 3000, 1, 1}, {7, 2, 6000, 6000, 1, 1}}));
  irx->Feed(Report(5, {{7, 2, 6000, 6100, 1, 1}, {7, 1, 3000, 3100, 1, 1}}));
  std::vector<XPointerEvent> events = PointerEvents();
  EXPECT_EQ(CountOf(events, kPress1), 1);
  EXPECT_EQ(CountOf(events, kRelease1), 0);
  ASSERT_FALSE(events.empty());
  // The pointer followed touch 1 (block B now) down its own column, not
  // touch 2 across the board.
  EXPECT_EQ(events.back().type, XPointerEvent::kMotion);
  EXPECT_EQ(events.back().x, ScreenPointX(Expected(kIRX, 3000, 3100)));
  EXPECT_GT(events.back().y, ScreenPointY(Expected(kIRX, 3000, 3000)));
  // The second user's touch reached the software.
  std::string bytes;
  EXPECT_TRUE(server.Read(bytes, 20, 3000));
  irx->Feed(Report(5, {}));
  EXPECT_EQ(CountOf(PointerEvents(), kRelease1), 1);
}

} // namespace
