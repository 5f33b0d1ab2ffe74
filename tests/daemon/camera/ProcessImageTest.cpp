// The light-spot processing on synthetic frames: a camera that hands out
// RGB frames the test paints and records the control calls.
#include "camera/CProcessImage.h"

#include "camera/CCameraBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int W = CProcessImage::kWidth;
constexpr int H = CProcessImage::kHeight;

using Image = std::vector<unsigned char>;

Image Dark(unsigned char level = 0) {
  return Image(CProcessImage::kImageBytes, level);
}

// Adds grey value v x coverage to pixel (x, y).
void AddGrey(Image &img, int x, int y, double v) {
  if (x < 0 || y < 0 || x >= W || y >= H)
    return;
  unsigned char *p = &img[(y * W + x) * 3];
  for (int c = 0; c < 3; ++c)
    p[c] = static_cast<unsigned char>(std::lround(std::min(255.0, p[c] + v)));
}

// A filled rectangle of columns x0..x1 and rows y0..y1 (inclusive).
void Square(Image &img, int x0, int y0, int x1, int y1, double v = 200) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      AddGrey(img, x, y, v);
}

// A square of side `side` pixels whose left/top edge lies at the real
// coordinates (left, top), painted with area coverage: its true centre is
// (left + side/2, top + side/2) in pixel-centre coordinates minus 0.5.
void CoveredSquare(Image &img, double left, double top, int side, double v) {
  for (int y = static_cast<int>(top) - 1; y <= top + side + 1; ++y) {
    for (int x = static_cast<int>(left) - 1; x <= left + side + 1; ++x) {
      const double cx = std::max(0.0, std::min(x + 1.0, left + side) -
                                          std::max<double>(x, left));
      const double cy = std::max(0.0, std::min(y + 1.0, top + side) -
                                          std::max<double>(y, top));
      if (cx * cy > 0)
        AddGrey(img, x, y, v * cx * cy);
    }
  }
}

// A camera whose frames are queued RGB images.
class FakeCamera final : public CCameraBase {
public:
  FakeCamera() { m_bOpen = true; }
  void Queue(const Image &img) { m_frames.push_back(img); }
  bool WaitFrame(unsigned, int) override {
    if (m_frames.empty())
      return false;
    m_last = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
  }
  void ToRGB(unsigned char *out) override {
    std::memcpy(out, m_last.data(), m_last.size());
  }
  bool SetControl(int index, int value) override {
    m_controls.emplace_back(index, value);
    return true;
  }
  void Close() { m_bOpen = false; }

  std::vector<std::pair<int, int>> m_controls;

private:
  std::deque<Image> m_frames;
  Image m_last = Dark();
};

// Short start-up for the detection tests.
ImageSettings Quick() {
  ImageSettings s;
  s.expCount = 25;
  return s;
}

// Feeds the start-up frames (dark) so that the next frame is detected.
void Settle(FakeCamera &camera, CProcessImage &proc, const Image &bg = Dark()) {
  while (proc.GetCounter() <= Quick().expCount) {
    camera.Queue(bg);
    ASSERT_TRUE(proc.Step());
  }
}

std::vector<LtReport> Drain(CProcessImage &proc) {
  std::vector<LtReport> out;
  LtReport r;
  while (proc.GetReport(r))
    out.push_back(r);
  return out;
}

std::vector<LtReport> Feed(FakeCamera &camera, CProcessImage &proc,
                           const Image &img, int frames = 1) {
  for (int i = 0; i < frames; ++i) {
    camera.Queue(img);
    EXPECT_TRUE(proc.Step());
  }
  return Drain(proc);
}

// Dark frames until a pen seen last is reported gone (its track freed, so
// the next spot starts the first track again).
void Lift(FakeCamera &camera, CProcessImage &proc) {
  Feed(camera, proc, Dark(), 11);
}

Image Pen(int x, int y) {
  Image img = Dark();
  Square(img, x - 2, y - 2, x + 2, y + 2);
  return img;
}

