// The monitor the board maps onto, on a private Xvfb whose wide screen is
// split into monitors with xrandr: the look-up by name with its fall-backs,
// the mapping of the conversion's points onto the monitor, and the watch
// that follows a monitor redefined while it runs.
#include "Linux/ScreenArea.h"
#include "Linux/MonitorWatch.h"
#include "Xrandr.h"
#include "XvfbDisplay.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Deleter that lets a DisplayPtr close its X connection when it goes out of scope, including when
// an assertion leaves a test early.
struct DisplayCloser {
  void operator()(Display *d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A 3200 x 1080 screen: LEFT 1920 x 1080 at 0,0 and HDMI-1 1280 x 1024
// at 1920,0.
class ScreenAreaTest : public ::testing::Test {
protected:
  // The two monitors are set before the display is opened. Together they cover the 3200-pixel
  // width, 1920 + 1280, and HDMI-1 is 56 pixels shorter than the screen.
  void SetUp() override {
    ASSERT_TRUE(x.Start(3200, 1080));
    ASSERT_TRUE(Xrandr(x.Name(), "--setmonitor LEFT 1920/508x1080/286+0+0 "
                                 "none"));
    ASSERT_TRUE(Xrandr(x.Name(), "--setmonitor HDMI-1 "
                                 "1280/338x1024/271+1920+0 none"));
    display.reset(XOpenDisplay(x.Name().c_str()));
    ASSERT_NE(display, nullptr);
  }

  XvfbDisplay x;
  DisplayPtr display;
};

TEST_F(ScreenAreaTest, MonitorByNameElseTheWholeScreenWithOneLine) {
  struct Case {
    const char *name;
    int x, y, width, height;
    const char *monitor, *note;
  };
  // Names match case-sensitively, so "hdmi-1" falls back to the whole screen with a note that
  // lists the monitors. An empty name gives the whole screen and no note.
  const Case cases[] = {
      {"", 0, 0, 3200, 1080, "", ""},
      {"HDMI-1", 1920, 0, 1280, 1024, "HDMI-1", ""},
      {"LEFT", 0, 0, 1920, 1080, "LEFT", ""},
      {"hdmi-1", 0, 0, 3200, 1080, "",
       "no monitor is called hdmi-1 (monitors: LEFT, HDMI-1, screen): the "
       "board maps "
       "onto the whole screen"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // The note starts out non-empty to show that FindScreenArea overwrites it, clearing it when
    // the look-up succeeds.
    std::string note = "stale";
    const ScreenArea area = FindScreenArea(display.get(), k.name, note);
    EXPECT_EQ(area.x, k.x);
    EXPECT_EQ(area.y, k.y);
    EXPECT_EQ(area.width, k.width);
    EXPECT_EQ(area.height, k.height);
    EXPECT_EQ(area.monitor, k.monitor);
    EXPECT_EQ(note, k.note);
  }
  std::string note;
  EXPECT_EQ(DescribeScreenArea(FindScreenArea(display.get(), "HDMI-1", note)),
            "monitor HDMI-1 1280x1024+1920+0");
  EXPECT_EQ(DescribeScreenArea(FindScreenArea(display.get(), "", note)),
            "the whole screen 3200x1080");
}

TEST(ScreenAreaWithoutRandr, TheWholeScreenAndOneLine) {
  XvfbDisplay x;
  // The server is started without RANDR, so no monitor can be found by name and the area is the
  // whole 1280x1024 screen.
  ASSERT_TRUE(x.Start(1280, 1024, 10000, {"-extension", "RANDR"}));
  DisplayPtr display(XOpenDisplay(x.Name().c_str()));
  ASSERT_NE(display, nullptr);
  std::string note;
  const ScreenArea area = FindScreenArea(display.get(), "HDMI-1", note);
  EXPECT_EQ(area, (ScreenArea{0, 0, 1280, 1024, ""}));
  EXPECT_EQ(note, "the X server has no RandR 1.5 monitors: the board maps "
                  "onto the whole screen instead of monitor HDMI-1");
}

TEST(ScreenMappingTest, OffsetIntoTheMonitorAndScaledWhenItChanges) {
  ScreenMapping map;
  map.Start(ScreenArea{1920, 0, 1280, 1024, "HDMI-1"});
  EXPECT_EQ(map.Width(), 1280);
  EXPECT_EQ(map.Height(), 1024);
  struct Case {
    int x, y, mappedX, mappedY;
  };
  // A point is only offset into the monitor at first: (639,511) becomes (1920+639, 0+511) =
  // (2559,511).
  for (const Case &k : std::vector<Case>{
           {0, 0, 1920, 0}, {639, 511, 2559, 511}, {1279, 1023, 3199, 1023}}) {
    int x = k.x, y = k.y;
    map.Map(x, y);
    EXPECT_EQ(x, k.mappedX);
    EXPECT_EQ(y, k.mappedY);
  }
  // Moved and resized: the conversion's space stays 1280 x 1024 and is
  // scaled onto the new rectangle.
  map.Follow(ScreenArea{2400, 300, 640, 512, "HDMI-1"});
  EXPECT_EQ(map.Width(), 1280);
  // After the rectangle halves to 640x512, points are scaled by 0.5 and then offset: (640,512)
  // becomes (2400+320, 300+256) = (2720,556), and (1280,1024) becomes (3040,812).
  for (const Case &k : std::vector<Case>{
           {0, 0, 2400, 300}, {640, 512, 2720, 556}, {1280, 1024, 3040, 812}}) {
    int x = k.x, y = k.y;
    map.Map(x, y);
    EXPECT_EQ(x, k.mappedX);
    EXPECT_EQ(y, k.mappedY);
  }
}

TEST_F(ScreenAreaTest, TheWatchFollowsAMonitorRedefinedWhileItRuns) {
  // DISPLAY is set before the watch is made, because the watch is given no display of its own.
  ASSERT_EQ(setenv("DISPLAY", x.Name().c_str(), 1), 0);
  MonitorWatch watch;
  std::string note;
  EXPECT_EQ(watch.Follow("HDMI-1", note),
            (ScreenArea{1920, 0, 1280, 1024, "HDMI-1"}));
  EXPECT_EQ(note, "");
  // The generation is expected to rise when the watch sees the monitor change.
  const uint64_t before = watch.Generation();

  ASSERT_TRUE(Xrandr(x.Name(), "--delmonitor HDMI-1"));
  ASSERT_TRUE(Xrandr(x.Name(), "--setmonitor HDMI-1 800/211x600/159+2400+300 "
                               "none"));
  // The watch notices the redefinition on its own, so the test polls for up to five seconds and
  // prints the area it last saw on failure.
  EXPECT_TRUE(WaitFor(
      [&] {
        return watch.Current() == ScreenArea{2400, 300, 800, 600, "HDMI-1"};
      },
      5000ms))
      << DescribeScreenArea(watch.Current());
  EXPECT_GT(watch.Generation(), before);

  // Gone: the whole screen until it comes back.
  ASSERT_TRUE(Xrandr(x.Name(), "--delmonitor HDMI-1"));
  // Once the monitor is deleted, the watch must fall back to the whole 3200x1080 screen with no
  // monitor name.
  EXPECT_TRUE(WaitFor(
      [&] {
        return watch.Current() == ScreenArea{0, 0, 3200, 1080, ""};
      },
      5000ms))
      << DescribeScreenArea(watch.Current());
}

} // namespace
