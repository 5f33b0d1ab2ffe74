// The work-thread base: the factory, the report check, the base read loop
// driven by a scripted device (dispatch, lost and found board, pacing), the
// command entry and timers, attach and detach in config.xml, and commands
// and timers racing the loop.
#include "CConfigXML.h"
#include "DaemonTestApp.h"
#include "ReceiveUntilQuiet.h"
#include "ScriptedDevice.h"
#include "WxTestApp.h"
#include "app/CAppServices.h"
#include "boards/BoardTypes.h"
#include "boards/CKestoBoardWorkBase.h"
#include "boards/CKestoBoardWorkDVT.h"
#include "boards/WorkThreadFactory.h"
#include "link/CKestoBoardIPCSock.h"
#include "support/StdoutCapture.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "touch/CConversionBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Bytes = DeviceScript::Bytes;

const char kPS[] = "KestoBoardWorkPS";
const char kIR[] = "KestoBoardWorkIR";
const char kUI[] = "KestoBoardWorkUI";

// Occurrences of text in all.
int Count(const std::string &all, const std::string &text) {
  int n = 0;
  for (auto at = all.find(text); at != std::string::npos;
       at = all.find(text, at + 1))
    ++n;
  return n;
}

// An 8-byte report of the test board: head, kind (byte 1, signed), key code,
// "unparsable" flag, x, y, a spare byte and the exclusive-or of bytes 0..6
// (changed by xorDelta).
Bytes Report(int kind, int x = 0, int y = 0, int keyCode = 0,
             bool unparsable = false, unsigned char head = 0xEE,
             unsigned char xorDelta = 0) {
  Bytes r = {head,
             static_cast<unsigned char>(kind),
             static_cast<unsigned char>(keyCode),
             static_cast<unsigned char>(unparsable ? 1 : 0),
             static_cast<unsigned char>(x),
             static_cast<unsigned char>(y),
             0x5A,
             0};
  for (int i = 0; i < 7; ++i)
    r[7] ^= r[i];
  r[7] ^= xorDelta;
  return r;
}

// What a ScriptedWork did; shared with the test, since the thread object
// destroys itself.
struct WorkLog {
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  std::vector<std::pair<int, int>> Commands() {
    std::lock_guard<std::mutex> hold(lock);
    return commands;
  }

  std::mutex lock;
  std::vector<std::string> calls;            // handler and its x,y
  std::vector<std::pair<int, int>> commands; // OnCommand (type, value)
  std::atomic<int> handled{0};               // handler calls
  std::atomic<bool> entered{false};          // Entry began
  clockid_t cpuClock{};                      // the thread's CPU clock
  bool record = true;                        // keep calls (off: count only)
};

// A board class on the base loop: the report's byte 1 is its kind, byte 3
// set makes it unparsable, bytes 4 and 5 are x and y. Key codes 0x41 and
// 0x42 name "bpen" and "save". Each handler records itself with the point
// that ParseData left; in "drive" mode the press and release handlers also
// work the companions as a board's handlers do.
class ScriptedWork : public CKestoBoardWorkBase {
public:
  explicit ScriptedWork(std::shared_ptr<WorkLog> log,
                        CDeviceBase *device = nullptr,
                        const wxString &workType = kPS)
      : m_log(std::move(log)), m_device(device) {
    m_strWorkType = workType;
    m_keyCodes[0x41] = "bpen";
    m_keyCodes[0x42] = "save";
  }
  ~ScriptedWork() override {
    if (!m_handedOver)
      delete m_device;
  }

  // The device given at construction, unless the caller brings one.
  bool AttachDevice(CDeviceBase *device) override {
    m_handedOver = true;
    return CKestoBoardWorkBase::AttachDevice(device ? device : m_device);
  }
  int GetDataType() override { return static_cast<signed char>(m_pData[1]); }
  bool ParseData() override {
    m_dX = m_pData[4];
    m_dY = m_pData[5];
    return m_pData[3] == 0;
  }
  bool OnCommand(int type, int value) override {
    {
      std::lock_guard<std::mutex> hold(m_log->lock);
      m_log->commands.emplace_back(type, value);
    }
    return CKestoBoardWorkBase::OnCommand(type, value);
  }

  void OnPressT() override {
    Record("PressT");
    if (m_drive)
      Drive();
    if (m_sendOnPress)
      CAppServices::Get().SendToSoftware("pres", 4);
  }
  void OnPressS() override { Record("PressS"); }
  void OnReleaseT() override {
    Record("ReleaseT");
    if (m_drive) {
      m_bKeyDownT = 0;
      if (m_pOrient)
        m_pOrient->ClearPara();
    }
  }
  void OnReleaseS() override { Record("ReleaseS"); }
  void OnFrontKey() override { Record("FrontKey"); }
  void OnBackKey() override { Record("BackKey"); }
  void OnPenMode() override { Record("PenMode"); }
  void OnData7() override { Record("Data7"); }
  void OnData8() override { Record("Data8"); }
  void OnData9() override {
    Record("Data9");
    if (m_stopOnData9)
      m_iOrientMode = MODE_STOP;
  }