TEST(ProcessImageTest, TuningSetsControlsSearchesExposureAndLearns) {
  FakeCamera camera;
  CProcessImage proc(&camera, ImageSettings());
  // Frames 0..12 bright (mean channel 20), then dark: the exposure search
  // lowers the exposure at frames 11 and (after restarting at 6) again.
  const Image bright = Dark(20);
  for (int i = 0; i < 12; ++i) {
    camera.Queue(bright);
    ASSERT_TRUE(proc.Step());
  }
  EXPECT_FALSE(proc.Step()) << "no frame: the counter stays";
  EXPECT_EQ(6, proc.GetCounter());
  using P = std::pair<int, int>;
  const std::vector<P> expected = {{0, 60},
                                   {1, 85},
                                   {5, 100},
                                   {6, CProcessImage::ExposureValue(-6)},
                                   {6, CProcessImage::ExposureValue(-7)}};
  EXPECT_EQ(expected, camera.m_controls);
  EXPECT_EQ(-8, proc.GetExposure());
  EXPECT_EQ(156, CProcessImage::ExposureValue(-6));

  while (proc.GetCounter() <= 80) {
    camera.Queue(Dark(2));
    ASSERT_TRUE(proc.Step());
  }
  // The first background sets the exposure one step darker.
  ASSERT_EQ(6u, camera.m_controls.size());
  EXPECT_EQ(P(6, CProcessImage::ExposureValue(-8)), camera.m_controls.back());
}

TEST(ProcessImageTest, ASpotPresentWhileLearningIsNeverDetected) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  const Image lamp = Pen(100, 100); // a steady lamp in view while learning
  Settle(camera, proc, lamp);
  EXPECT_TRUE(Drain(proc).empty());
  // The lamp stays: nothing; a pen elsewhere: found.
  EXPECT_TRUE(Feed(camera, proc, lamp, 5).empty());
  Image both = lamp;
  Square(both, 198, 58, 202, 62);
  const auto reports = Feed(camera, proc, both);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(1, reports[0].tState);
  EXPECT_EQ(2000, reports[0].tx);
  EXPECT_EQ(600, reports[0].ty);
  EXPECT_EQ(0, reports[0].sState);
}

TEST(ProcessImageTest, CentresOfSquaresAndSubPixelSteps) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  // Whole squares: the centre is their middle.
  const struct {
    int x0, y0, x1, y1;
  } squares[] = {{100, 100, 104, 104}, {50, 60, 53, 63}, {200, 30, 206, 36}};
  for (const auto &s : squares) {
    Image img = Dark();
    Square(img, s.x0, s.y0, s.x1, s.y1);
    Lift(camera, proc);
    const auto r = Feed(camera, proc, img);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(5 * (s.x0 + s.x1), r[0].tx);
    EXPECT_EQ(5 * (s.y0 + s.y1), r[0].ty);
  }
  // A spot moving in tenths of a pixel is followed tenth by tenth.
  Lift(camera, proc);
  for (int k = 0; k <= 10; ++k) {
    SCOPED_TRACE(k);
    Image img = Dark();
    const double left = 150 + 0.1 * k, top = 120 + 0.1 * k;
    CoveredSquare(img, left, top, 5, 200);
    const auto r = Feed(camera, proc, img);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(std::lround(10 * (left + 2.5 - 0.5)), r[0].tx);
    EXPECT_EQ(std::lround(10 * (top + 2.5 - 0.5)), r[0].ty);
  }
}

TEST(ProcessImageTest, SpotsAtTheCornersAndAStrayRegionStayInside) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  // A region reaching past the picture, given mirrored: clamped and ordered.
  proc.SetImageParam(CProcessImage::PackPair(-50, 900),
                     CProcessImage::PackPair(700, -20));
  int l, r, t, b;
  proc.GetRegion(l, r, t, b);
  EXPECT_EQ(0, l);
  EXPECT_EQ(W, r);
  EXPECT_EQ(0, t);
  EXPECT_EQ(H, b);

  const struct {
    int x0, y0;
  } corners[] = {{0, 0}, {W - 4, 0}, {0, H - 4}, {W - 4, H - 4}};
  for (const auto &c : corners) {
    SCOPED_TRACE(c.x0 * 1000 + c.y0);
    Image img = Dark();
    Square(img, c.x0, c.y0, c.x0 + 3, c.y0 + 3);
    Lift(camera, proc);
    const auto rep = Feed(camera, proc, img);
    ASSERT_EQ(1u, rep.size());
    EXPECT_GE(rep[0].tx, 0);
    EXPECT_LT(rep[0].tx, 10 * W);
    EXPECT_GE(rep[0].ty, 0);
    EXPECT_LT(rep[0].ty, 10 * H);
    // The window kept to the picture sees the whole square.
    EXPECT_EQ(10 * c.x0 + 15, rep[0].tx);
    EXPECT_EQ(10 * c.y0 + 15, rep[0].ty);
  }

  // A narrow region at the edge: the window still stays in the picture.
  proc.SetImageParam(CProcessImage::PackPair(W, W - 6),
                     CProcessImage::PackPair(H - 6, H));
  Image img = Dark();
  Square(img, W - 5, H - 5, W - 2, H - 2);
  Lift(camera, proc);
  const auto rep = Feed(camera, proc, img);
  ASSERT_EQ(1u, rep.size());
  EXPECT_EQ(10 * (W - 5) + 15, rep[0].tx);
}

