// Pointer control through a virtual uinput pointer, against an emulated
// /dev/uinput: the device the backend sets up, the evdev events of the
// pointer actions, and how the backend is chosen (with the fall-back to
// XTest when the device cannot be made).
#include "Linux/CMouseCtrlLinux.h"
#include "Linux/CMouseCtrlUinput.h"
#include "Linux/PointerControlFactory.h"
#include "UinputFixture.h"
#include "Xrandr.h"
#include "XvfbDisplay.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "testbed/EmulatedUinput.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <umockdev.h>

#include <linux/input.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// The screen the pointer is made for; its axes run from 0 to size - 1, here 0..1919 and 0..1079.
constexpr int kWidth = 1920, kHeight = 1080;

using Events = std::vector<UinputEvent>;

// One primitive: its events, then the SYN_REPORT that ends it.
Events Move(int x, int y) {
  // A motion primitive is ABS_X, then ABS_Y, then its own SYN_REPORT. ElementsAreArray compares in
  // order, so this order is part of what is checked.
  return {{EV_ABS, ABS_X, x}, {EV_ABS, ABS_Y, y}, {EV_SYN, SYN_REPORT, 0}};
}
// Each button change is closed by its own SYN_REPORT, so a click is two reports, a down and an up,
// never one.
Events Key(int code, int value) {
  return {{EV_KEY, static_cast<uint16_t>(code), value},
          {EV_SYN, SYN_REPORT, 0}};
}
// Concatenates primitives in the order given into the single stream one case expects.
Events Join(const std::vector<Events> &parts) {
  Events all;
  for (const Events &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}
const Events kLeftDown = Key(BTN_LEFT, 1), kLeftUp = Key(BTN_LEFT, 0);
const Events kRightDown = Key(BTN_RIGHT, 1), kRightUp = Key(BTN_RIGHT, 0);

// Sets an environment variable for one scope (null: unset).
class ScopedEnv {
public:
  // The old value is saved before anything changes, and a variable that was unset leaves m_old
  // empty. The destructor can then unset it again instead of setting it to an empty string. The
  // backend cases depend on that difference, because an empty WAYLAND_DISPLAY and an unset one
  // lead to different choices.
  ScopedEnv(const char *name, const char *value) : m_name(name) {
    if (const char *old = std::getenv(name))
      m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores the variable exactly as the constructor found it: its old text if it had one,
  // otherwise unset.
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }

private:
  std::string m_name;
  // Empty when the variable was unset at the start of the scope; holds the old text when it was
  // set, even to an empty string.
  std::optional<std::string> m_old;
};

class MouseCtrlUinputTest : public UinputFixture {
protected:
  // The pointer control is destroyed before the base fixture tears down, so its device is
  // destroyed on the emulated node while that node still exists.
  void TearDown() override {
    ctrl.reset();
    UinputFixture::TearDown();
  }

  // Builds the pointer for a kWidth x kHeight screen on the emulated node; if Open fails, the
  // errno it stored in error is printed through strerror.
  void Make() {
    ctrl = std::make_unique<CMouseCtrlUinput>(kWorkType, kWidth, kHeight);
    int error = 0;
    ASSERT_TRUE(ctrl->Open(CMouseCtrlUinput::kUinputNode, &error))
        << std::strerror(error);
    ctrl->LoadLimits();
  }

  std::unique_ptr<CMouseCtrlUinput> ctrl;
};

// The device must be an absolute pointer with only ABS_X/ABS_Y and two buttons, no relative axes,
// created once and not yet destroyed. The destroy only counts after the control is reset.
TEST_F(MouseCtrlUinputTest, DeviceIsAnAbsolutePointerSpanningTheScreen) {
  Make();
  const UinputSetup setup = uinput->Setup();
  EXPECT_EQ(setup.name, "TavioBoard virtual pointer");
  EXPECT_EQ(setup.bustype, BUS_VIRTUAL);
  EXPECT_EQ(setup.evBits, (std::set<int>{EV_SYN, EV_KEY, EV_ABS}));
  EXPECT_EQ(setup.keyBits, (std::set<int>{BTN_LEFT, BTN_RIGHT}));
  EXPECT_EQ(setup.absBits, (std::set<int>{ABS_X, ABS_Y}));
  EXPECT_TRUE(setup.relBits.empty());
  EXPECT_EQ(setup.absX.minimum, 0);
  EXPECT_EQ(setup.absX.maximum, kWidth - 1);
  EXPECT_EQ(setup.absY.minimum, 0);
  EXPECT_EQ(setup.absY.maximum, kHeight - 1);
  EXPECT_EQ(setup.creates, 1);
  EXPECT_EQ(setup.destroys, 0);
  EXPECT_TRUE(setup.unknownRequests.empty());
  int w = 0, h = 0;
  // The size reported is the one given to the constructor, not one read from a display.
  EXPECT_TRUE(ctrl->GetScreenSize(w, h));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);

  // Destroyed with the pointer control (detach, exit).
  ctrl.reset();
  EXPECT_EQ(uinput->Setup().destroys, 1);
}

