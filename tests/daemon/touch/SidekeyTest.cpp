// The side-key process inside the real application: its texts reach a UDP
// socket playing the whiteboard software on 127.0.0.1:10000, its posted
// events start the application's real side-key timer and its child
// programs, and the timer's expiry reaches a work thread; the test then runs
// HandleBoardKey on the main thread, as the board's work thread does for
// the timer.
#include "DaemonTestApp.h"
#include "Linux/CMouseCtrlLinux.h"
#include "WxTestApp.h"
#include "XPointerRecorder.h"
#include "link/CKestoBoardIPCSock.h"
#include "support/UdpPeer.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Texts = std::vector<std::string>;

const char kDVT[] = "KestoBoardWorkDVT";

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Key positions 100 board units apart along y: the first strip at x = 0
// from y = 1000 down the board, the second at x = 30000 measured bottom to
// top (key 18 at y = 2700).
std::string KeyAttributes() {
  std::string keys;
  for (int i = 0; i < 18; ++i)
    keys += " key" + std::to_string(i) + "=\"(0.000000," +
            std::to_string(1000 + 100 * i) + ".000000)\"";
  for (int i = 0; i < 18; ++i)
    keys += " key" + std::to_string(18 + i) + "=\"(30000.000000," +
            std::to_string(2700 - 100 * i) + ".000000)\"";
  return keys;
}

std::string SidekeyConfig(int ipcPort, int softKeyFlag) {
  std::string work;
  for (const char *section : {"KestoBoardWorkDVT", "KestoBoardWorkDVTQ",
                              "KestoBoardWorkDVTH", "KestoBoardWorkIR"})
    work += std::string("  <") + section +
            ">\n"
            "    <Constants SIDEKEY_POINT_SIZE=\"500\" />\n"
            "    <Flag Enable_Soft_Sidekey=\"" +
            std::to_string(softKeyFlag) +
            "\" />\n"
            "    <HOTKEY" +
            KeyAttributes() + " />\n  </" + section + ">\n";
  return "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
         "    <port Karnum=\"" +
         std::to_string(ipcPort) +
         "\" />\n    <sort kar=\"1\" />\n  </Global>\n" + work +
         "</BoardDriver>\n";
}

// A side-key process on a clock the test moves by hand.
class ClockedSidekey : public CSidekeyProcess {
public:
  using CSidekeyProcess::CSidekeyProcess;
  void Advance(int ms) { m_ms += ms; }

protected:
  Clock::time_point Now() const override {
    return Clock::time_point(std::chrono::milliseconds(m_ms.load()));
  }

private:
  std::atomic<long> m_ms{1000000};
};

class SidekeyTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    ASSERT_TRUE(software.Bound());
    WriteConfig(1);
    record = AttachRecordingBoard();
    // The board's arrival reports.
    WxTestApp::PumpFor(100);
    Received();
    timersSeen = 0;

    orientMarker = dir.file("orient-ran");
    softwareMarker = dir.file("software-ran");
    WriteScript("Orient_Run", orientMarker);
    WriteScript("software-run", softwareMarker);
    app.softwareLauncher = dir.file("software-run");
  }

  void WriteConfig(int softKeyFlag) {
    dir.write("Config/config.xml", SidekeyConfig(ipcPort, softKeyFlag));
  }

  void WriteScript(const std::string &name, const std::string &marker) {
    const std::string path =
        dir.write(name, "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(path.c_str(), 0755);
  }

  // What the software received so far. The sends are synchronous datagrams
  // on the loopback, so everything sent is already waiting.
  Texts Received() {
    Texts all;
    std::string one;
    while (software.Receive(one, 0))
      all.push_back(one);
    return all;
  }

  // Waits for the application's side-key timer to reach the work thread,
  // then acts for the timer on the main thread.
  void ExpireTimer(CSidekeyProcess &keys) {
    ASSERT_TRUE(WxTestApp::PumpUntil(
        [&] { return record->Timers().size() > timersSeen; }));
    timersSeen = record->Timers().size();
    keys.HandleBoardKey();
  }

  UdpPeer software{CKestoBoardIPCSock::kSoftwarePort};
  std::shared_ptr<WorkRecord> record;
  std::size_t timersSeen = 0;
  std::string orientMarker, softwareMarker;
};

