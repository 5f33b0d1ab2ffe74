#include "CalibParamGenerator.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

namespace CalibParamGenerator {

namespace {

// Moments are needed up to degree 2 x 3 in each variable.
constexpr int kMaxPower = 2 * kMaxLevel;

// The exponents (a, b) of the term x^a y^b, degree by degree and, within a
// degree, by rising power of x: 1, y, x, y^2, xy, x^2, y^3, xy^2, x^2y, x^3.
struct Exponents {
  int a;
  int b;
};

constexpr Exponents TermExponents(int k) {
  int degree = 0;
  while (k > degree) {
    k -= degree + 1;
    ++degree;
  }
  return {k, degree - k};
}

// Where the controller keeps the coefficient of the fit's term k: the
// controller lists xy before y^2, the fit y^2 before xy.
constexpr int ControllerIndex(int k) {
  return k == 3 ? 4 : k == 4 ? 3 : k;
}

// Type bits of the calibration parameter.
constexpr unsigned char kTypeLinear = 0x05;
constexpr unsigned char kTypeHigher = 0x07;
constexpr unsigned char kTypeBounds[] = {0x08, 0x10, 0x18};

// The fourth root of (cx^2 + cy^2)(cx'^2 + cy'^2): sums and product in single
// precision, the roots in double.
float Scale(float uX, float uY, float vX, float vY) {
  const float u = uX * uX + uY * uY;
  const float v = vX * vX + vY * vY;
  const float product = u * v;
  return static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(product))));
}

bool AllFinite(const _CalibrationParameter &parameter) {
  for (float c : parameter.coefficients)
    if (!std::isfinite(c))
      return false;
  return std::isfinite(parameter.scale);
}

} // namespace

X_Result CreateTransformParameter(const CalibrationPointPair *touchPointPair,
                                  X_Int32 count, X_UInt8 calibrationLevel,
                                  TransformParameter2D *pTransformParameter) {
  assert(touchPointPair != 0);
  assert(pTransformParameter != 0);
  assert(calibrationLevel <= 3);

  const int terms = TermCount(calibrationLevel);
  if (count < terms)
    return X_RESULT_TOO_FEW_POINTS;

  // Moments M(a, b) = sum of x^a y^b, and the right-hand sides
  // U(a, b) = sum of u x^a y^b, V(a, b) = sum of v x^a y^b, over the points
  // in their order.
  double moment[kMaxPower + 1][kMaxPower + 1] = {};
  double ru[kMaxTerms] = {};
  double rv[kMaxTerms] = {};
  const int maxPower = 2 * calibrationLevel;
  for (X_Int32 i = 0; i < count; ++i) {
    const CalibrationPointPair &pair = touchPointPair[i];
    double xPower[kMaxPower + 1];
    double yPower[kMaxPower + 1];
    xPower[0] = yPower[0] = 1.0;
    for (int p = 1; p <= maxPower; ++p) {
      xPower[p] = xPower[p - 1] * pair.x;
      yPower[p] = yPower[p - 1] * pair.y;
    }
    for (int a = 0; a <= maxPower; ++a)
      for (int b = 0; a + b <= maxPower; ++b)
        moment[a][b] += xPower[a] * yPower[b];
    for (int k = 0; k < terms; ++k) {
      const Exponents e = TermExponents(k);
      ru[k] += pair.u * xPower[e.a] * yPower[e.b];
      rv[k] += pair.v * xPower[e.a] * yPower[e.b];
    }
  }

  // The normal equations: A[k][l] = M(a_k + a_l, b_k + b_l).
  double A[kMaxTerms][kMaxTerms];
  double diagonal[kMaxTerms];
  for (int k = 0; k < terms; ++k) {
    const Exponents ek = TermExponents(k);
    for (int l = 0; l < terms; ++l) {
      const Exponents el = TermExponents(l);
      A[k][l] = moment[ek.a + el.a][ek.b + el.b];
    }
    diagonal[k] = A[k][k];
  }

  // Gauss-Jordan elimination, column by column. A pivot that is zero up to
  // rounding relative to its column's scale means the points do not fix that
  // term (collinear points, too few distinct rows or columns): an exact test
  // for 0.0 would let rounding noise through as a pivot and "solve" with
  // arbitrary coefficients. The negated comparison also rejects NaN.
  for (int k = 0; k < terms; ++k) {
    const double threshold = kPivotTolerance * std::fabs(diagonal[k]);
    int p = k;
    while (p < terms && !(std::fabs(A[p][k]) > threshold))
      ++p;
    if (p == terms)
      return X_RESULT_SINGULAR;
    if (p != k) {
      for (int j = 0; j < terms; ++j)
        std::swap(A[p][j], A[k][j]);
      std::swap(ru[p], ru[k]);
      std::swap(rv[p], rv[k]);
    }
    for (int i = 0; i < terms; ++i) {
      if (i == k)
        continue;
      const double f = A[i][k] / A[k][k];
      A[i][k] = 0.0;
      for (int j = k + 1; j < terms; ++j)
        A[i][j] -= A[k][j] * f;
      ru[i] -= ru[k] * f;
      rv[i] -= f * rv[k];
    }
  }
  for (int k = 0; k < terms; ++k) {
    ru[k] /= A[k][k];
    rv[k] /= A[k][k];
  }

  TransformParameter2D result{};
  for (int k = 0; k < terms; ++k) {
    result.coefficients[k] = ru[k];
    result.coefficients[kMaxTerms + k] = rv[k];
  }
  *pTransformParameter = result;
  return X_RESULT_OK;
}