TEST_F(MouseCtrlUinputTest, ActionsBecomeEvdevEventsEachEndedBySynReport) {
  struct Step {
    int action, x, y;
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
    Events expected;
  };
  // A long still hold: 3 x LIMIT_COUNT = 6 still reports after the press do
  // not click yet, the 7th does (left up, right down, right up). The
  // smoothed point has settled on the pen, so no motion repeats it.
  const Step still{1, 500, 400}, release{0, 500, 400};
  // A vector of 7 copies of the still step is the press plus 6 still reports; a vector of 8 is the
  // press plus 7, which reaches the right click. Each is ended by a release.
  std::vector<Step> sixStill(7, still), sevenStill(8, still);
  sixStill.push_back(release);
  sevenStill.push_back(release);
  // Worked smoothing: from (100,200) the next point 200,300 gives 0.4*200+0.6*100 = 140 and
  // 0.4*300+0.6*200 = 240. The one after that gives 0.4*300+0.6*140 = 204 and 0.4*400+0.6*240 =
  // 304. For the clamp case, -5 becomes 0, 5000 becomes 1079, 99999 becomes 1919 and -1 becomes 0.
  const std::vector<Case> cases = {
      // Smoothing: new = trunc(0.4 x + 0.6 previous); the release sends no
      // motion.
      {"press, smoothed drag, release",
       {{1, 100, 200}, {1, 200, 300}, {1, 300, 400}, {0, 300, 400}},
       Join({Move(100, 200), kLeftDown, Move(140, 240), Move(204, 304),
             kLeftUp})},
      {"six still reports: no right click", sixStill,
       Join({Move(500, 400), kLeftDown, kLeftUp})},
      {"the seventh still report right-clicks", sevenStill,
       Join({Move(500, 400), kLeftDown, kLeftUp, kRightDown, kRightUp,
             kLeftUp})},
      {"move only", {{4, 50, 60}}, Move(50, 60)},
      {"release without a press sends nothing", {{0, 10, 10}}, {}},
      {"right click now", {{2, 0, 0}}, Join({kLeftUp, kRightDown, kRightUp})},
      {"left click", {{3, 0, 0}}, Join({kLeftDown, kLeftUp})},
      {"re-press",
       {{1, 7, 8}, {5, 0, 0}, {0, 0, 0}},
       Join({Move(7, 8), kLeftDown, kLeftUp, kLeftDown, kLeftUp})},
      {"points off the screen are clamped to the axes",
       {{4, -5, 5000}, {4, 99999, -1}},
       Join({Move(0, kHeight - 1), Move(kWidth - 1, 0)})},
  };
  Make();
  // Every case runs on the same control in order, so each must leave the left button released.
  // Otherwise its state would leak into the next case's events, which IsPressed guards against.
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    for (const Step &s : k.steps)
      ctrl->MouseAction(PackScreenPoint(s.x, s.y),
                        static_cast<PointerAction>(s.action));
    EXPECT_THAT(uinput->TakeEvents(), ElementsAreArray(k.expected));
    EXPECT_FALSE(ctrl->IsPressed());
  }
}

// The cases show the rule. "xtest" or "uinput" forces that backend, even without a display. An
// unset, empty, "auto" or unknown setting is automatic: a Wayland session type, a non-empty
// WAYLAND_DISPLAY or no display gives uinput, and anything else gives XTest.
TEST(PointerBackendChoice, FollowsSettingSessionAndDisplay) {
  struct Case {
    const char *setting, *sessionType, *waylandDisplay;
    bool hasDisplay;
    PointerBackend expected;
  };
  const PointerBackend U = PointerBackend::Uinput, X = PointerBackend::XTest;
  const Case cases[] = {
      {nullptr, "x11", nullptr, true, X},
      {"auto", "x11", nullptr, true, X},
      {"", nullptr, nullptr, true, X},
      {nullptr, "wayland", nullptr, true, U}, // Xwayland is there too
      {nullptr, nullptr, "wayland-0", true, U},
      {nullptr, "x11", "", true, X}, // set but empty: no Wayland
      {nullptr, "tty", nullptr, false, U},
      {"xtest", "wayland", "wayland-0", true, X},
      {"xtest", nullptr, nullptr, false, X},
      {"uinput", "x11", nullptr, true, U},
      {"bogus", "x11", nullptr, true, X}, // unknown: automatic
      {"bogus", "wayland", nullptr, true, U},
  };
  for (const Case &k : cases) {
    // Unset values are printed as "(unset)" so that a failing null case and a failing empty-string
    // case can be told apart in the trace.
    SCOPED_TRACE(std::string(k.setting ? k.setting : "(unset)") + " / " +
                 (k.sessionType ? k.sessionType : "(unset)") + " / " +
                 (k.waylandDisplay ? k.waylandDisplay : "(unset)") + " / " +
                 (k.hasDisplay ? "display" : "no display"));
    EXPECT_EQ(ChoosePointerBackend(k.setting, k.sessionType, k.waylandDisplay,
                                   k.hasDisplay)
                  .backend,
              k.expected);
  }
}

