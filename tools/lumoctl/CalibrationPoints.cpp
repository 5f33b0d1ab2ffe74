/*
 * Turns the text of a points file into a CalibrationPoints line by line, stopping at the first bad
 * line with its number in the reason. It then fits the points locally through the library's
 * Generate to report the degree, the calibration type and the worst residual. Parsing fills the
 * two ranges and the flat values array. FitCalibration reads only values and runs on the result of
 * a successful parse, which has at least 3 points.
 */
#include "CalibrationPoints.h"

#include "Console.h"

#include <Lumo/LumoCalibration.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace lumoctl {

namespace {

// A finite number that fills the whole token.
bool ParseNumber(const std::string &token, float &value) {
  // strtod sets errno only on failure, so errno is cleared first to tell a fresh ERANGE from a
  // stale one.
  errno = 0;
  char *end = nullptr;
  const double number = std::strtod(token.c_str(), &end);
  // Rejects an empty parse, trailing characters such as "12abc", overflow, inf and nan, and
  // magnitudes beyond float range, so the cast below cannot overflow: "1e39" fails, "-2.5" gives
  // -2.5.
  if (end == token.c_str() || *end != '\0' || errno == ERANGE ||
      !std::isfinite(number) || std::fabs(number) > 3.0e38)
    return false;
  value = static_cast<float>(number);
  return true;
}

bool ParseRange(std::istringstream &fields, float range[2]) {
  std::string a, b, extra;
  // Exactly two tokens must follow the keyword: "xrange 0 1920" passes, while "xrange 5 5" and
  // "xrange 0 1920 1" fail.
  return (fields >> a >> b) && !(fields >> extra) && ParseNumber(a, range[0]) &&
         ParseNumber(b, range[1]) && range[0] != range[1];
}

// One polynomial of the controller's calibration at (x, y): its ten terms
// 1, y, x, xy, y^2, x^2, y^3, xy^2, x^2y, x^3, or for a linear type the
// four 1, y, x, 0.
double Evaluate(const float *c, bool linear, double x, double y) {
  // Linear types use the first three of their four stored coefficients.
  if (linear)
    return c[0] + c[1] * y + c[2] * x;
  return c[0] + c[1] * y + c[2] * x + c[3] * x * y + c[4] * y * y +
         c[5] * x * x + c[6] * y * y * y + c[7] * x * y * y + c[8] * x * x * y +
         c[9] * x * x * x;
}

} // namespace

bool ParseCalibrationPoints(const std::string &text, CalibrationPoints &points,
                            std::string &error) {
  bool haveX = false, haveY = false;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Numbers count every line, blank and comment lines included, so they match an editor's line
    // numbers.
    const std::string where = Format("line %d: ", number);
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#')
      continue;
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "xrange" || first == "yrange") {
      bool &have = first == "xrange" ? haveX : haveY;
      if (have) {
        error = where + first + " appears twice";
        return false;
      }
      if (!ParseRange(fields,
                      first == "xrange" ? points.xRange : points.yRange)) {
        error = where + first + " needs two different finite numbers";
        return false;
      }
      have = true;
      continue;
    }
    // The line is read again from its start, because the first token, already taken by fields, is
    // part of the point.
    std::istringstream values(line);
    std::string token;
    float point[4];
    int count = 0;
    while (values >> token) {
      // The check count == 4 catches a fifth token before it would be written past the end of
      // point.
      if (count == 4 || !ParseNumber(token, point[count])) {
        error = where + "a point is four finite numbers: raw x, raw y, "
                        "target x, target y";
        return false;
      }
      ++count;
    }
    if (count != 4) {
      error = where + "a point is four finite numbers: raw x, raw y, "
                      "target x, target y";
      return false;
    }
    // Checked before appending, so the 4097th point is the one rejected.
    if (points.Count() == CalibrationPoints::kMaxPoints) {
      error =
          where + Format("more than %zu points", CalibrationPoints::kMaxPoints);
      return false;
    }
    points.values.insert(points.values.end(), point, point + 4);
  }
  // This reason carries no line number, since the whole file has been read.
  if (!haveX || !haveY) {
    error = haveX ? "the yrange line is missing" : "the xrange line is missing";
    return false;
  }
  if (points.Count() < 3) {
    error =
        Format("%zu points; a calibration needs at least 3", points.Count());
    return false;
  }
  return true;
}

bool FitCalibration(const CalibrationPoints &points, FitSummary &summary,
                    std::string &error) {
  const size_t count = points.Count();
  std::vector<_CalibrationPointPair> pairs(count);
  for (size_t i = 0; i < count; ++i) {
    const float *p = &points.values[4 * i];
    pairs[i] = {p[0], p[1], p[2], p[3]};
  }
  _CalibrationParameter fit{};
  const int result = Generate(pairs.data(), static_cast<int>(count), true,
                              CALIBRATE_BOUND_NONE, nullptr, &fit);
  if (result != X_RESULT_OK) {
    error = "the points do not determine a calibration (they lie on one line "
            "or on too few rows or columns for their number)";
    return false;
  }
  // Linear when bit 0x02 of the type is clear; linear types store 4 coefficients per axis and the
  // others 10, which sets where the second polynomial starts.
  const bool linear = (fit.type & 0x02) == 0;
  summary.type = fit.type;
  // For a nonlinear fit, the degree follows the point count: 6 points give 2, and 12 give 3.
  summary.degree = linear ? 1 : count >= 10 ? 3 : 2;
  summary.largest = 0;
  // Each residual is measured at an input point in target units: a fitted (101, 50) for the target
  // (100, 50) gives 1.0.
  for (const _CalibrationPointPair &p : pairs) {
    const double u = Evaluate(fit.coefficients, linear, p.x, p.y);
    const double v =
        Evaluate(fit.coefficients + (linear ? 4 : 10), linear, p.x, p.y);
    summary.largest = std::fmax(summary.largest, std::hypot(u - p.u, v - p.v));
  }
  return true;
}

} // namespace lumoctl