X_Result Generate(const _CalibrationPointPair *pairs, int count, bool enable,
                  int mode, const _X_RectangleF *bounds,
                  _CalibrationParameter *out) {
  if (!out)
    return X_RESULT_SINGULAR;
  if (!enable) {
    out->type = 0;
    return X_RESULT_OK;
  }
  if (!pairs)
    return X_RESULT_SINGULAR;

  // The highest degree the points allow; a singular system at that degree is
  // an answer, not a reason to try a lower one.
  TransformParameter2D fit{};
  int level = kMaxLevel;
  for (;; --level) {
    const X_Result result = CreateTransformParameter(
        pairs, count, static_cast<X_UInt8>(level), &fit);
    if (result == X_RESULT_OK)
      break;
    if (result != X_RESULT_TOO_FEW_POINTS || level == 1)
      return result;
  }

  // Built in a zeroed local and stored only when complete: the places a
  // linear calibration leaves free, the reserved bytes and the bounds of mode
  // 0 are zeros, and a refusal leaves out as it was.
  _CalibrationParameter parameter{};
  const double *c = fit.coefficients;
  float *stored = parameter.coefficients;
  if (level >= 2) {
    for (int k = 0; k < kMaxTerms; ++k) {
      stored[ControllerIndex(k)] = static_cast<float>(c[k]);
      stored[kMaxTerms + ControllerIndex(k)] =
          static_cast<float>(c[kMaxTerms + k]);
    }
    parameter.type = kTypeHigher;
    parameter.scale = Scale(stored[2], stored[1], stored[12], stored[11]);
  } else {
    // u (1, y, x, 0) and v (1, y, x, 0).
    for (int k = 0; k < 3; ++k) {
      stored[k] = static_cast<float>(c[k]);
      stored[4 + k] = static_cast<float>(c[kMaxTerms + k]);
    }
    parameter.type = kTypeLinear;
    parameter.scale = Scale(stored[2], stored[1], stored[6], stored[5]);
  }
  if (!AllFinite(parameter))
    return X_RESULT_SINGULAR;

  if (mode < CALIBRATE_BOUND_NONE || mode > CALIBRATE_BOUND_MODE_2)
    return X_RESULT_SINGULAR;
  if (mode != CALIBRATE_BOUND_NONE) {
    if (!bounds)
      return X_RESULT_SINGULAR;
    parameter.bounds = *bounds;
  }
  parameter.type =
      static_cast<unsigned char>(parameter.type + kTypeBounds[mode]);
  *out = parameter;
  return X_RESULT_OK;
}

} // namespace CalibParamGenerator

// The exported name, for clients. The library itself calls the hidden
// CalibParamGenerator::Generate directly. The mode's bits are taken as they
// came, so that an out-of-range value is refused rather than read as an
// invalid enumerator.
static_assert(sizeof(_CalibrateBoundMode) == sizeof(int), "bound mode ABI");
int Generate(const _CalibrationPointPair *pairs, int count, bool enable,
             _CalibrateBoundMode mode, const _X_RectangleF *bounds,
             _CalibrationParameter *out) {
  int modeValue = 0;
  std::memcpy(&modeValue, &mode, sizeof modeValue);
  return CalibParamGenerator::Generate(pairs, count, enable, modeValue, bounds,
                                       out);
}
