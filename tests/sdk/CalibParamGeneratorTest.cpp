// The calibration fit against known ground truth: polynomials sampled at
// points, fitted, and compared by evaluating the stored (float, controller
// order) coefficients; the degree chosen by the number of points; sets of
// points that do not determine the polynomial; the type, bounds and scale of
// the result.
#include "CalibrateHelper/CalibParamGenerator.h"

#include <Lumo/LumoCalibration.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Pairs = std::vector<_CalibrationPointPair>;
using Field = std::function<double(double x, double y)>;

// A cubic with distinct coefficients everywhere, xy and y^2 in particular, so
// that exchanging their places shows.
double CubicU(double x, double y) {
  return 12.5 + 0.75 * x - 0.5 * y + 3e-6 * x * y - 2e-6 * y * y +
         1e-6 * x * x + 4e-11 * y * y * y - 2e-11 * x * y * y +
         3e-11 * x * x * y + 1e-11 * x * x * x;
}
double CubicV(double x, double y) {
  return -40.0 + 0.25 * x + 1.25 * y - 1.5e-6 * x * y + 2.5e-6 * y * y -
         0.5e-6 * x * x - 3e-11 * y * y * y + 1e-11 * x * y * y -
         2e-11 * x * x * y + 5e-11 * x * x * x;
}
double QuadraticU(double x, double y) {
  return 7.0 + 1.1 * x - 0.2 * y + 2e-6 * x * y - 4e-6 * y * y + 3e-6 * x * x;
}
double QuadraticV(double x, double y) {
  return 3.0 - 0.3 * x + 0.9 * y - 1e-6 * x * y + 5e-6 * y * y - 2e-6 * x * x;
}
double LinearU(double x, double y) {
  return 100.0 + 0.5 * x + 0.125 * y;
}
double LinearV(double x, double y) {
  return -20.0 - 0.25 * x + 2.0 * y;
}

// The controller's polynomial from the stored coefficients: u from 0 to 9,
// v from 10 to 19, in the order 1, y, x, xy, y^2, x^2, y^3, xy^2, x^2y, x^3;
// a linear calibration keeps u (1, y, x) at 0 to 2 and v at 4 to 6.
double Evaluate(const _CalibrationParameter &p, bool v, double x, double y) {
  const float *c = p.coefficients;
  if ((p.type & 0x02) == 0) {
    const int o = v ? 4 : 0;
    return c[o] + c[o + 1] * y + c[o + 2] * x;
  }
  const int o = v ? 10 : 0;
  return c[o] + c[o + 1] * y + c[o + 2] * x + c[o + 3] * x * y +
         c[o + 4] * y * y + c[o + 5] * x * x + c[o + 6] * y * y * y +
         c[o + 7] * x * y * y + c[o + 8] * x * x * y + c[o + 9] * x * x * x;
}

Pairs Sample(const std::vector<std::pair<double, double>> &points,
             const Field &u, const Field &v) {
  Pairs pairs;
  for (const auto &[x, y] : points)
    pairs.push_back({x, y, u(x, y), v(x, y)});
  return pairs;
}

std::vector<std::pair<double, double>> Grid(int columns, int rows) {
  std::vector<std::pair<double, double>> points;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      points.push_back({32767.0 * i / (columns - 1), 32767.0 * j / (rows - 1)});
  return points;
}

// Scattered points in general position over the raw range.
std::vector<std::pair<double, double>> Scattered(int count) {
  std::vector<std::pair<double, double>> points;
  unsigned state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 32768);
  };
  for (int i = 0; i < count; ++i) {
    const double x = next();
    points.push_back({x, next()});
  }
  return points;
}

// Checks the fitted polynomials against the truth over the whole raw range,
// between the sample points too.
void ExpectMatches(const _CalibrationParameter &p, const Field &u,
                   const Field &v) {
  for (int j = 0; j <= 8; ++j)
    for (int i = 0; i <= 8; ++i) {
      const double x = 32767.0 * i / 8, y = 32767.0 * j / 8;
      EXPECT_NEAR(u(x, y), Evaluate(p, false, x, y), 1e-2) << x << "," << y;
      EXPECT_NEAR(v(x, y), Evaluate(p, true, x, y), 1e-2) << x << "," << y;
    }
}

// An output filled with a byte no result contains, to see what was written.
_CalibrationParameter Poisoned() {
  _CalibrationParameter p;
  std::memset(&p, 0xAB, sizeof p);
  return p;
}

bool Untouched(const _CalibrationParameter &p) {
  const _CalibrationParameter poisoned = Poisoned();
  return std::memcmp(&p, &poisoned, sizeof p) == 0;
}

