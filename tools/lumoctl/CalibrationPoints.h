// The points file of `lumoctl calibrate`: where the controller measured each
// touch and where it should have been.
//
//   # the span of the target coordinates (the screen, in pixels)
//   xrange 0 1920
//   yrange 0 1080
//   # raw x, raw y (device units), target x, target y (in the span above)
//   1000 500 0 0
//   ...
//
// Blank lines and lines starting with '#' are ignored. Each range appears
// once, with two different finite ends; every point line holds four finite
// numbers; there are at least 3 and at most kMaxPoints points.
#ifndef TOOLS_LUMOCTL_CALIBRATIONPOINTS_H
#define TOOLS_LUMOCTL_CALIBRATIONPOINTS_H

#include <string>
#include <vector>

namespace lumoctl {

struct CalibrationPoints {
  static constexpr size_t kMaxPoints = 4096;
  float xRange[2] = {0, 0};
  float yRange[2] = {0, 0};
  std::vector<float> values; // 4 per point: raw x, raw y, target x, target y
  size_t Count() const { return values.size() / 4; }
};

// Parses and checks the whole text; false with a one-line reason otherwise.
bool ParseCalibrationPoints(const std::string &text, CalibrationPoints &points,
                            std::string &error);

// The local fit of the points (in the file's target units) before anything
// reaches the controller.
struct FitSummary {
  int degree = 0;     // 1, 2 or 3
  unsigned type = 0;  // the calibration type the controller will get
  double largest = 0; // largest distance of a fitted point from its target
};
// False with a reason when the points do not determine a calibration.
bool FitCalibration(const CalibrationPoints &points, FitSummary &summary,
                    std::string &error);

} // namespace lumoctl

#endif