  // For tests that call the operations themselves (no thread running).
  void SetReport(const Bytes &bytes) {
    std::copy(bytes.begin(), bytes.end(), m_pData);
  }
  COrientProcess *Orient() { return m_pOrient; }
  CSidekeyProcess *Sidekey() { return m_pSidekey; }

  bool m_drive = false;
  bool m_stopOnData9 = false;
  bool m_sendOnPress = false; // each press sends to the software (UDP)

protected:
  ExitCode Entry() override {
    pthread_getcpuclockid(pthread_self(), &m_log->cpuClock);
    m_log->entered = true;
    return CKestoBoardWorkBase::Entry();
  }

private:
  void Record(const char *name) {
    ++m_log->handled;
    if (!m_log->record)
      return;
    std::lock_guard<std::mutex> hold(m_log->lock);
    m_log->calls.push_back(std::string(name) + " " +
                           std::to_string(static_cast<int>(m_dX)) + "," +
                           std::to_string(static_cast<int>(m_dY)));
  }
  // A press in normal mode goes through the conversion and the side keys;
  // during an orientation it feeds the orientation process.
  void Drive() {
    const int mode = m_iOrientMode;
    if ((mode == MODE_ORIENT || mode == MODE_SIDEKEY) && m_pOrient) {
      m_pOrient->AddPoint(static_cast<int>(m_dX), static_cast<int>(m_dY));
      return;
    }
    if (m_pConversion)
      m_lScreenPt = m_pConversion->Convert(m_dX, m_dY);
    OnSideKey(static_cast<int>(m_dX), static_cast<int>(m_dY), 1);
  }

  std::shared_ptr<WorkLog> m_log;
  CDeviceBase *m_device;
  bool m_handedOver = false;
};

// The global section plus a section with flags for each work type used.
std::string WorkConfig(int ipcPort) {
  std::string text = ConfigText(ipcPort);
  std::string sections;
  for (const char *type : {kPS, kIR, kUI, "KestoBoardWorkDVT"})
    sections += std::string("  <") + type +
                ">\n    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"0\" />\n"
                "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" />\n"
                "    <HOTKEY />\n  </" +
                type + ">\n";
  text.insert(text.rfind("</BoardDriver>"), sections);
  return text;
}

class WorkBaseTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    dir.write("Config/config.xml", WorkConfig(ipcPort));
  }
  void TearDown() override {
    StopWork();
    // A thread of the application's that still waits in a read (a test
    // that failed half-way) gets to its end.
    script->Stop();
    DaemonFixture::TearDown();
  }

  std::string Stored(const char *section, const char *element,
                     const char *attribute) {
    CConfigXML config;
    char text[64] = "?";
    if (config.Open(dir.file("Config/config.xml").c_str()))
      config.GetString(section, element, attribute, text, sizeof text);
    return text;
  }
  void StoreInt(const char *section, const char *element, const char *attribute,
                int value) {
    CConfigXML config;
    ASSERT_TRUE(config.Open(dir.file("Config/config.xml").c_str()));
    ASSERT_TRUE(config.SetInt(section, element, attribute, value));
    ASSERT_TRUE(config.Save());
  }

  // Soft side keys on, key 0 at (100, 70) and key 1 at (100, 200).
  void EnableSoftKeys() {
    StoreInt(kPS, "Flag", "Enable_Soft_Sidekey", 1);
    CConfigXML config;
    ASSERT_TRUE(config.Open(dir.file("Config/config.xml").c_str()));
    const double keys[2][2] = {{100, 70}, {100, 200}};
    ASSERT_TRUE(config.SetPoints(kPS, "HOTKEY", "key", 2, keys));
    ASSERT_TRUE(config.Save());
  }

  // Runs a ScriptedWork on a scripted device outside the application, as
  // the application runs a work thread: Create, AttachDevice, Run.
  void StartWork(bool pen = false, const wxString &workType = kPS) {
    liveBefore = CKestoBoardWorkBase::LiveCount();
    work = new ScriptedWork(log, new ScriptedDevice(script, pen), workType);
    ASSERT_EQ(work->Create(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(work->AttachDevice(nullptr));
    ASSERT_EQ(work->Run(), wxTHREAD_NO_ERROR);
  }
  // Ends the script, deletes the thread and waits until it has destroyed
  // itself.
  void StopWork() {
    if (!work)
      return;
    script->Stop();
    work->Delete();
    work = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] { return CKestoBoardWorkBase::LiveCount() == liveBefore; }));
  }

  // The application's work thread is a ScriptedWork on the scripted device.
  // (The lost-board limit comes from the first device of the process to
  // run the base loop: the tests that count failed reads use the 500 ms of
  // every device class.)
  void AttachThroughApp(const wxString &workType = kPS, bool pen = false,
                        int readTimeoutMs = CDeviceBase::kReadTimeoutMs) {
    app.workFactory = [this, workType, pen,
                       readTimeoutMs](int) -> CKestoBoardWorkBase * {
      return new ScriptedWork(
          log, new ScriptedDevice(script, pen, readTimeoutMs), workType);
    };
    ASSERT_TRUE(app.CreateWorkThread(20));
  }

  // Datagrams that reached the software's port, until none comes for
  // quietMs.
  std::vector<std::string> Datagrams(int quietMs = 200) {
    return ReceiveUntilQuiet(software, quietMs);
  }

  std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
  std::shared_ptr<WorkLog> log = std::make_shared<WorkLog>();
  ScriptedWork *work = nullptr;
  int liveBefore = 0;
  UdpPeer software{CKestoBoardIPCSock::kSoftwarePort};
};

