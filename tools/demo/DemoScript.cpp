#include "DemoScript.h"

#include "support/DvtConfig.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The calibration's four dots, in board units: x from kLeft to kRight, y
// from kTop to kBottom.
constexpr double kLeft = 1000, kRight = 32000, kTop = 500, kBottom = 32000;

// The script is drawn in fractions of the board (0..1 across, 0..1 down);
// heights are scaled by 4/3 where a shape should look round on a 4:3 screen.
BoardPoint Board(double across, double down) {
  return {kLeft + across * (kRight - kLeft), kTop + down * (kBottom - kTop)};
}

// Points every `step` (in board fractions) along the segment from a to b,
// a excluded, b included.
void AddSegment(std::vector<BoardPoint> &stroke, double ax, double ay,
                double bx, double by, double step) {
  const double length = std::hypot(bx - ax, by - ay);
  const int count = std::max(1, static_cast<int>(std::ceil(length / step)));
  for (int i = 1; i <= count; ++i) {
    const double t = static_cast<double>(i) / count;
    stroke.push_back(Board(ax + t * (bx - ax), ay + t * (by - ay)));
  }
}

std::vector<BoardPoint>
Polyline(const std::vector<std::pair<double, double>> &corners, double step) {
  std::vector<BoardPoint> stroke{Board(corners[0].first, corners[0].second)};
  for (size_t i = 1; i < corners.size(); ++i)
    AddSegment(stroke, corners[i - 1].first, corners[i - 1].second,
               corners[i].first, corners[i].second, step);
  return stroke;
}

DemoScript MakeScript() {
  constexpr double kStep = 0.006; // about 6 pixels on a 1024-pixel screen
  constexpr double kPi = 3.14159265358979323846;
  DemoScript script;

  // A wave across the top: three periods.
  std::vector<std::pair<double, double>> wave;
  for (int i = 0; i <= 240; ++i) {
    const double t = i / 240.0;
    wave.emplace_back(0.08 + 0.84 * t, 0.2 + 0.09 * std::sin(6 * kPi * t));
  }
  script.strokes.push_back(Polyline(wave, kStep));

  // A square, drawn in one stroke back to its first corner.
  script.strokes.push_back(Polyline({{0.1, 0.42},
                                     {0.32, 0.42},
                                     {0.32, 0.42 + 0.22 * 4 / 3},
                                     {0.1, 0.42 + 0.22 * 4 / 3},
                                     {0.1, 0.42}},
                                    kStep));

  // A circle.
  std::vector<std::pair<double, double>> circle;
  for (int i = 0; i <= 120; ++i) {
    const double a = 2 * kPi * i / 120.0;
    circle.emplace_back(0.53 + 0.12 * std::cos(a),
                        0.62 + 0.12 * 4 / 3 * std::sin(a));
  }
  script.strokes.push_back(Polyline(circle, kStep));

  // A zigzag.
  script.strokes.push_back(Polyline(
      {{0.72, 0.42}, {0.8, 0.58}, {0.86, 0.44}, {0.9, 0.62}, {0.94, 0.5}},
      kStep));

  script.tap = Board(0.74, 0.86);
  script.hold = Board(0.88, 0.86);
  return script;
}

} // namespace

const DemoScript &TheDemoScript() {
  static const DemoScript script = MakeScript();
  return script;
}

std::string DemoDaemonConfig(int ipcPort) {
  return DvtConfigText(ipcPort);
}

PixelPoint BoardToScreen(const BoardPoint &point, int width, int height) {
  // The corner dots are where the orientation targets were touched; the
  // targets sit 4 % of the screen in from each edge.
  return {(0.04 + 0.92 * (point.x - kLeft) / (kRight - kLeft)) * width,
          (0.04 + 0.92 * (point.y - kTop) / (kBottom - kTop)) * height};
}
