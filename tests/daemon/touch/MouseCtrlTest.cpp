// Pointer control against a real X server: actions go in through
// CMouseCtrlLinux (its own XTest connection), and what the server did comes
// back through XInput2 raw events seen by a second connection.
//
// Every table ends its actions with a marker motion sent through the same
// connection, so "the events before the marker" is everything the actions
// produced, in order.
#include "Linux/CMouseCtrlLinux.h"
#include "XPointerRecorder.h"
#include "XvfbDisplay.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/X.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

using Ev = XPointerEvent;
using Events = std::vector<XPointerEvent>;

const char *const kWorkType = "KestoBoardWorkDVT";
const Ev kMarker = Ev::Motion(4321, 4321);

XvfbDisplay *g_display = nullptr;

// One 1920 x 1080 server for the whole program; DISPLAY points at it.
class XEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    g_display = new XvfbDisplay;
    ASSERT_TRUE(g_display->Start(1920, 1080)) << "Xvfb did not start";
    setenv("DISPLAY", g_display->Name().c_str(), 1);
  }
  void TearDown() override {
    delete g_display;
    g_display = nullptr;
  }
};

const ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new XEnvironment);

struct Step {
  int action;
  int x, y;
};

enum class Variant { kStandard, kSmooth, kFiltered };

class MouseCtrlTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(g_display, nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldDir = cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_TRUE(recorder.Open(g_display->Name()));
    CMouseCtrlBase::ResetSmoothFilter();
  }
  void TearDown() override {
    // No button may stay held for the next test.
    if (ctrl) {
      ctrl->LeftUp();
      ctrl->RightUp();
      ctrl.reset();
    }
    EXPECT_EQ(chdir(m_oldDir.c_str()), 0);
  }

  // A pointer control whose "Constants" element holds constants (none:
  // no element).
  void
  Make(const std::string &constants =
           "LIMIT_COUNT=\"120\" LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\"") {
    std::string section = "  <" + std::string(kWorkType) + ">\n";
    if (!constants.empty())
      section += "    <Constants " + constants + " />\n";
    section += "  </" + std::string(kWorkType) + ">\n";
    dir.write("Config/config.xml", "<?xml version=\"1.0\" ?>\n<BoardDriver>\n" +
                                       section + "</BoardDriver>\n");
    ctrl = std::make_unique<CMouseCtrlLinux>(kWorkType);
    ctrl->LoadLimits();
    ASSERT_TRUE(ctrl->HasDisplay());
  }

  void Apply(const Step &s, Variant variant) {
    const int64_t p = PackScreenPoint(s.x, s.y);
    switch (variant) {
    case Variant::kStandard:
      ctrl->MouseAction(p, static_cast<PointerAction>(s.action));
      break;
    case Variant::kSmooth:
      ctrl->MouseActionSmooth(p, static_cast<PointerAction>(s.action));
      break;
    case Variant::kFiltered:
      ctrl->MouseActionFiltered(p, static_cast<PointerAction>(s.action));
      break;
    }
  }

  // Runs the steps, then returns the X events they produced.
  Events Run(const std::vector<Step> &steps,
             Variant variant = Variant::kStandard) {
    for (const Step &s : steps)
      Apply(s, variant);
    return Settle();
  }
  // The events so far: sends the marker and takes what came before it.
  Events Settle() {
    ctrl->MoveTo(kMarker.x, kMarker.y);
    bool ok = false;
    Events events = recorder.TakeUntil(kMarker, &ok, 10000);
    EXPECT_TRUE(ok) << "the marker never arrived";
    return events;
  }

  static Events ButtonsOnly(const Events &events) {
    Events buttons;
    for (const Ev &e : events)
      if (e.type != Ev::kMotion)
        buttons.push_back(e);
    return buttons;
  }
  static std::vector<Step> Repeat(int action, int x, int y, int count) {
    return std::vector<Step>(count, Step{action, x, y});
  }

  TempDir dir;
  XPointerRecorder recorder;
  std::unique_ptr<CMouseCtrlLinux> ctrl;

private:
  std::string m_oldDir;
};