// --- Factory ----------------------------------------------------------------

TEST(WorkThreadFactoryTest, EachTypeGetsItsClassOrNone) {
  // The types a board family serves, with the work type of its thread.
  const std::map<int, std::string> served = {
      {0, "KestoBoardWorkETPD"},   {1, "KestoBoardWorkETPD"},
      {2, "KestoBoardWorkPS"},     {4, "KestoBoardWorkPSD"},
      {7, "KestoBoardWorkIR"},     {10, "KestoBoardWorkIRX"},
      {11, "KestoBoardWorkIRX"},   {12, "KestoBoardWorkIRQ"},
      {13, "KestoBoardWorkIRQ"},   {14, "KestoBoardWorkIRQ"},
      {15, "KestoBoardWorkIRQ"},   {21, "KestoBoardWorkDVT"},
      {22, "KestoBoardWorkDVTQ"},  {23, "KestoBoardWorkDVTQ"},
      {27, "KestoBoardWorkIRHKC"}, {16, "KestoBoardWorkUI"},
      {20, "KestoBoardWorkDVT"},   {25, "KestoBoardWorkETPD"},
      {26, "KestoBoardWorkETPD"},  {17, "KestoBoardWorkLT"},
      {18, "KestoBoardWorkLT"}};
  std::vector<int> types = {INT_MIN, -20, -1, 100, 256, INT_MAX};
  for (int t = 0; t <= 30; ++t)
    types.push_back(t);

  const int live = CKestoBoardWorkBase::LiveCount();
  for (int type : types) {
    SCOPED_TRACE("type " + std::to_string(type));
    CKestoBoardWorkBase *work;
    {
      StdoutCapture out;
      work = CreateWorkThread(type);
      EXPECT_EQ(out.Text(), "CreateWorkThread\n");
    }
    const auto found = served.find(type);
    if (found == served.end()) {
      EXPECT_EQ(work, nullptr);
      continue;
    }
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->GetWorkType(), found->second);
    // The board-type table names the thread's work type for its traits.
    ASSERT_NE(FindBoardType(type), nullptr);
    EXPECT_STREQ(FindBoardType(type)->workType, found->second.c_str());
    EXPECT_FALSE(work->IsRunning());
    // Constructed only: no thread behind it, so plain delete frees it.
    delete work;
  }
  EXPECT_EQ(CKestoBoardWorkBase::LiveCount(), live);
}

TEST(WorkThreadFactoryTest, TypeTwentyIsTheDvtThread) {
  CKestoBoardWorkBase *work = CreateWorkThread(20);
  EXPECT_NE(dynamic_cast<CKestoBoardWorkDVT *>(work), nullptr);
  delete work;
}

// --- Report check
// -------------------------------------------------------------