TEST(ProcessImageTest, ShapeTableAndTheThirdSpotIgnored) {
  const struct {
    const char *what;
    int w, h;
    bool pen;
  } shapes[] = {{"10 x 10 pen", 10, 10, true},
                {"30 x 20 large light", 30, 20, false},
                {"20 x 5 neither", 20, 5, false},
                {"2 x 1 too small", 2, 1, false}};
  for (const auto &s : shapes) {
    SCOPED_TRACE(s.what);
    FakeCamera camera;
    CProcessImage proc(&camera, Quick());
    Settle(camera, proc);
    Image img = Dark();
    // Side lengths are max - min.
    Square(img, 100, 100, 100 + s.w, 100 + s.h);
    const auto r = Feed(camera, proc, img);
    EXPECT_EQ(s.pen ? 1u : 0u, r.size());
  }

  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  Image three = Dark();
  Square(three, 40, 40, 44, 44);
  Square(three, 140, 80, 144, 84);
  Square(three, 240, 120, 244, 124);
  const auto r = Feed(camera, proc, three);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(1, r[0].tState);
  EXPECT_EQ(420, r[0].tx);
  EXPECT_EQ(1, r[0].sState);
  EXPECT_EQ(1420, r[0].sx);
}

TEST(ProcessImageTest, ScatteredNoiseIsCappedAndDoesNotOverrun) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  // Isolated bright pixels everywhere: far more clusters than the cap.
  Image noise = Dark();
  for (int y = 0; y < H; y += 12)
    for (int x = 0; x < W; x += 12)
      AddGrey(noise, x, y, 200);
  EXPECT_TRUE(Feed(camera, proc, noise).empty()) << "single pixels: no pen";
}

TEST(ProcessImageTest, ADarkWindowGivesNoSpot) {
  // Thresholds that let black pixels through (a misconfigured file) and a
  // pen-sized region: the rectangle found has a window without any light,
  // which has no centre rather than a division by zero.
  ImageSettings s = Quick();
  s.newV = -1;
  s.bkUpV = -1;
  FakeCamera camera;
  CProcessImage proc(&camera, s);
  Settle(camera, proc);
  proc.SetImageParam(CProcessImage::PackPair(105, 100),
                     CProcessImage::PackPair(100, 105));
  EXPECT_TRUE(Feed(camera, proc, Dark(), 3).empty());
}

TEST(ProcessImageTest, ALargeLightLasting41FramesRepeatsTheExposureControl) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  const size_t controlsBefore = camera.m_controls.size();
  Image lamp = Dark();
  Square(lamp, 100, 100, 130, 120);
  for (int i = 0; i < 40; ++i)
    Feed(camera, proc, lamp);
  EXPECT_GT(proc.GetCounter(), Quick().expCount) << "40 frames: still running";
  Feed(camera, proc, lamp);
  EXPECT_EQ(3, proc.GetCounter()) << "the 41st frame restarts the tuning";
  // Two frames on, the exposure is set again.
  Feed(camera, proc, Dark(), 3);
  ASSERT_EQ(controlsBefore + 1, camera.m_controls.size());
  EXPECT_EQ(CProcessImage::CTRL_EXPOSURE, camera.m_controls.back().first);
}

// Lit and dark runs; returns the states of the reports, in order.
std::vector<int> Blinks(const std::vector<std::pair<bool, int>> &runs) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  std::vector<int> states;
  for (const auto &run : runs) {
    for (int i = 0; i < run.second; ++i) {
      const auto r = Feed(camera, proc, run.first ? Pen(100, 100) : Dark());
      for (const auto &rep : r)
        states.push_back(rep.tState);
    }
  }
  return states;
}