TEST(CalibParamGeneratorTest, FitsACubicOnAFourByFourGrid) {
  const Pairs pairs = Sample(Grid(4, 4), CubicU, CubicV);
  _CalibrationParameter p = Poisoned();
  ASSERT_EQ(0, Generate(pairs.data(), static_cast<int>(pairs.size()), true,
                        CALIBRATE_BOUND_NONE, nullptr, &p));
  EXPECT_EQ(0x0F, p.type);
  ExpectMatches(p, CubicU, CubicV);
}

TEST(CalibParamGeneratorTest, DegreeFollowsTheNumberOfPoints) {
  struct Case {
    int count;
    Field u, v;
    unsigned char type;
  };
  const Case cases[] = {
      {3, LinearU, LinearV, 0x0D},       {4, LinearU, LinearV, 0x0D},
      {5, LinearU, LinearV, 0x0D},       {6, QuadraticU, QuadraticV, 0x0F},
      {9, QuadraticU, QuadraticV, 0x0F}, {10, CubicU, CubicV, 0x0F},
      {12, CubicU, CubicV, 0x0F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    const Pairs pairs = Sample(Scattered(c.count), c.u, c.v);
    _CalibrationParameter p = Poisoned();
    ASSERT_EQ(0, Generate(pairs.data(), c.count, true, CALIBRATE_BOUND_NONE,
                          nullptr, &p));
    EXPECT_EQ(c.type, p.type);
    ExpectMatches(p, c.u, c.v);
    // The places above the degree hold zeros, not leftovers.
    std::vector<int> zeros;
    if (c.count <= 5)
      zeros = {3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    else if (c.count <= 9)
      zeros = {6, 7, 8, 9, 16, 17, 18, 19};
    for (int k : zeros)
      EXPECT_EQ(0.0f, p.coefficients[k]) << k;
  }
}

TEST(CalibParamGeneratorTest, IdentityOnThreePoints) {
  const Pairs pairs = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
  TransformParameter2D fit;
  ASSERT_EQ(0, CalibParamGenerator::CreateTransformParameter(pairs.data(), 3, 1,
                                                             &fit));
  const double expected[20] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                               0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 20; ++k)
    EXPECT_NEAR(expected[k], fit.coefficients[k], 1e-12) << k;

  _CalibrationParameter p = Poisoned();
  ASSERT_EQ(0,
            Generate(pairs.data(), 3, true, CALIBRATE_BOUND_NONE, nullptr, &p));
  EXPECT_EQ(0x0D, p.type);
  const float stored[8] = {0, 0, 1, 0, 0, 1, 0, 0};
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(stored[k], p.coefficients[k], 1e-6) << k;
  EXPECT_FLOAT_EQ(1.0f, p.scale);
}

TEST(CalibParamGeneratorTest, ScaleIsTheFourthRootOfTheProduct) {
  // u = 2x, v = 8y: (2^2)(8^2) = 256, whose fourth root is 4.
  const Pairs pairs = Sample(
      {{0, 0}, {100, 0}, {0, 100}, {100, 100}},
      [](double x, double) { return 2 * x; },
      [](double, double y) { return 8 * y; });
  _CalibrationParameter p = Poisoned();
  ASSERT_EQ(0,
            Generate(pairs.data(), 4, true, CALIBRATE_BOUND_NONE, nullptr, &p));
  EXPECT_FLOAT_EQ(4.0f, p.scale);
}

// Sets that do not determine the polynomial of the degree their size calls
// for: refused, without a try at a lower degree and without writing out.
TEST(CalibParamGeneratorTest, RefusesPointsThatDoNotDetermineTheFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<double, double>> slanted, flat, slanted10;
  // On y = 0.37 x + 13.1: the elimination leaves rounding noise, not an
  // exact zero, where the pivot of the y column should be.
  const auto line = [](double x) { return std::make_pair(x, 0.37 * x + 13.1); };
  for (double x : {100.3, 1234.567, 30001.9})
    slanted.push_back(line(x));
  for (int i = 0; i < 10; ++i) {
    slanted10.push_back(line(100.3 + 3141.59 * i));
    flat.push_back({1000.0 + 3000 * i, 0.0});
  }
  const auto affineU = [](double x, double y) { return 3 + 2 * x - y; };
  const auto affineV = [](double x, double y) { return 1 - x + 4 * y; };
  struct Case {
    const char *name;
    Pairs pairs;
  };
  const Case cases[] = {
      {"three points on a slanted line", Sample(slanted, affineU, affineV)},
      {"ten points on a slanted line", Sample(slanted10, affineU, affineV)},
      {"a 4x3 grid (three rows fix no y^3)",
       Sample(Grid(4, 3), affineU, affineV)},
      {"ten points with y = 0", Sample(flat, affineU, affineV)},
      {"a NaN coordinate", {{0, 0, 0, 0}, {1, nan, 1, 0}, {0, 1, 0, 1}}},
      {"a NaN target", {{0, 0, 0, 0}, {1, 0, nan, 0}, {0, 1, 0, 1}}},
      {"an infinite coordinate", {{0, 0, 0, 0}, {inf, 0, 1, 0}, {0, 1, 0, 1}}},
      {"an infinite target", {{0, 0, 0, 0}, {1, 0, inf, 0}, {0, 1, 0, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    _CalibrationParameter p = Poisoned();
    EXPECT_EQ(-1, Generate(c.pairs.data(), static_cast<int>(c.pairs.size()),
                           true, CALIBRATE_BOUND_NONE, nullptr, &p));
    EXPECT_TRUE(Untouched(p));
  }
}

TEST(CalibParamGeneratorTest, TooFewPoints) {
  const Pairs pairs = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
  for (int count : {2, 0, -1}) {
    _CalibrationParameter p = Poisoned();
    EXPECT_EQ(16, Generate(pairs.data(), count, true, CALIBRATE_BOUND_NONE,
                           nullptr, &p))
        << count;
    EXPECT_TRUE(Untouched(p));
  }
  TransformParameter2D fit;
  EXPECT_EQ(16, CalibParamGenerator::CreateTransformParameter(pairs.data(), 5,
                                                              2, &fit));
}

TEST(CalibParamGeneratorTest, NullArguments) {
  const Pairs pairs = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
  EXPECT_EQ(-1, Generate(pairs.data(), 3, true, CALIBRATE_BOUND_NONE, nullptr,
                         nullptr));
  _CalibrationParameter p = Poisoned();
  EXPECT_EQ(-1, Generate(nullptr, 3, true, CALIBRATE_BOUND_NONE, nullptr, &p));
  EXPECT_TRUE(Untouched(p));
}

// Disabled calibration: type 0 and nothing else, even without points.
TEST(CalibParamGeneratorTest, DisabledWritesOnlyTheType) {
  _CalibrationParameter p = Poisoned();
  EXPECT_EQ(0, Generate(nullptr, 0, false, CALIBRATE_BOUND_NONE, nullptr, &p));
  EXPECT_EQ(0, p.type);
  _CalibrationParameter rest = p;
  rest.type = 0xAB;
  EXPECT_TRUE(Untouched(rest));
}

TEST(CalibParamGeneratorTest, BoundModes) {
  const Pairs linear = Sample(Scattered(3), LinearU, LinearV);
  const Pairs quadratic = Sample(Scattered(6), QuadraticU, QuadraticV);
  const _X_RectangleF bounds = {10.0f, 4000.0f, 20.0f, 3000.0f};
  const _X_RectangleF zero = {0, 0, 0, 0};
  struct Case {
    const Pairs *pairs;
    int mode;
    const _X_RectangleF *bounds;
    int result;
    unsigned char type;
    const _X_RectangleF *stored;
  };
  const Case cases[] = {
      {&linear, 0, &bounds, 0, 0x0D, &zero}, // mode 0 carries no bounds
      {&linear, 0, nullptr, 0, 0x0D, &zero},
      {&linear, 1, &bounds, 0, 0x15, &bounds},
      {&linear, 2, &bounds, 0, 0x1D, &bounds},
      {&quadratic, 0, nullptr, 0, 0x0F, &zero},
      {&quadratic, 1, &bounds, 0, 0x17, &bounds},
      {&quadratic, 2, &bounds, 0, 0x1F, &bounds},
      {&linear, 1, nullptr, -1, 0, nullptr},
      {&linear, 2, nullptr, -1, 0, nullptr},
      {&linear, 3, &bounds, -1, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pairs->size() << " points, mode " << c.mode);
    _CalibrationParameter p = Poisoned();
    ASSERT_EQ(c.result,
              Generate(c.pairs->data(), static_cast<int>(c.pairs->size()), true,
                       static_cast<_CalibrateBoundMode>(c.mode), c.bounds, &p));
    if (c.result != 0) {
      EXPECT_TRUE(Untouched(p));
      continue;
    }
    EXPECT_EQ(c.type, p.type);
    EXPECT_EQ(0, std::memcmp(&p.bounds, c.stored, sizeof p.bounds));
    const unsigned char reserved[3] = {0, 0, 0};
    EXPECT_EQ(0, std::memcmp(p.reserved, reserved, sizeof reserved));
  }
}

} // namespace
