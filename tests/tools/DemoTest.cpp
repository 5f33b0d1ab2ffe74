// The demo as `make demo` runs it: the real daemon on an emulated board and a
// private Xvfb. Its picture must show the scripted drawing: ink along every
// stroke, at the tap and at the long hold (with the right click's ring), and
// no ink anywhere far from the script.
#include "ProgramRun.h"

#include "DemoScript.h"
#include "PngFile.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Ink: anything not white. The ring of the right click: red.
bool Ink(const RgbImage &image, int x, int y) {
  const uint8_t *p = image.At(x, y);
  return p[0] < 200 || p[1] < 200 || p[2] < 200;
}
bool Red(const RgbImage &image, int x, int y) {
  const uint8_t *p = image.At(x, y);
  return p[0] > 150 && p[1] < 100 && p[2] < 100;
}

// Whether a pixel matching `test` lies within radius of (cx, cy).
template <typename Test>
bool Near(const RgbImage &image, double cx, double cy, int radius, Test test) {
  for (int y = int(cy) - radius; y <= int(cy) + radius; ++y)
    for (int x = int(cx) - radius; x <= int(cx) + radius; ++x)
      if (x >= 0 && y >= 0 && x < image.width && y < image.height &&
          std::hypot(x - cx, y - cy) <= radius && test(image, x, y))
        return true;
  return false;
}

// The scripted path in screen pixels, one point per pixel or so.
std::vector<PixelPoint> DensePath(const std::vector<BoardPoint> &stroke,
                                  int width, int height) {
  std::vector<PixelPoint> path;
  for (size_t i = 0; i + 1 < stroke.size(); ++i) {
    const PixelPoint a = BoardToScreen(stroke[i], width, height);
    const PixelPoint b = BoardToScreen(stroke[i + 1], width, height);
    const int steps =
        std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y))));
    for (int k = 0; k < steps; ++k)
      path.push_back(
          {a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps});
  }
  path.push_back(BoardToScreen(stroke.back(), width, height));
  return path;
}

TEST(DemoTest, PictureShowsTheScriptedDrawing) {
  TempDir dir;
  const std::string png = dir.file("demo.png");
  const ProgramResult run = RunProgram(BOARD_DEMO_PATH, {png}, 240000);
  ASSERT_EQ(0, run.status) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Tavio_Driver attached the emulated touch "
                                 "screen /dev/hidraw0"));
  EXPECT_THAT(run.out, HasSubstr("\nplayed: 4 strokes ("));
  EXPECT_THAT(run.out, HasSubstr("\nlong hold: right click after "));
  // Four strokes, the tap and the hold's press; one right click.
  EXPECT_THAT(run.out, HasSubstr("\ncanvas: 6 button-1 strokes drawn with "));
  EXPECT_THAT(run.out, HasSubstr(" motion events, 1 right click\n"));
  EXPECT_THAT(run.out, HasSubstr("\nreport to pointer motion: median "));

  RgbImage image;
  std::string error;
  ASSERT_TRUE(ReadPng(png, image, error)) << error;
  ASSERT_EQ(1024, image.width);
  ASSERT_EQ(768, image.height);
  const DemoScript &script = TheDemoScript();
  const auto isInk = [](const RgbImage &i, int x, int y) {
    return Ink(i, x, y);
  };

  // Ink along each stroke: nearly every point of the path has ink within a
  // few pixels (the smoothed pointer may cut a sharp corner).
  std::vector<PixelPoint> everything;
  for (size_t s = 0; s < script.strokes.size(); ++s) {
    SCOPED_TRACE("stroke " + std::to_string(s));
    const std::vector<PixelPoint> path =
        DensePath(script.strokes[s], image.width, image.height);
    size_t inked = 0;
    for (const PixelPoint &p : path)
      inked += Near(image, p.x, p.y, 4, isInk);
    EXPECT_GE(inked * 100, path.size() * 97)
        << inked << " of " << path.size() << " path points have ink";
    everything.insert(everything.end(), path.begin(), path.end());
  }
  const PixelPoint tap = BoardToScreen(script.tap, image.width, image.height);
  const PixelPoint hold = BoardToScreen(script.hold, image.width, image.height);
  EXPECT_TRUE(Near(image, tap.x, tap.y, 3, isInk));
  EXPECT_TRUE(Near(image, hold.x, hold.y, 3, isInk));
  EXPECT_TRUE(Near(image, hold.x, hold.y, 12, Red));
  EXPECT_FALSE(Near(image, tap.x, tap.y, 12, Red));
  everything.push_back(tap);
  everything.push_back(hold);

  // No ink far from the script: mark every pixel within 12 of it, then look
  // for ink outside the marks.
  constexpr int kReach = 12;
  std::vector<bool> nearPath(size_t(image.width) * image.height, false);
  for (const PixelPoint &p : everything)
    for (int y = int(p.y) - kReach; y <= int(p.y) + kReach; ++y)
      for (int x = int(p.x) - kReach; x <= int(p.x) + kReach; ++x)
        if (x >= 0 && y >= 0 && x < image.width && y < image.height &&
            std::hypot(x - p.x, y - p.y) <= kReach)
          nearPath[size_t(y) * image.width + x] = true;
  int stray = 0, inkTotal = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (Ink(image, x, y)) {
        ++inkTotal;
        if (!nearPath[size_t(y) * image.width + x]) {
          if (stray < 5)
            ADD_FAILURE() << "ink at (" << x << ", " << y
                          << "), far from the script";
          ++stray;
        }
      }
  EXPECT_EQ(0, stray);
  EXPECT_GT(inkTotal, 2000); // the strokes are lines, not specks
}

} // namespace