TEST_F(WorkBaseTest, CheckDataWantsAKnownHeadAndTheExclusiveOr) {
  ScriptedWork scripted(log);
  ASSERT_TRUE(scripted.AttachDevice(nullptr));
  struct Row {
    const char *what;
    Bytes report;
    bool passes;
  } rows[] = {
      {"head EE", Report(0, 1, 2, 3), true},
      {"head AA", Report(7, 200, 100, 0, true, 0xAA), true},
      {"head AA, all else zero", {0xAA, 0, 0, 0, 0, 0, 0, 0xAA}, true},
      {"head EF", Report(0, 1, 2, 3, false, 0xEF), false},
      {"head 00, xor 00", {0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"head AB", Report(1, 9, 9, 0, false, 0xAB), false},
      {"byte 7 off by one bit", Report(0, 1, 2, 3, false, 0xEE, 0x01), false},
      {"byte 7 off in the high bit", Report(0, 1, 2, 3, false, 0xAA, 0x80),
       false},
  };
  for (const Row &row : rows) {
    scripted.SetReport(row.report);
    EXPECT_EQ(scripted.CheckData(), row.passes) << row.what;
  }
}

// --- The base loop
// ----------------------------------------------------------------

// Each kind reaches its handler, with the point of its own report; other
// kinds are key codes only for a pen board; reports that fail the check or
// the decoding, and short reads, reach nothing.
TEST_F(WorkBaseTest, ReportKindsReachTheirHandlers) {
  for (bool pen : {false, true}) {
    SCOPED_TRACE(pen ? "pen board" : "board without pen data");
    script = std::make_shared<DeviceScript>();
    log = std::make_shared<WorkLog>();
    for (int kind = 0; kind <= 9; ++kind)
      script->Report(Report(kind, 10 + kind, 20 + kind));
    script->Report(Report(10, 1, 1, 0x41));                // "bpen"
    script->Report(Report(-1, 2, 2, 0x42));                // "save"
    script->Report(Report(10, 3, 3, 0x43));                // not in the map
    script->Report(Report(200, 4, 4, 0x41));               // kind -56
    script->Report(Report(0, 5, 5, 0, false, 0xEE, 0x10)); // bad xor
    script->Report(Report(1, 6, 6, 0, true));              // unparsable
    Bytes shortRead = Report(2, 7, 7);
    shortRead.resize(5);
    script->Report(shortRead);
    script->Report(Report(3, 8, 8, 0, false, 0xAA)); // head AA
    script->Hold();

    StdoutCapture out;
    StartWork(pen);
    ASSERT_TRUE(script->WaitHeld(1));
    EXPECT_THAT(log->Calls(),
                ElementsAre("PressT 10,20", "PressS 11,21", "ReleaseT 12,22",
                            "ReleaseS 13,23", "FrontKey 14,24", "BackKey 15,25",
                            "PenMode 16,26", "Data7 17,27", "Data8 18,28",
                            "Data9 19,29", "ReleaseS 8,8"));
    const std::string text = out.Text();
    if (pen) {
      EXPECT_EQ(Count(text, ">>>StartSoftKey:"), 3) << text;
      EXPECT_EQ(Count(text, ">>>StartSoftKey:bpen\n"), 2);
      EXPECT_EQ(Count(text, ">>>StartSoftKey:save\n"), 1);
    } else {
      EXPECT_EQ(Count(text, ">>>StartSoftKey:"), 0) << text;
    }
    EXPECT_EQ(Count(text, "**KestoLog**WorkBase::Entry()>>3\n"), 1);
    StopWork();
    EXPECT_TRUE(script->Closed());
    EXPECT_TRUE(script->Destroyed());
  }
}

// The failure count restarts with every report, also one that is dropped;
// a short read or a time-out counts as a failure.
TEST_F(WorkBaseTest, FailedReadsWakeTheBoardFromTheFourthOn) {
  struct Row {
    const char *what;
    std::function<void(DeviceScript &)> steps;
    const char *events;
  } rows[] = {
      {"four failures", [](DeviceScript &s) { s.Results(-1, 4); },
       "W"
       "fff"
       "fW"
       "H"},
      {"time-outs count too", [](DeviceScript &s) { s.Results(0, 5); },
       "W"
       "fff"
       "fW"
       "fW"
       "H"},
      {"a dropped report restarts the count",
       [](DeviceScript &s) {
         s.Results(-1, 3);
         s.Report(Report(0, 1, 1, 0, false, 0xEE, 0x01)); // bad xor
         s.Results(-1, 3);
         s.Report(Report(0, 1, 1, 0, true)); // unparsable
         s.Results(-1, 3);
         s.Report(Report(0, 1, 1));
         s.Results(-1, 3);
       },
       "W"
       "fffr"
       "fffr"
       "fffr"
       "fff"
       "H"},
      {"a short read is a failure",
       [](DeviceScript &s) {
         s.Results(-1, 2);
         Bytes part = Report(0, 1, 1);
         part.resize(7);
         s.Report(part);
         s.Results(-1, 1);
       },
       "W"
       "ff"
       "s"
       "fW"
       "H"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    script = std::make_shared<DeviceScript>();
    row.steps(*script);
    script->Hold();
    StartWork();
    ASSERT_TRUE(script->WaitHeld(1));
    EXPECT_EQ(script->Events(), row.events);
    StopWork();
  }
}

// The board is lost at the 9th failed read in a row, reported once; the
// next complete report brings it back (for the IR board after its
// handshake).
class WorkLossTest : public WorkBaseTest,
                     public ::testing::WithParamInterface<const char *> {};

TEST_P(WorkLossTest, NinthFailedReadReportsTheBoardLostOnce) {
  const std::string workType = GetParam();
  script->Results(-1, 8);
  script->Hold(); // 1: before the 9th read
  script->Results(0, 1);
  script->Hold(); // 2: after the 9th
  script->Results(-1, 2);
  script->Report(Report(0, 7, 9));
  script->Hold(); // 3: after the board came back

  StdoutCapture out;
  AttachThroughApp(workType);
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@Connect@StyleDVT", "#KB@IsStart"));
  TheApp().Link().SetSoftStarted(true); // the software said "Start"

  ASSERT_TRUE(script->WaitHeld(1));
  EXPECT_EQ(script->Events(), "W"
                              "fff"
                              "fWfWfWfWfW"
                              "H");
  EXPECT_THAT(Datagrams(), IsEmpty());
  EXPECT_TRUE(TheApp().Link().IsSoftStarted());

  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  EXPECT_THAT(script->Events(), testing::EndsWith("H"
                                                  "fW"
                                                  "H"));
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@DisConnect@StyleDVT"));
  EXPECT_FALSE(TheApp().Link().IsSoftStarted());
  EXPECT_EQ(Count(out.Text(), "TIME_LIMIT\n"), 1);

  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  // Still woken on every failed read, but lost only once.
  EXPECT_THAT(script->Events(), testing::EndsWith("H"
                                                  "fWfW"
                                                  "r"
                                                  "H"));
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@Connect@StyleDVT", "#KB@IsStart"));
  EXPECT_EQ(Count(out.Text(), "TIME_LIMIT\n"), 1);
  EXPECT_THAT(log->Calls(), ElementsAre("PressT 7,9"));
  const auto commands = log->Commands();
  const int handshakes = static_cast<int>(std::count(
      commands.begin(), commands.end(), std::make_pair(int(HEAD_CHECK), 0)));
  EXPECT_EQ(handshakes, workType == kIR ? 1 : 0);

  script->Stop();
  EXPECT_TRUE(app.DestroyWorkThread());
  // The application waited for the thread, which gave its device back.
  EXPECT_EQ(CKestoBoardWorkBase::LiveCount(), 0);
  EXPECT_TRUE(script->Closed());
  EXPECT_TRUE(script->Destroyed());
}

INSTANTIATE_TEST_SUITE_P(WorkTypes, WorkLossTest, ::testing::Values(kPS, kIR));

// A board that fails every read at once is, once lost, retried at the
// device's read time-out and not a thousand times a second.
TEST_F(WorkBaseTest, LostBoardIsRetriedAtTheReadTimeoutPace) {
  script->Results(-1, 9);
  script->Hold();
  AttachThroughApp();
  ASSERT_TRUE(script->WaitHeld(1));
  Datagrams();
  script->FailAtOnce(true);
  const int before = script->Wakes();
  script->Release();
  // It goes on waking the board...
  ASSERT_TRUE(WaitFor([&] { return script->Wakes() > before; }));
  // ...about twice a second (500 ms time-out).
  const int start = script->Wakes();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int perSecond = script->Wakes() - start;
  RecordProperty("wakes_per_second_after_loss", perSecond);
  EXPECT_LE(perSecond, 5);
  EXPECT_THAT(Datagrams(), IsEmpty()); // lost only once
  script->Stop();
  app.DestroyWorkThread();
}

// The UI board's own read blocks: its failures are retried at once, with no
// wake and no lost report.
TEST_F(WorkBaseTest, UiBoardIsNeverWokenNorReportedLost) {
  script->Results(-1, 12);
  script->Hold();
  AttachThroughApp(kUI);
  Datagrams();
  ASSERT_TRUE(script->WaitHeld(1));
  EXPECT_EQ(script->Events(), std::string(12, 'f') + "H");
  EXPECT_THAT(Datagrams(), IsEmpty());
  script->Stop();
  app.DestroyWorkThread();
}

// Without a device the base loop has nothing to read: it says so once and
// sleeps until it is deleted.
TEST_F(WorkBaseTest, LoopWithoutDeviceIdlesUntilDeleted) {
  StdoutCapture out;
  liveBefore = CKestoBoardWorkBase::LiveCount();
  work = new ScriptedWork(log);
  ASSERT_EQ(work->Create(), wxTHREAD_NO_ERROR);
  ASSERT_TRUE(work->AttachDevice(nullptr));
  ASSERT_EQ(work->Run(), wxTHREAD_NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return log->entered.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  timespec cpu{};
  ASSERT_EQ(clock_gettime(log->cpuClock, &cpu), 0);
  const double cpuMs = cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6;
  EXPECT_LT(cpuMs, 50.0) << "the idle loop used the processor";
  EXPECT_EQ(Count(out.Text(), "**KestoLog**WorkBase::Entry()>>"), 1);
  EXPECT_EQ(CKestoBoardWorkBase::LiveCount(), liveBefore + 1);

  work->Delete();
  work = nullptr;
  EXPECT_TRUE(
      WaitFor([&] { return CKestoBoardWorkBase::LiveCount() == liveBefore; }));
  EXPECT_EQ(Stored("Global", "CurrentRun", "TYPE"), "");
}

// Orientation mode 3 ends the loop; the thread object stays until it is
// deleted, so whoever points to it can still reach it.
TEST_F(WorkBaseTest, StopModeEndsTheLoopButNotTheThreadObject) {
  script->Report(Report(9, 1, 1));
  script->Report(Report(0, 2, 2));
  script->Report(Report(0, 3, 3));
  liveBefore = CKestoBoardWorkBase::LiveCount();
  work = new ScriptedWork(log, new ScriptedDevice(script));
  work->m_stopOnData9 = true;
  ASSERT_EQ(work->Create(), wxTHREAD_NO_ERROR);
  ASSERT_TRUE(work->AttachDevice(nullptr));
  ASSERT_EQ(work->Run(), wxTHREAD_NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return log->handled.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  EXPECT_THAT(log->Calls(), ElementsAre("Data9 1,1"));
  EXPECT_EQ(script->Reads(), 1);
  EXPECT_EQ(CKestoBoardWorkBase::LiveCount(), liveBefore + 1);
  EXPECT_EQ(work->GetOrientMode(), CKestoBoardWorkBase::MODE_STOP);
  // Still a valid object: commands reach it.
  EXPECT_TRUE(work->OnCommand(ORIENT_STOP, 0));
  StopWork();
}

// --- Commands and timers
// ------------------------------------------------------------

TEST_F(WorkBaseTest, CommandTable) {
  ScriptedWork scripted(log);
  ASSERT_TRUE(scripted.AttachDevice(nullptr));
  COrientProcess *orient = scripted.Orient();
  ASSERT_NE(orient, nullptr);

  // setup: the mode the row starts from (0, 1 with 5 points, 2 with 2).
  struct Row {
    int setup;
    int type;
    int value;
    bool result;
    int mode;   // afterwards
    int target; // points the orientation process asks for afterwards
  } rows[] = {
      {1, ORIENT_STOP, 0, true, 0, 5},
      {1, ORIENT_STOP, 1, true, 1, 5},
      {2, ORIENT_STOP, -1, true, 2, 2},
      {0, ORIENT_START, 1, true, 1, 1},
      {0, ORIENT_START, 30, true, 1, 30},
      {2, ORIENT_START, 9, true, 1, 9},
      {0, ORIENT_START, 0, false, 0, 5},
      {0, ORIENT_START, 31, false, 0, 5},
      {0, ORIENT_START, -4, false, 0, 5},
      {2, ORIENT_START, 31, false, 2, 2},
      {0, SIDEKEY_ORIENT, 1, true, 2, 1},
      {1, SIDEKEY_ORIENT, 4, true, 2, 4},
      {0, SIDEKEY_ORIENT, 0, false, 0, 5},
      {1, SIDEKEY_ORIENT, 31, false, 1, 5},
      {1, SIDEKEY_FLAG, 0, true, 1, 5},
      {1, PEN_SET, 0, false, 1, 5},
      {1, DRIVER_SET, 0, false, 1, 5},
      {1, SIZE_REPORT, 1, false, 1, 5},
      {1, AUTO_LEVEL, 2, false, 1, 5},
      {1, START_DUAL, 5000, false, 1, 5},
      {1, START_DUAL_SPLIT, 5000, false, 1, 5},
      {1, SHUTDOWN_DUAL, 0, false, 1, 5},
      {1, WORK_RECT, 960, false, 1, 5},
      {1, SET_SPEED, 1, false, 1, 5},
      {1, PENTRAY_SET, 0, false, 1, 5},
      {1, HEAD_CHECK, 0, false, 1, 5},
      {1, 15, 0, false, 1, 5},
      {1, -1, 0, false, 1, 5},
      {2, 1000, 3, false, 2, 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE("command " + std::to_string(row.type) + " value " +
                 std::to_string(row.value) + " from mode " +
                 std::to_string(row.setup));
    // Every row starts from a known orientation.
    ASSERT_TRUE(scripted.OnCommand(ORIENT_START, 5));
    if (row.setup == 0) {
      ASSERT_TRUE(scripted.OnCommand(ORIENT_STOP, 0));
    }
    if (row.setup == 2) {
      ASSERT_TRUE(scripted.OnCommand(SIDEKEY_ORIENT, 2));
    }
    const int targetBefore = orient->GetTarget();
    ASSERT_EQ(targetBefore, row.setup == 2 ? 2 : 5);

    EXPECT_EQ(scripted.OnCommand(row.type, row.value), row.result);
    EXPECT_EQ(scripted.GetOrientMode(), row.mode);
    EXPECT_EQ(orient->GetTarget(), row.target);
  }
  // The orientation runs in the mode the command named.
  ASSERT_TRUE(scripted.OnCommand(SIDEKEY_ORIENT, 3));
  EXPECT_EQ(orient->GetMode(), COrientProcess::MODE_SIDEKEY);
  ASSERT_TRUE(scripted.OnCommand(ORIENT_START, 3));
  EXPECT_EQ(orient->GetMode(), COrientProcess::MODE_CALIBRATION);
}

TEST_F(WorkBaseTest, SideKeyFlagCommandRereadsTheFlag) {
  ScriptedWork scripted(log);
  ASSERT_TRUE(scripted.AttachDevice(nullptr));
  ASSERT_FALSE(scripted.Sidekey()->IsEnabled());
  StoreInt(kPS, "Flag", "Enable_Soft_Sidekey", 1);
  EXPECT_FALSE(scripted.Sidekey()->IsEnabled());
  EXPECT_TRUE(scripted.OnCommand(SIDEKEY_FLAG, 0));
  EXPECT_TRUE(scripted.Sidekey()->IsEnabled());
}

TEST_F(WorkBaseTest, CommandsBeforeAttachFindNoCompanions) {
  ScriptedWork scripted(log);
  EXPECT_FALSE(scripted.OnCommand(ORIENT_START, 4));
  EXPECT_FALSE(scripted.OnCommand(SIDEKEY_ORIENT, 4));
  EXPECT_EQ(scripted.GetOrientMode(), CKestoBoardWorkBase::MODE_NORMAL);
  EXPECT_TRUE(scripted.OnCommand(SIDEKEY_FLAG, 0));
  EXPECT_TRUE(scripted.OnCommand(ORIENT_STOP, 0));
  scripted.OnAppTimer(APP_TIMER_SIDEKEY);
  scripted.ReloadConversion();
}

TEST_F(WorkBaseTest, TimersReachTheReleaseHandlerAndTheSideKeys) {
  ScriptedWork scripted(log);
  ASSERT_TRUE(scripted.AttachDevice(nullptr));
  for (int which : {int(APP_TIMER_SIDEKEY), 2, -1, int(APP_TIMER_RELEASE)})
    scripted.OnAppTimer(which);
  // Only the release timer calls a handler (with no report: point 0,0).
  EXPECT_THAT(log->Calls(), ElementsAre("ReleaseT 0,0"));
}

// A side key fires once per press and user; the press stays a side-key
// press (true) until its user's release handler clears the flag.
TEST_F(WorkBaseTest, SideKeyFiresOncePerPressAndUser) {
  EnableSoftKeys();
  ScriptedWork scripted(log);
  scripted.m_drive = true; // its release handler clears the T flag
  ASSERT_TRUE(scripted.AttachDevice(nullptr));
  ASSERT_EQ(scripted.Sidekey()->FindKey(100, 70), 0);

  struct Row {
    const char *what;
    int x, y, user;
    bool result;
    bool fires;
  } rows[] = {
      {"off every key", 600, 600, 1, false, false},
      {"first user presses", 100, 70, 1, true, true},
      {"first user holds", 100, 71, 1, true, false},
      {"first user slides to the next key", 100, 200, 1, true, false},
      {"second user presses", 100, 200, 2, true, true},
      {"second user holds", 100, 200, 2, true, false},
      {"no such user", 100, 70, 3, true, false},
      {"release of the first user", 0, 0, 0, false, false},
      {"first user presses again", 100, 70, 1, true, true},
      {"second user still holds", 100, 70, 2, true, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    StdoutCapture out;
    if (row.user == 0) {
      scripted.OnReleaseT();
      continue;
    }
    EXPECT_EQ(scripted.OnSideKey(row.x, row.y, row.user), row.result);
    EXPECT_EQ(Count(out.Text(), ">>>StartSoftKey:"), row.fires ? 1 : 0);
    if (row.fires) {
      EXPECT_EQ(scripted.Sidekey()->GetUser(), row.user);
    }
  }

  // Soft keys off: nothing is a side key.
  StoreInt(kPS, "Flag", "Enable_Soft_Sidekey", 0);
  ASSERT_TRUE(scripted.OnCommand(SIDEKEY_FLAG, 0));
  scripted.OnReleaseT();
  EXPECT_FALSE(scripted.OnSideKey(100, 70, 1));
}

// Without a device the device operations fail; with one they reach it.
TEST_F(WorkBaseTest, DeviceOperationsNeedADevice) {
  ScriptedWork bare(log);
  unsigned char buffer[8] = {};
  {
    StdoutCapture out;
    EXPECT_EQ(bare.ReadData(buffer, 8), -1);
    EXPECT_EQ(bare.WakeDevice(), -1);
    EXPECT_EQ(bare.WriteData(buffer, 8), -1);
    EXPECT_EQ(out.Text(), "m_pDev = NULL\n");
  }

  ScriptedWork attached(log, new ScriptedDevice(script));
  ASSERT_TRUE(attached.AttachDevice(nullptr));
  const unsigned char command[3] = {0x11, 0x22, 0x33};
  EXPECT_EQ(attached.WriteData(command, 3), 3);
  EXPECT_EQ(attached.WakeDevice(), 8);
  EXPECT_EQ(script->Wakes(), 1);
  EXPECT_THAT(script->Writes(), ElementsAre(Bytes{0x11, 0x22, 0x33}));
  script->Results(-1);
  EXPECT_EQ(attached.ReadData(buffer, 8), -1);
  attached.DetachDevice();
  EXPECT_TRUE(script->Closed());
  EXPECT_TRUE(script->Destroyed());
  EXPECT_EQ(attached.ReadData(buffer, 8), -1);
}

// A configuration file that cannot be read: attaching still works, and
// neither attach nor detach writes a file of its own.
TEST_F(WorkBaseTest, AttachWithoutConfigFileWritesNone) {
  std::filesystem::remove(dir.file("Config/config.xml"));
  {
    ScriptedWork scripted(log);
    ASSERT_TRUE(scripted.AttachDevice(nullptr));
    EXPECT_TRUE(scripted.OnCommand(ORIENT_START, 4));
    scripted.DetachDevice();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("Config/config.xml")));
}

// --- Attach and detach
// ----------------------------------------------------------------

TEST_F(WorkBaseTest, AttachNamesTheRunningTypeAndDetachClearsIt) {
  {
    ScriptedWork scripted(log);
    ASSERT_TRUE(scripted.AttachDevice(nullptr));
    EXPECT_EQ(Stored("Global", "CurrentRun", "TYPE"), kPS);
    EXPECT_EQ(Stored(kPS, "Flag", "Is_Had_Hand"), "0");
    EXPECT_EQ(Stored(kIR, "Flag", "Is_Had_Hand"), "1");
    scripted.ReloadConversion();
    scripted.DetachDevice();
    EXPECT_EQ(Stored("Global", "CurrentRun", "TYPE"), "");
    // Detached twice (again by the destructor): nothing breaks.
  }
  EXPECT_EQ(Stored("Global", "CurrentRun", "TYPE"), "");
}

TEST_F(WorkBaseTest, ApplicationWaitsForTheDetachOnDestroyAndExit) {
  for (bool exitApp : {false, true}) {
    SCOPED_TRACE(exitApp ? "exit" : "destroy");
    // A short read time-out: the application waits at most 1 s on a
    // detach.
    AttachThroughApp(kIR, false, 100);
    ASSERT_TRUE(WaitFor([&] { return script->Reads() > 0; }));
    EXPECT_EQ(Stored("Global", "CurrentRun", "TYPE"), kIR);
    EXPECT_EQ(Stored(kIR, "Flag", "Is_Had_Hand"), "0");
    // The thread is in the middle of a read that ends with its time-out.
    if (exitApp) {
      EXPECT_EQ(app.OnExit(), 0);
    } else {
      EXPECT_TRUE(app.DestroyWorkThread());
    }
    // Cleared by the thread's detach before the application went on.
    EXPECT_EQ(Stored("Global", "CurrentRun", "TYPE"), "");
    EXPECT_EQ(CKestoBoardWorkBase::LiveCount(), 0);
    EXPECT_TRUE(script->Closed());
    script = std::make_shared<DeviceScript>();
  }
  ASSERT_TRUE(app.OnInit()); // for the fixture's own exit
}

// --- Racing
// -----------------------------------------------------------------------------

// Commands from another thread, the timers and conversion reloads race the
// loop, which drives the pointer, the side keys and the orientation. Run
// under ThreadSanitizer this shows the shared state is ordered.
TEST_F(WorkBaseTest, CommandsAndTimersRaceTheLoop) {
  // Presses of 20 reports at moving points, then a release.
  script->Generate([](int i) {
    const int n = i % 21;
    return n == 20 ? Report(2, 0, 0) : Report(0, 40 + (i / 21) % 150, 60 + n);
  });
  log->record = false;
  // Soft side keys on, one of them where the presses go.
  EnableSoftKeys();
  app.workFactory = [this](int) -> CKestoBoardWorkBase * {
    auto *scripted = new ScriptedWork(log, new ScriptedDevice(script));
    scripted->m_drive = true;
    return scripted;
  };
  ASSERT_TRUE(app.CreateWorkThread(20));
  CKestoBoardWorkBase *running = app.GetWork();
  ASSERT_NE(running, nullptr);

  constexpr int kRounds = 60;
  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  std::thread commander([&] {
    const auto pause = [](int ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    for (int i = 0; i < kRounds; ++i) {
      // Each orientation lasts for about one press, so that some points
      // are taken and some orientations finish.
      if (!app.CommandWork(ORIENT_START, 1))
        ++wrong;
      pause(40);
      if (!app.CommandWork(SIDEKEY_FLAG, 0))
        ++wrong;
      if (!app.CommandWork(ORIENT_STOP, 1))
        ++wrong;
      if (!app.CommandWork(SIDEKEY_ORIENT, 2))
        ++wrong;
      pause(5);
      if (app.CommandWork(DRIVER_SET, 0))
        ++wrong;
      if (!app.CommandWork(ORIENT_STOP, 0))
        ++wrong;
      pause(5);
    }
    done = true;
  });
  std::thread timers([&] {
    for (int i = 0; !done; ++i) {
      running->OnAppTimer(i % 2 ? APP_TIMER_SIDEKEY : APP_TIMER_RELEASE);
      running->GetOrientMode();
      running->GetScreenPoint();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // The main thread reloads the conversion and runs the posted events
  // (the side-key timer, advises of finished points).
  while (!done) {
    running->ReloadConversion();
    WxTestApp::PumpFor(5);
  }
  commander.join();
  timers.join();
  EXPECT_TRUE(WaitFor([&] { return log->handled.load() > 200; }));
  EXPECT_EQ(wrong.load(), 0);

  script->Stop();
  EXPECT_TRUE(app.DestroyWorkThread());
  EXPECT_EQ(CKestoBoardWorkBase::LiveCount(), 0);
}

} // namespace

namespace {

// The software's messages command the work thread from the main thread
// while the loop sends to the software from inside its handlers: neither
// waits for the other.
TEST_F(WorkBaseTest, UdpCommandsWhileTheLoopSends) {
  script->Generate([](int i) { return Report(0, i % 100, 50); });
  log->record = false;
  app.workFactory = [this](int) -> CKestoBoardWorkBase * {
    auto *scripted = new ScriptedWork(log, new ScriptedDevice(script));
    scripted->m_sendOnPress = true;
    return scripted;
  };
  ASSERT_TRUE(app.CreateWorkThread(20));
  ASSERT_TRUE(WaitFor([&] { return log->handled.load() > 20; }));

  constexpr int kMessages = 200;
  UdpPeer sender;
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_TRUE(
        sender.SendTo(CKestoBoardIPCSock::kListenPort,
                      i % 2 ? "#KB@ShutDownDual" : "#KB@WorkRect@0,0,2,2"));
    // Handled on the main thread, each while the loop goes on sending.
    ASSERT_TRUE(WxTestApp::PumpUntil(
        [&] { return static_cast<int>(log->Commands().size()) == i + 1; },
        10000))
        << "message " << i << " was not handled";
  }
  const auto commands = log->Commands();
  EXPECT_EQ(commands.front(), std::make_pair(int(WORK_RECT), 1));
  EXPECT_EQ(commands.back(), std::make_pair(int(SHUTDOWN_DUAL), 0));

  script->Stop();
  EXPECT_TRUE(app.DestroyWorkThread());
  EXPECT_EQ(CKestoBoardWorkBase::LiveCount(), 0);
}

} // namespace