TEST(ProcessImageTest, BlinkPatterns) {
  using V = std::vector<int>;
  const struct {
    const char *what;
    std::vector<std::pair<bool, int>> runs;
    V states;
  } cases[] = {
      {"ratios 2: button 8",
       {{true, 3}, {false, 3}, {true, 3}, {false, 6}, {true, 3}, {false, 1}},
       V{1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 8}},
      {"ratios 4: button 9",
       {{true, 3}, {false, 3}, {true, 3}, {false, 12}, {true, 3}, {false, 1}},
       V{1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 9}},
      {"dark run of 40: no code",
       {{true, 3}, {false, 3}, {true, 3}, {false, 40}, {true, 3}, {false, 3}},
       V{1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 2}},
      {"a stroke then darkness: lifted after three dark frames",
       {{true, 30}, {false, 2}},
       V(30, 1)},
      {"one lit frame then eleven dark", {{true, 1}, {false, 11}}, V{1, 2}},
      {"short lit runs are not closed by a dark frame",
       {{true, 1}, {false, 1}, {true, 1}, {false, 10}},
       V{1, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.states, Blinks(c.runs));
  }
  // The stroke's third dark frame.
  V stroke(30, 1);
  stroke.push_back(2);
  EXPECT_EQ(stroke, Blinks({{true, 30}, {false, 3}}));
  // Eleven dark frames after the short runs.
  EXPECT_EQ((V{1, 1, 2}),
            Blinks({{true, 1}, {false, 1}, {true, 1}, {false, 11}}));
}

TEST(ProcessImageTest, TwoCrossingPensKeepTheirTracks) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  // T runs from the upper left down to the right, S from the lower left up
  // to the right, 40 pixels to T's right: half-way the upper spot (the
  // first found) changes from T to S.
  for (int i = 0; i <= 20; ++i) {
    SCOPED_TRACE(i);
    const int tx = 60 + 10 * i, ty = 60 + 6 * i;
    const int sx = tx + 40, sy = 180 - 6 * i;
    Image img = Dark();
    Square(img, tx - 2, ty - 2, tx + 2, ty + 2);
    Square(img, sx - 2, sy - 2, sx + 2, sy + 2);
    const auto r = Feed(camera, proc, img);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(1, r[0].tState);
    EXPECT_EQ(1, r[0].sState);
    EXPECT_EQ(10 * tx, r[0].tx);
    EXPECT_EQ(10 * ty, r[0].ty);
    EXPECT_EQ(10 * sx, r[0].sx);
    EXPECT_EQ(10 * sy, r[0].sy);
  }
}

TEST(ProcessImageTest, AFullRingDropsTheOldestRecord) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  Settle(camera, proc);
  // 105 frames of a pen moving one pixel each; nobody reads meanwhile.
  for (int i = 0; i < 105; ++i) {
    camera.Queue(Pen(50 + i, 100));
    ASSERT_TRUE(proc.Step());
  }
  const auto r = Drain(proc);
  ASSERT_EQ(size_t(CProcessImage::kRingSize), r.size())
      << "a lapped ring is full, not empty";
  EXPECT_EQ(5u, proc.DroppedRecords());
  EXPECT_EQ(10 * 55, r.front().tx) << "the five oldest were dropped";
  EXPECT_EQ(10 * 154, r.back().tx);
}

TEST(ProcessImageTest, TheThreadProducesAndAStoppedCameraLeavesItWaiting) {
  FakeCamera camera;
  CProcessImage proc(&camera, Quick());
  for (int i = 0; i <= Quick().expCount; ++i)
    camera.Queue(Dark());
  camera.Queue(Pen(100, 100));
  // The frames are queued before the thread starts; it owns the camera from
  // then on.
  ASSERT_TRUE(proc.Start());
  EXPECT_FALSE(proc.Start());
  LtReport r;
  ASSERT_TRUE(proc.WaitReport(r, 10000));
  EXPECT_EQ(1000, r.tx);
  EXPECT_FALSE(proc.WaitReport(r, 20)) << "nothing more arrives";

  // Once the camera has stopped for good no record can come: a waiting
  // reader sleeps past its time-out until it is interrupted (a stop
  // request), and an interrupt made before the wait ends the next one.
  camera.Close();
  // The image thread notices at its next pass (a few milliseconds).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto began = std::chrono::steady_clock::now();
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    proc.Interrupt();
  });
  EXPECT_FALSE(proc.WaitReport(r, 20));
  later.join();
  EXPECT_GE(std::chrono::steady_clock::now() - began,
            std::chrono::milliseconds(300))
      << "the reader waited for the interrupt, not for its time-out";
  proc.Interrupt();
  EXPECT_FALSE(proc.WaitReport(r, 20)) << "an earlier interrupt ends it";
  proc.Stop();
  proc.Stop();
}

TEST(ProcessImageTest, SettingsComeFromTheCameraElement) {
  const ImageSettings missing = ImageSettings::Load("/nonexistent/config.xml");
  EXPECT_EQ(150, missing.bkUpV);
  EXPECT_EQ(80, missing.expCount);
  EXPECT_EQ(-7, missing.exposure);
}

} // namespace