// A size is accepted only as two positive numbers joined by one x, with nothing after them and no
// sign. 40000 is out of range, and empty or null text fails.
TEST(PointerBackendChoice, ScreenSizeSetting) {
  struct Case {
    const char *text;
    bool ok;
    int w, h;
  };
  const Case cases[] = {
      {"1920x1080", true, 1920, 1080},
      {"800x600", true, 800, 600},
      {"1x1", true, 1, 1},
      {"0x600", false, 0, 0},
      {"800x", false, 0, 0},
      {"800x600x", false, 0, 0},
      {"-800x600", false, 0, 0},
      {"40000x600", false, 0, 0},
      {"", false, 0, 0},
      {nullptr, false, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text ? k.text : "(null)");
    int w = 0, h = 0;
    EXPECT_EQ(ParseScreenSize(k.text, w, h), k.ok);
    // On failure the outputs are not compared; only a successful parse has to fill w and h.
    if (k.ok) {
      EXPECT_EQ(w, k.w);
      EXPECT_EQ(h, k.h);
    }
  }
}

// The factory in its environments: which backend, the console line, and the
// screen the axes span.
TEST_F(MouseCtrlUinputTest, FactoryChoosesFallsBackAndNamesTheChoice) {
  // Xvfb gives the Wayland and forced cases a 1280x1024 root to size the axes from. With
  // XDG_SESSION_TYPE unset, only WAYLAND_DISPLAY and DISPLAY steer the automatic choice.
  // BOARD_SCREEN_SIZE is the size used when there is no display.
  XvfbDisplay x;
  ASSERT_TRUE(x.Start(1280, 1024));
  ScopedEnv session("XDG_SESSION_TYPE", nullptr);
  ScopedEnv size("BOARD_SCREEN_SIZE", "800x600");

  struct Case {
    const char *what;
    const char *backend, *waylandDisplay;
    bool display, failCreate;
    bool uinputExpected;
    int width, height; // of the uinput axes
    const char *line;
  };
  const Case cases[] = {
      {"X session", nullptr, nullptr, true, false, false, 0, 0,
       "[Server]........pointer backend: xtest (X session)\n"},
      {"Wayland session: the Xwayland root gives the size", nullptr,
       "wayland-0", true, false, true, 1280, 1024,
       "[Server]........pointer backend: uinput (Wayland session), screen "
       "1280x1024\n"},
      {"no display: the configured size", nullptr, nullptr, false, false, true,
       800, 600,
       "[Server]........pointer backend: uinput (no X display), screen "
       "800x600\n"},
      {"forced uinput on X", "uinput", nullptr, true, false, true, 1280, 1024,
       "[Server]........pointer backend: uinput (set by "
       "BOARD_POINTER_BACKEND), screen 1280x1024\n"},
      {"forced xtest on Wayland", "xtest", "wayland-0", true, false, false, 0,
       0,
       "[Server]........pointer backend: xtest (set by "
       "BOARD_POINTER_BACKEND)\n"},
      {"uinput refused: XTest takes over", nullptr, "wayland-0", true, true,
       false, 0, 0,
       "[Server]........cannot create the uinput pointer on /dev/uinput "
       "(Operation not permitted): pointer backend: xtest\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ScopedEnv backend("BOARD_POINTER_BACKEND", k.backend);
    ScopedEnv wayland("WAYLAND_DISPLAY", k.waylandDisplay);
    ScopedEnv display("DISPLAY", k.display ? x.Name().c_str() : nullptr);
    // EPERM makes the emulated create fail, which must turn into the XTest fall-back with a
    // console line naming that error.
    uinput->FailCreate(k.failCreate ? EPERM : 0);
    // The create count keeps growing across cases, so each case checks only its own difference.
    const int createsBefore = uinput->Setup().creates;

    std::string text;
    std::unique_ptr<CMouseCtrlBase> made;
    {
      // The capture ends with this block, so gtest's own output from the checks below is not mixed
      // into the text compared.
      StdoutCapture out;
      made.reset(CreatePointerControl(kWorkType));
      text = out.Text();
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(text, k.line);
    auto *asUinput = dynamic_cast<CMouseCtrlUinput *>(made.get());
    EXPECT_EQ(asUinput != nullptr, k.uinputExpected);
    EXPECT_EQ(uinput->Setup().creates - createsBefore,
              k.uinputExpected ? 1 : 0);
    if (k.uinputExpected) {
      const UinputSetup setup = uinput->Setup();
      EXPECT_EQ(setup.absX.maximum, k.width - 1);
      EXPECT_EQ(setup.absY.maximum, k.height - 1);
    } else {
      // Every XTest outcome, including the refused-uinput fall-back, must be a CMouseCtrlLinux
      // connected to the display.
      auto *asX = dynamic_cast<CMouseCtrlLinux *>(made.get());
      ASSERT_NE(asX, nullptr);
      EXPECT_TRUE(asX->HasDisplay());
    }
  }
}

// A node that cannot be opened reports ENOENT through error. The control stays closed, and a later
// action counts no events sent.
TEST_F(MouseCtrlUinputTest, UnopenableNodeReportsItsError) {
  CMouseCtrlUinput missing(kWorkType, kWidth, kHeight);
  int error = 0;
  EXPECT_FALSE(missing.Open("/dev/no-such-uinput-node", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(missing.IsOpen());
  // Without a device every primitive is skipped.
  missing.MouseAction(PackScreenPoint(1, 2), PointerAction::Drag);
  EXPECT_EQ(missing.EventsSent(), 0u);
}

} // namespace

// With a monitor named, the axes still span the whole desktop; positions
// land in the monitor and the conversion works in the monitor's size.
TEST_F(MouseCtrlUinputTest, OnAMonitorPositionsAreOffsetIntoIt) {
  // A 3200-pixel desktop with HDMI-1 set as 1280x1024 at offset 1920,0. The axes stay 0..3199,
  // while GetScreenSize gives the monitor's size. So (0,0) lands at (1920,0), and (1279,1023)
  // lands at (1920+1279, 1023) = (3199,1023).
  XvfbDisplay x;
  ASSERT_TRUE(x.Start(3200, 1080));
  ASSERT_TRUE(
      Xrandr(x.Name(), "--setmonitor HDMI-1 1280/338x1024/271+1920+0 none"));
  ScopedEnv display("DISPLAY", x.Name().c_str());
  ctrl = std::make_unique<CMouseCtrlUinput>(kWorkType, 3200, 1080);
  int error = 0;
  ASSERT_TRUE(ctrl->Open(CMouseCtrlUinput::kUinputNode, &error))
      << std::strerror(error);
  std::string note;
  ASSERT_TRUE(ctrl->FollowMonitor("HDMI-1", note)) << note;
  EXPECT_EQ(uinput->Setup().absX.maximum, 3199);
  int w = 0, h = 0;
  EXPECT_TRUE(ctrl->GetScreenSize(w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1024);
  ctrl->MouseAction(PackScreenPoint(0, 0), PointerAction::Move);
  ctrl->MouseAction(PackScreenPoint(1279, 1023), PointerAction::Move);
  EXPECT_THAT(uinput->TakeEvents(),
              ElementsAreArray(Join({Move(1920, 0), Move(3199, 1023)})));
}

// The touch-screen backend on a named monitor: its axes span the monitor.
TEST_F(MouseCtrlUinputTest, TheTouchScreenSpansTheNamedMonitor) {
  // Unlike the pointer, whose axes span the whole desktop, the touch backend chosen by "touch"
  // reads the Monitor name from config.xml. Its MT axes then run only 0..1279 and 0..1023.
  XvfbDisplay x;
  ASSERT_TRUE(x.Start(3200, 1080));
  ASSERT_TRUE(
      Xrandr(x.Name(), "--setmonitor HDMI-1 1280/338x1024/271+1920+0 none"));
  dir.write("Config/config.xml",
            "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
            "    <Monitor name=\"HDMI-1\" />\n  </Global>\n</BoardDriver>\n");
  ScopedEnv display("DISPLAY", x.Name().c_str());
  ScopedEnv backend("BOARD_POINTER_BACKEND", "touch");
  std::string text;
  std::unique_ptr<CMouseCtrlBase> made;
  {
    StdoutCapture out;
    made.reset(CreatePointerControl(kWorkType));
    text = out.Text();
  }
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->TakesTouchFrames());
  EXPECT_THAT(text, ::testing::HasSubstr("[Server]........the touch screen "
                                         "spans monitor HDMI-1 (1280x1024)"));
  const UinputSetup setup = uinput->Setup();
  EXPECT_EQ(setup.abs.at(ABS_MT_POSITION_X).maximum, 1279);
  EXPECT_EQ(setup.abs.at(ABS_MT_POSITION_Y).maximum, 1023);
}