TEST_F(MouseCtrlTest, PressSmoothedDragAndRelease) {
  Make();
  // Smoothing: new = trunc(0.4 x + 0.6 previous), in single precision.
  EXPECT_THAT(Run({{1, 100, 200}, {1, 200, 300}, {1, 300, 400}}),
              ElementsAre(Ev::Motion(100, 200), Ev::Press(1),
                          Ev::Motion(140, 240), Ev::Motion(204, 304)));
  EXPECT_TRUE(ctrl->IsPressed());
  int x, y;
  unsigned int mask;
  ASSERT_TRUE(recorder.QueryPointer(x, y, mask));
  EXPECT_TRUE(mask & Button1Mask);

  // The release sends no motion: the pointer stays where it was left.
  StdoutCapture out;
  EXPECT_THAT(Run({{1, 1000, 900}, {0, 1000, 900}}),
              ElementsAre(Ev::Motion(522, 542), Ev::Release(1)));
  EXPECT_EQ(out.Text(), " MouseAction 00000000000  ......\n");
  EXPECT_FALSE(ctrl->IsPressed());
  ASSERT_TRUE(recorder.QueryPointer(x, y, mask));
  EXPECT_EQ(mask & (Button1Mask | Button3Mask), 0u);
}

TEST_F(MouseCtrlTest, LongStillHoldRightClicksOncePerPress) {
  struct Case {
    const char *what;
    Variant variant;
    int action;
    std::string constants;
    int stillBefore; // stationary reports that do not click yet
    int wander;      // moving reports in between (count kept)
  };
  const std::vector<Case> cases = {
      // 3 x LIMIT_COUNT = 6: the 7th stationary report clicks.
      {"action 1", Variant::kStandard, 1, "LIMIT_COUNT=\"2\" LIMIT_MOVE=\"3\"",
       6, 0},
      {"action 1, pen wanders away and back", Variant::kStandard, 1,
       "LIMIT_COUNT=\"2\" LIMIT_MOVE=\"3\"", 6, 5},
      // 32 x LIMIT_COUNT = 64, and 6 pixels away still counts as still.
      {"action 7", Variant::kStandard, 7, "LIMIT_COUNT=\"2\" LIMIT_MOVE=\"3\"",
       64, 3},
      // LIMIT_COUNT itself for the other variants.
      {"smooth", Variant::kSmooth, 1, "LIMIT_COUNT=\"2\" LIMIT_MOVE=\"3\"", 2,
       0},
      {"filtered", Variant::kFiltered, 1, "LIMIT_COUNT=\"2\" LIMIT_MOVE=\"3\"",
       2, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Make(k.constants);
    const int near = k.action == 7 ? 506 : 502; // still, relative to 500
    std::vector<Step> steps = {{k.action, 500, 500}};
    for (int i = 0; i < k.stillBefore; ++i) {
      if (i == k.stillBefore / 2)
        for (int w = 0; w < k.wander; ++w)
          steps.push_back({k.action, 700 + w, 500});
      steps.push_back({k.action, near, near});
    }
    EXPECT_THAT(ButtonsOnly(Run(steps, k.variant)), ElementsAre(Ev::Press(1)));
    // The next stationary report clicks; many more do not click again.
    EXPECT_THAT(ButtonsOnly(Run({{k.action, near, near}}, k.variant)),
                ElementsAre(Ev::Release(1), Ev::Press(3), Ev::Release(3)));
    EXPECT_THAT(ButtonsOnly(Run(Repeat(k.action, near, near, 100), k.variant)),
                ElementsAre());
    Run({{0, near, near}}, k.variant);
    // A new press may click again.
    std::vector<Step> again = {{k.action, 500, 500}};
    for (int i = 0; i <= k.stillBefore; ++i)
      again.push_back({k.action, near, near});
    EXPECT_THAT(ButtonsOnly(Run(again, k.variant)),
                ElementsAre(Ev::Press(1), Ev::Release(1), Ev::Press(3),
                            Ev::Release(3)));
    Run({{0, near, near}}, k.variant);
  }
}

TEST_F(MouseCtrlTest, LimitCountZeroNeverRightClicks) {
  for (Variant variant :
       {Variant::kStandard, Variant::kSmooth, Variant::kFiltered}) {
    SCOPED_TRACE(static_cast<int>(variant));
    Make("LIMIT_COUNT=\"0\" LIMIT_MOVE=\"3\"");
    std::vector<Step> steps = Repeat(1, 300, 300, 400);
    steps.push_back({0, 300, 300});
    EXPECT_THAT(ButtonsOnly(Run(steps, variant)),
                ElementsAre(Ev::Press(1), Ev::Release(1)));
  }
  // The same without any "Constants" element: both limits 0.
  Make("");
  EXPECT_THAT(ButtonsOnly(Run(Repeat(7, 300, 300, 400))),
              ElementsAre(Ev::Press(1)));
}

TEST_F(MouseCtrlTest, ActionSevenLogsOncePerPress) {
  Make("LIMIT_COUNT=\"1\" LIMIT_MOVE=\"3\"");
  StdoutCapture out;
  std::vector<Step> steps = {{7, 100, 100}};
  for (int i = 0; i < 20; ++i)
    steps.push_back({7, 200 + 10 * i, 100}); // moving
  for (int i = 0; i < 33; ++i)
    steps.push_back({7, 102, 103}); // still: the 33rd clicks
  steps.push_back({7, 400, 400});
  steps.push_back({0, 400, 400});
  Run(steps);
  EXPECT_EQ(out.Text(), " m_MiceDotCount don't ++  ......\n"
                        " enter  RButton()......\n"
                        " MouseAction 00000000000  ......\n");
}

TEST_F(MouseCtrlTest, OtherActions) {
  struct Case {
    const char *what;
    std::vector<Step> steps;
    Events expected;
    bool pressedAfter;
  };
  const std::vector<Case> cases = {
      {"0 without a press: no button event", {{0, 10, 10}}, {}, false},
      {"2 right click while pressed lets the left button go",
       {{1, 50, 60}, {2, 0, 0}},
       {Ev::Motion(50, 60), Ev::Press(1), Ev::Release(1), Ev::Press(3),
        Ev::Release(3)},
       true},
      {"3 left click", {{3, 70, 80}}, {Ev::Press(1), Ev::Release(1)}, false},
      {"4 moves unsmoothed, also while pressed",
       {{1, 50, 60}, {4, 900, 800}, {1, 900, 800}},
       {Ev::Motion(50, 60), Ev::Press(1), Ev::Motion(900, 800),
        Ev::Motion(390, 356)},
       true},
      {"5 re-press while pressed",
       {{1, 50, 60}, {5, 0, 0}},
       {Ev::Motion(50, 60), Ev::Press(1), Ev::Release(1), Ev::Press(1)},
       true},
      {"5 without a press: nothing", {{5, 0, 0}}, {}, false},
      {"6 forgets the press without an event, 0 then sends nothing",
       {{1, 50, 60}, {6, 0, 0}, {0, 0, 0}},
       {Ev::Motion(50, 60), Ev::Press(1)},
       false},
      {"other numbers: nothing",
       {{8, 1, 2}, {-1, 3, 4}, {99, 5, 6}},
       {},
       false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Make();
    EXPECT_THAT(Run(k.steps), ElementsAreArray(k.expected));
    EXPECT_EQ(ctrl->IsPressed(), k.pressedAfter);
    ctrl->LeftUp(); // whatever the case left held
    Settle();
  }
}

TEST_F(MouseCtrlTest, FilteredVariantMovesOnEveryFourthSampleWhileStill) {
  Make();
  const std::vector<Step> steps = {
      {1, 1000, 500}, // press
      // The first motion passes unfiltered; ten samples then decide that
      // the pen is still (within 19 pixels of the window's first sample).
      {1, 1002, 501},
      {1, 1004, 502},
      {1, 1001, 499},
      {1, 1003, 503},
      {1, 998, 500},
      {1, 1005, 497},
      {1, 1000, 504},
      {1, 996, 501},
      {1, 1002, 498},
      {1, 1004, 500},
      // Still: groups of four, one motion to the per-axis larger of the
      // first and fourth sample, smoothed.
      {1, 1001, 503},
      {1, 997, 499},
      {1, 1003, 502},
      {1, 999, 505},
      {1, 1006, 496},
      {1, 1002, 501},
      {1, 995, 503},
      {1, 1003, 497},
  };
  EXPECT_THAT(Run(steps, Variant::kFiltered),
              ElementsAre(Ev::Motion(1000, 500), Ev::Press(1),
                          Ev::Motion(1002, 501), Ev::Motion(1004, 502),
                          Ev::Motion(1002, 500), Ev::Motion(1002, 501),
                          Ev::Motion(999, 500), Ev::Motion(1002, 498),
                          Ev::Motion(1000, 501), Ev::Motion(998, 500),
                          Ev::Motion(1000, 499), Ev::Motion(1001, 499),
                          Ev::Motion(1000, 502), Ev::Motion(1002, 498)));
  // Release: the filter starts again with an unfiltered motion, but the
  // still mode carries over into the new press (a group of four begins).
  EXPECT_THAT(Run({{0, 0, 0}, {1, 300, 300}, {1, 310, 320}, {1, 320, 330}},
                  Variant::kFiltered),
              ElementsAre(Ev::Release(1), Ev::Motion(300, 300), Ev::Press(1),
                          Ev::Motion(310, 320)));
  Run({{0, 0, 0}}, Variant::kFiltered);
}

TEST_F(MouseCtrlTest, SmoothVariantFilterResetsOnReleaseNotOnNegativeX) {
  Make();
  // Stage 1 passes its first point, then 0.2 new + 0.8 old; stage 2 passes
  // its first point, then 0.5 / 0.5. A point left of the screen is just
  // another point.
  EXPECT_THAT(Run({{1, 200, 200},
                   {1, 300, 300},
                   {1, -50, 300},
                   {1, 400, 300},
                   {0, 400, 300}},
                  Variant::kSmooth),
              ElementsAre(Ev::Motion(200, 200), Ev::Press(1),
                          Ev::Motion(300, 300), Ev::Motion(230, 300),
                          Ev::Motion(247, 300), Ev::Release(1)));
  // The release reset the filter: the next drag starts unfiltered.
  EXPECT_THAT(Run({{1, 600, 600}, {1, 700, 700}, {1, 800, 800}, {0, 0, 0}},
                  Variant::kSmooth),
              ElementsAre(Ev::Motion(600, 600), Ev::Press(1),
                          Ev::Motion(700, 700), Ev::Motion(720, 720),
                          Ev::Release(1)));
  // Actions 5 to 7 do nothing here.
  EXPECT_THAT(Run({{5, 1, 1}, {6, 1, 1}, {7, 1, 1}}, Variant::kSmooth),
              ElementsAre());
}

TEST_F(MouseCtrlTest, WeightsFallBackEachOnItsOwn) {
  struct Case {
    std::string constants;
    Ev secondMotion; // press at (100, 200), drag to (200, 300)
  };
  const std::vector<Case> cases = {
      {"RC1=\"0.5\" RC2=\"0.5\"", Ev::Motion(150, 250)},
      {"RC2=\"0.5\"", Ev::Motion(130, 220)},
      {"RC1=\"weight\" RC2=\"0.5\"", Ev::Motion(130, 220)},
      {"RC1=\"0.5\" RC2=\"\"", Ev::Motion(160, 270)},
      {"RC1=\"nan\" RC2=\"inf\"", Ev::Motion(140, 240)},
      {"RC1=\"1e300\" RC2=\"0.6\"", Ev::Motion(140, 240)}, // float overflow
      {"", Ev::Motion(140, 240)}, // no "Constants" element
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.constants);
    Make(k.constants);
    EXPECT_THAT(Run({{1, 100, 200}, {1, 200, 300}, {0, 0, 0}}),
                ElementsAre(Ev::Motion(100, 200), Ev::Press(1), k.secondMotion,
                            Ev::Release(1)));
  }
}

TEST_F(MouseCtrlTest, DefaultsWithoutConfigFile) {
  ctrl = std::make_unique<CMouseCtrlLinux>(kWorkType);
  ctrl->LoadLimits(); // no Config/config.xml here: 120, 3, 0.4, 0.6
  std::vector<Step> steps = {{1, 500, 500}};
  for (int i = 0; i < 360; ++i)
    steps.push_back({1, 502, 498});
  EXPECT_THAT(ButtonsOnly(Run(steps)), ElementsAre(Ev::Press(1)));
  EXPECT_THAT(ButtonsOnly(Run({{1, 502, 498}})),
              ElementsAre(Ev::Release(1), Ev::Press(3), Ev::Release(3)));
  // The smoother stopped at (500, 498): truncation holds it short of the
  // still pen.
  EXPECT_THAT(Run({{1, 200, 300}}), ElementsAre(Ev::Motion(380, 418)));
}

TEST_F(MouseCtrlTest, ScreenSizeAndCoordinatesBeyondTheProtocol) {
  Make();
  int width = 0, height = 0;
  ASSERT_TRUE(ctrl->GetScreenSize(width, height));
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  // X carries 16-bit coordinates: larger ones are clamped, not wrapped.
  EXPECT_THAT(Run({{4, 40000, -70000}, {4, -5, 2000}}),
              ElementsAre(Ev::Motion(32767, -32768), Ev::Motion(-5, 2000)));
}

TEST_F(MouseCtrlTest, WithoutDisplayOrXTestNothingIsInjected) {
  XvfbDisplay noXTest;
  ASSERT_TRUE(noXTest.Start(640, 480, 10000, {"-extension", "XTEST"}));
  struct Case {
    const char *display; // null: no DISPLAY
    const char *message;
  };
  const std::vector<Case> cases = {
      {nullptr, ".....TavioBoard Server must be run under in X Window!\n"},
      {noXTest.Name().c_str(),
       "[Server]........the X server has no XTEST extension: the pointer is "
       "not driven!\n"},
  };
  const std::string saved = getenv("DISPLAY");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.message);
    if (k.display)
      setenv("DISPLAY", k.display, 1);
    else
      unsetenv("DISPLAY");
    StdoutCapture out;
    {
      CMouseCtrlLinux lone(kWorkType);
      EXPECT_FALSE(lone.HasDisplay());
      lone.LoadLimits();
      for (int action = 0; action < 8; ++action)
        lone.MouseAction(PackScreenPoint(5, 5),
                         static_cast<PointerAction>(action));
      lone.MouseAction(PackScreenPoint(5, 5), PointerAction::Drag);
      lone.MouseActionSmooth(PackScreenPoint(5, 5), PointerAction::Drag);
      lone.MouseActionFiltered(PackScreenPoint(5, 5), PointerAction::Drag);
      lone.MouseAction(PackScreenPoint(5, 5), PointerAction::Release);
      int width = -1, height = -1;
      EXPECT_FALSE(lone.GetScreenSize(width, height));
      EXPECT_EQ(width, 0);
      EXPECT_EQ(height, 0);
    }
    // One message, whatever was asked of it; none when it closes.
    const std::string text = out.Text();
    EXPECT_EQ(text.find(k.message), 0u) << text;
    EXPECT_EQ(text.find(k.message, 1), std::string::npos) << text;
    EXPECT_THAT(text, HasSubstr("In CloseDisplay()\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("display closed!")));
  }
  setenv("DISPLAY", saved.c_str(), 1);

  StdoutCapture out;
  {
    CMouseCtrlLinux open(kWorkType);
    EXPECT_TRUE(open.HasDisplay());
    EXPECT_FALSE(open.OpenDisplay()); // already open
  }
  EXPECT_EQ(out.Text(), "In CloseDisplay()\n[Server]........display closed!\n");
}

// Two threads on one object, as the work thread and the main thread's
// timers use it; run under ThreadSanitizer in the thread build.
TEST_F(MouseCtrlTest, TwoThreadsShareOneObject) {
  Make("LIMIT_COUNT=\"5\" LIMIT_MOVE=\"3\"");
  auto worker = [this](int base, bool touch) {
    for (int i = 0; i < 300; ++i) {
      const int64_t p = PackScreenPoint(base + i % 7, base + i % 5);
      ctrl->MouseAction(
          p, static_cast<PointerAction>(i % 50 == 49 ? 0 : (i % 2 ? 7 : 1)));
      ctrl->MouseActionFiltered(
          p, static_cast<PointerAction>(i % 40 == 39 ? 0 : 1));
      ctrl->MouseActionSmooth(p,
                              static_cast<PointerAction>(i % 30 == 29 ? 0 : 1));
      if (touch)
        ctrl->TouchAction(p, static_cast<PointerAction>(i % 10 == 9 ? 0 : 1));
      else
        ctrl->MoveTo(base, base);
      ctrl->IsPressed();
    }
    ctrl->MouseAction(PackScreenPoint(base, base), PointerAction::Release);
  };
  std::thread a(worker, 100, true);
  std::thread b(worker, 900, false);
  a.join();
  b.join();
  ctrl->MouseActionFiltered(PackScreenPoint(1, 1), PointerAction::Release);
  ctrl->MouseActionSmooth(PackScreenPoint(1, 1), PointerAction::Release);
  Events events = Settle();
  EXPECT_FALSE(events.empty());
  EXPECT_FALSE(ctrl->IsPressed());
  int x, y;
  unsigned int mask;
  ASSERT_TRUE(recorder.QueryPointer(x, y, mask));
  EXPECT_EQ(mask & (Button1Mask | Button3Mask), 0u);
}

} // namespace