// A press: a soft key by index and user, or a hardware key by name.
struct Press {
  int index;
  int user;
  const char *name;
};
Press Soft(int index, int user = 1) {
  return {index, user, nullptr};
}
Press Hard(const char *name) {
  return {-1, 0, name};
}

TEST_F(SidekeyTest, PressesBecomeCommandsForTheSoftware) {
  const struct {
    const char *what;
    std::vector<Press> presses; // all within 500 ms
    Texts sent;
    bool orient = false;   // "Orient_Run" started
    bool software = false; // the whiteboard software started
    const char *front = "elfc";
    const char *back = "elbc";
    bool inBoardFrame = true;
  } cases[] = {
      {"bpen once", {Soft(6)}, {"bpen"}},
      {"bpen twice", {Soft(6), Soft(6)}, {"bped"}},
      {"second user's bpen, second strip", {Soft(24, 2)}, {"#KB@Stubpen"}},
      {"second user's gpen twice", {Soft(9, 2), Soft(9, 2)}, {"#KB@Stugped"}},
      {"second user's mouse", {Soft(5, 2)}, {"#KB@Stumous"}},
      {"second user's save has no prefix", {Soft(1, 2)}, {"save"}},
      {"save twice", {Soft(1), Soft(1)}, {"save", "save"}},
      {"orient", {Soft(16)}, {}, true},
      {"board", {Soft(35)}, {}, false, true},
      {"key A then key B", {Soft(6), Soft(1)}, {"bpen", "save"}},
      {"front once", {Hard("front")}, {"elfc"}},
      {"front twice", {Hard("front"), Hard("front")}, {"elfc", "elfd"}},
      {"back once", {Hard("back")}, {"elbc"}},
      {"back twice",
       {Hard("back"), Hard("back")},
       {"elbc", "elbd"},
       false,
       true},
      {"configured front once, cut to four letters",
       {Hard("front")},
       {"abcd"},
       false,
       false,
       "abcdef"},
      {"configured front twice",
       {Hard("front"), Hard("front")},
       {"pfrn", "pfrn"},
       false,
       false,
       "pfrn"},
      {"configured back once, outside the board frame",
       {Hard("back")},
       {"pbck"},
       false,
       false,
       "elfc",
       "pbck",
       false},
      {"configured back twice",
       {Hard("back"), Hard("back")},
       {"pbck", "pbck"},
       false,
       true,
       "elfc",
       "pbck"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(orientMarker.c_str());
    std::remove(softwareMarker.c_str());
    TheApp().Link().SetInBoardFrame(c.inBoardFrame);
    CSidekeyProcess keys(false, kDVT);
    keys.SetFrontCmd(c.front);
    keys.SetBackCmd(c.back);

    // Pressed on a thread of its own, as the work thread does.
    std::thread([&] {
      for (const Press &p : c.presses)
        if (p.name)
          keys.HandleKey(p.name);
        else
          keys.PressKey(p.index, p.user);
    }).join();
    ExpireTimer(keys);

    EXPECT_EQ(Received(), c.sent);
    EXPECT_FALSE(keys.IsPending());
    if (c.orient) {
      EXPECT_TRUE(WxTestApp::PumpUntil([&] { return Exists(orientMarker); }));
    }
    if (c.software) {
      EXPECT_TRUE(WxTestApp::PumpUntil([&] { return Exists(softwareMarker); }));
    }
  }
}

TEST_F(SidekeyTest, BackOutsideTheBoardFrameRightClicksAtTheTimer) {
  // The real pointer control on the application's X server, watched from a
  // connection of the test's own.
  CMouseCtrlLinux mouse(kDVT);
  ASSERT_TRUE(mouse.HasDisplay());
  XPointerRecorder pointer;
  ASSERT_TRUE(pointer.Open(WxTestApp::Display()));
  std::atomic<int64_t> screenPoint{PackScreenPoint(300, 200)};
  const XPointerEvent marker = XPointerEvent::Motion(11, 22);

  const struct {
    bool inBoardFrame;
    long rightClicks;
  } cases[] = {{false, 1}, {true, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.inBoardFrame ? "inside the board frame" : "outside");
    TheApp().Link().SetInBoardFrame(c.inBoardFrame);
    CSidekeyProcess keys(false, kDVT);
    keys.SetPointer(&mouse, &screenPoint);
    std::thread([&] { keys.HandleKey("back"); }).join();
    ExpireTimer(keys);
    EXPECT_EQ(Received(), Texts{"elbc"});

    // Everything pointer control sent before the marker.
    mouse.MoveTo(marker.x, marker.y);
    bool ok = false;
    const auto events = pointer.TakeUntil(marker, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::count(events.begin(), events.end(), XPointerEvent::Press(3)),
              c.rightClicks);
    EXPECT_EQ(
        std::count(events.begin(), events.end(), XPointerEvent::Release(3)),
        c.rightClicks);
  }
}

TEST_F(SidekeyTest, TimerExpiriesThatDoNotBelongToThePressAreIgnored) {
  ClockedSidekey keys(false, kDVT);

  // Nothing pending.
  keys.HandleBoardKey();
  EXPECT_THAT(Received(), IsEmpty());

  // Too early for the pending press: ignored, and the timer is asked for
  // again so that the press still acts.
  keys.PressKey(6, 1);
  ASSERT_TRUE(WxTestApp::PumpUntil(
      [&] { return record->Timers().size() > timersSeen; }));
  timersSeen = record->Timers().size();
  keys.Advance(499);
  keys.HandleBoardKey();
  EXPECT_THAT(Received(), IsEmpty());
  EXPECT_TRUE(keys.IsPending());
  EXPECT_TRUE(WxTestApp::PumpUntil(
      [&] { return record->Timers().size() > timersSeen; }));
  keys.Advance(1);
  keys.HandleBoardKey();
  EXPECT_THAT(Received(), ElementsAre("bpen"));

  // Acted on already: a second expiry does nothing.
  keys.HandleBoardKey();
  EXPECT_THAT(Received(), IsEmpty());

  // After a double press.
  keys.PressKey(6, 1);
  keys.PressKey(6, 1);
  EXPECT_THAT(Received(), ElementsAre("bped"));
  keys.Advance(600);
  keys.HandleBoardKey();
  EXPECT_THAT(Received(), IsEmpty());
}

TEST_F(SidekeyTest, PressAfterTheWindowIsASecondSinglePress) {
  // The main thread has not run the timer yet when the second press comes
  // 600 ms after the first: two single presses, never a double press.
  ClockedSidekey keys(false, kDVT);
  keys.PressKey(6, 1);
  keys.Advance(600);
  keys.PressKey(6, 1);
  EXPECT_THAT(Received(), ElementsAre("bpen"));
  // The late expiry belongs to the first press.
  keys.HandleBoardKey();
  EXPECT_THAT(Received(), IsEmpty());
  keys.Advance(500);
  keys.HandleBoardKey();
  EXPECT_THAT(Received(), ElementsAre("bpen"));
}

TEST_F(SidekeyTest, PressRacingTheTimerHasExactlyOneOutcome) {
  int doubles = 0, singles = 0;
  for (int round = 0; round < 300; ++round) {
    ClockedSidekey keys(false, kDVT);
    keys.PressKey(6, 1);
    keys.Advance(499); // the second press comes just as the timer fires

    // Both sides are released together. The clock reaches 500 ms on the
    // main thread just before the timer acts, after a number of spins that
    // changes from round to round: the press may come before or after the
    // window closes, and before or after the timer.
    std::atomic<bool> ready{false}, go{false};
    std::thread work([&] {
      ready = true;
      while (!go)
        ;
      keys.PressKey(6, 1);
    });
    while (!ready)
      ;
    go = true;
    for (volatile int spin = 0; spin < (round % 60) * 400; spin = spin + 1)
      ;
    keys.Advance(1);
    keys.HandleBoardKey();
    work.join();

    const Texts sent = Received();
    if (sent == Texts{"bped"}) {
      // The press came within the window: a double press; the expiry found
      // nothing or came too early.
      EXPECT_FALSE(keys.IsPending());
      ++doubles;
    } else {
      // The window closed first: a single press (sent by the timer or by
      // the press), and the new press waits.
      EXPECT_EQ(sent, Texts{"bpen"}) << round;
      EXPECT_TRUE(keys.IsPending()) << round;
      EXPECT_EQ(keys.GetLastKey(), "bpen");
      ++singles;
    }
  }
  EXPECT_EQ(doubles + singles, 300);
  std::cout << "double presses " << doubles << ", single presses " << singles
            << "\n";
}

TEST_F(SidekeyTest, KeyPitchAndTolerancesComeFromTheKeyPositions) {
  // Keys 100 units apart: pitch 62, tolerance 29 in y and 22 in x (32 for
  // the DVT and DVTQ work types). The configured SIDEKEY_POINT_SIZE is
  // replaced.
  const struct {
    const char *workType;
    int halfW;
  } types[] = {{"KestoBoardWorkIR", 22},
               {"KestoBoardWorkDVTH", 22},
               {"KestoBoardWorkDVT", 32},
               {"KestoBoardWorkDVTQ", 32}};
  for (const auto &t : types) {
    SCOPED_TRACE(t.workType);
    CSidekeyProcess keys(false, t.workType);
    keys.Load();
    EXPECT_TRUE(keys.IsEnabled());
    EXPECT_EQ(keys.GetPointSize(), 62);
    int halfW, halfH;
    keys.GetTolerances(halfW, halfH);
    EXPECT_EQ(halfW, t.halfW);
    EXPECT_EQ(halfH, 29);

    const int w = t.halfW;
    const struct {
      int x, y, key;
    } touches[] = {
        {w - 1, 1000, 0},           // inside in x
        {w, 1000, -1},              // on the edge: outside
        {-(w - 1), 1600, 6},        // left of the strip
        {65535 - (w - 1), 1600, 6}, // the same as a 16-bit value
        {65530, 1000, 0},           // -5
        {60000, 1000, -1},          // not wrapped
        {0, 1000 + 28, 0},          // inside in y
        {0, 1000 + 29, -1},         // between two keys
        {0, 1000 + 72, 1},
        {30000, 2700, 18}, // reversed strip
        {30000, 1000, 35},
        {15000, 1500, -1}, // between the strips
    };
    for (const auto &p : touches)
      EXPECT_EQ(keys.FindKey(p.x, p.y), p.key) << p.x << ", " << p.y;
  }
}

TEST_F(SidekeyTest, SoftKeysFollowTheFlagAndAnUnreadableFileTurnsThemOff) {
  CSidekeyProcess keys(false, kDVT);
  EXPECT_EQ(keys.FindKey(0, 1000), -1); // nothing loaded yet
  keys.Load();
  EXPECT_EQ(keys.FindKey(0, 1000), 0);

  WriteConfig(0);
  keys.LoadSoftKeyFlag();
  EXPECT_FALSE(keys.IsEnabled());
  EXPECT_EQ(keys.FindKey(0, 1000), -1);
  WriteConfig(1);
  keys.LoadSoftKeyFlag();
  EXPECT_EQ(keys.FindKey(0, 1000), 0);

  // The process's own switch wins over the file.
  CSidekeyProcess disabled(true, kDVT);
  disabled.Load();
  EXPECT_EQ(disabled.FindKey(0, 1000), -1);

  // Unreadable: off, and the keys keep their positions for when the file
  // is back.
  dir.write("Config/config.xml", "<BoardDriver>");
  keys.Load();
  EXPECT_FALSE(keys.IsEnabled());
  EXPECT_EQ(keys.FindKey(0, 1000), -1);
  double x, y;
  ASSERT_TRUE(keys.GetKey(18, x, y));
  EXPECT_EQ(x, 30000);
  EXPECT_EQ(y, 2700);
  WriteConfig(1);
  keys.LoadSoftKeyFlag();
  EXPECT_EQ(keys.FindKey(30000, 2700), 18);

  // Never read: no keys at all.
  dir.write("Config/config.xml", "<BoardDriver>");
  CSidekeyProcess fresh(false, kDVT);
  fresh.Load();
  EXPECT_FALSE(fresh.IsEnabled());
  EXPECT_EQ(fresh.GetPointSize(), 0);
}

} // namespace
