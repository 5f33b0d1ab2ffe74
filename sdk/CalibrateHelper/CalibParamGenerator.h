// The calibration generator: fits the controller's correction polynomials to
// pairs of measured and target points (least squares, solved by Gauss-Jordan
// elimination) and turns the fit into the controller's calibration
// parameter. Internal to libLumo: the library's own callers use these
// functions, which are hidden, so that a client's function named Generate can
// never stand in for the fit; libLumo exports Generate as a thin forwarder.
//
// Pure computation: no I/O, no allocation, no shared state; any thread.
#ifndef LUMO_CALIBPARAMGENERATOR_H
#define LUMO_CALIBPARAMGENERATOR_H

#include <Lumo/LumoCalibration.h>

namespace CalibParamGenerator {

// Highest degree of the polynomials, and the number of terms per coordinate.
constexpr X_UInt8 kMaxLevel = 3;
constexpr int kMaxTerms = 10;

// The number of terms of a polynomial of degree level: 1, 3, 6 or 10.
constexpr int TermCount(int level) {
  return (level + 1) * (level + 2) / 2;
}

// Fits the u and v polynomials of degree calibrationLevel (0 to 3) to count
// pairs, in the term order of TransformParameter2D. Returns X_RESULT_OK,
// X_RESULT_TOO_FEW_POINTS when count is below the number of terms, or
// X_RESULT_SINGULAR when the points do not determine the polynomial: a pivot
// counts as zero when its magnitude is at most kPivotTolerance times the
// original diagonal entry of its column. out is written only on success.
// Both pointers must be non-null and the level at most 3 (asserted).
constexpr double kPivotTolerance = 1e-12;
X_Result CreateTransformParameter(const CalibrationPointPair *touchPointPair,
                                  X_Int32 count, X_UInt8 calibrationLevel,
                                  TransformParameter2D *pTransformParameter);

// Fits the highest degree that count points allow (3, then 2, then 1) and
// builds the calibration parameter (see the exported Generate in
// LumoCalibration.h). A singular system at that degree is refused, not
// retried at a lower one.
// The bound mode is taken as an int: a caller of the C interface can pass
// any value, and values outside 0 to 2 are refused.
X_Result Generate(const _CalibrationPointPair *pairs, int count, bool enable,
                  int mode, const _X_RectangleF *bounds,
                  _CalibrationParameter *out);

} // namespace CalibParamGenerator

#endif // LUMO_CALIBPARAMGENERATOR_H
