/* libLumo: calibration of the touch screen's controller.
 *
 * The controller corrects its raw contact positions with two polynomials in
 * the raw x and y, one for each corrected coordinate u and v:
 *
 *   u = c0 + c1 y + c2 x + c3 xy + c4 y^2 + c5 x^2
 *          + c6 y^3 + c7 xy^2 + c8 x^2y + c9 x^3
 *
 * (and v with c10 to c19 in the same order), of degree 1, 2 or 3. Generate
 * fits them to pairs of measured and target points by least squares: 3 to 5
 * pairs give degree 1, 6 to 9 degree 2, 10 or more degree 3. A set of points
 * that does not determine the polynomial of that degree (points on one line,
 * a grid of too few rows) is refused; there is no retry at a lower degree.
 *
 * The controller keeps two calibration records (_CalibrationRecord,
 * LumoParameter.h): the stored one and a preview copy. A client collects
 * point pairs, calls LumoCalibrationFullScreenPreview (the controller then
 * works with the new calibration as a preview), and then either
 * LumoCalibrationApplyPreview (make it the stored one) or
 * LumoCalibrationCancelPreview (back to the stored one).
 * LumoCalibrationReset removes the stored calibration.
 *
 * The operations return 0 on success and -1 (or the failing command's
 * result) on failure; a failing exchange ends an operation, and the steps
 * already done stay done. Serialise calls per handle. */
#ifndef LUMO_CALIBRATION_H
#define LUMO_CALIBRATION_H

#include <Lumo/LumoExport.h>
#include <Lumo/LumoParameter.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

LUMO_EXTERN_C_BEGIN

/* Results of the fit. */
typedef int X_Result;
typedef int X_Int32;
typedef unsigned char X_UInt8;
#define X_RESULT_OK 0
#define X_RESULT_TOO_FEW_POINTS 16 /* fewer points than terms */
#define X_RESULT_SINGULAR (-1)     /* or any other refusal */

/* One measured point (x, y: where the controller sees it) and where it
 * should be (u, v). */
typedef struct _CalibrationPointPair {
  double x;
  double y;
  double u;
  double v;
} _CalibrationPointPair;
typedef _CalibrationPointPair CalibrationPointPair;

/* The fitted polynomials as the fit produces them: u's 10 coefficients,
 * then v's, each in the term order 1, y, x, y^2, xy, x^2, y^3, xy^2, x^2y,
 * x^3 (degree by degree, by rising power of x). Terms above the degree are
 * 0. */
typedef struct TransformParameter2D {
  double coefficients[20];
} TransformParameter2D;

/* A rectangle: x range (first, second), y range (first, second). */
typedef struct _X_RectangleF {
  float x0;
  float x1;
  float y0;
  float y1;
} _X_RectangleF;

/* Bounds of a calibration: none, or one of two modes that carry a
 * rectangle. Other values are refused. */
typedef enum _CalibrateBoundMode {
  CALIBRATE_BOUND_NONE = 0,
  CALIBRATE_BOUND_MODE_1 = 1,
  CALIBRATE_BOUND_MODE_2 = 2
} _CalibrateBoundMode;

/* The result of Generate.
 *  - type: 0 when calibration is disabled; otherwise 0x05 (degree 1) or 0x07
 *    (degree 2 or 3), plus 0x08, 0x10 or 0x18 for bound mode 0, 1 or 2;
 *  - bounds: the rectangle of bound modes 1 and 2 (zeros for mode 0);
 *  - coefficients: u in the controller's term order 1, y, x, xy, y^2, x^2,
 *    y^3, xy^2, x^2y, x^3 (0 to 9), v likewise (10 to 19). For degree 1 only
 *    0 to 7 carry meaning, as u (1, y, x, 0) and v (1, y, x, 0); the rest
 *    are 0;
 *  - scale: the fourth root of (cu_x^2 + cu_y^2)(cv_x^2 + cv_y^2), from the
 *    x and y coefficients of u and v. */
typedef struct _CalibrationParameter {
  unsigned char type;
  unsigned char reserved[3];
  _X_RectangleF bounds;
  float coefficients[20];
  float scale;
} _CalibrationParameter;

/* A range of coordinates (first, second), passed by value. */
typedef struct _X_RangeF {
  float first;
  float second;
} _X_RangeF;

/* Fits the calibration to count point pairs. With enable false it only sets
 * out->type to 0 (pairs may then be null). Returns X_RESULT_OK,
 * X_RESULT_TOO_FEW_POINTS for fewer than 3 pairs, or -1: null out or pairs,
 * a set of points that does not determine the polynomial, a result that is
 * not finite, a bound mode outside 0 to 2, or bound mode 1 or 2 with null
 * bounds. out is written only on success. */
LUMO_API int Generate(const _CalibrationPointPair *pairs, int count,
                      bool enable, _CalibrateBoundMode mode,
                      const _X_RectangleF *bounds, _CalibrationParameter *out);

/* Fits a calibration to count point pairs and makes the controller work
 * with it as a preview. points holds count groups of four floats: raw x, raw
 * y, target x, target y. The target coordinates span xRange and yRange; they
 * are mapped linearly onto the controller's screen rectangle (screen
 * parameter) before the fit. Stores the record in the calibration parameter
 * temp and sends driver update 1.
 *
 * Refused without any I/O: null points, fewer than 3 points or more than
 * INT_MAX, a point or range end that is not finite, a range with equal ends,
 * or an array that cannot be allocated. Refused after reading the screen
 * parameter but before any write: a screen rectangle with equal or non-finite
 * ends, or points that do not determine a calibration. */
LUMO_API int LumoCalibrationFullScreenPreview(void *handle, const float *points,
                                              unsigned int count,
                                              _X_RangeF xRange,
                                              _X_RangeF yRange);

/* Copies the pending preview into the stored calibration and sends driver
 * update 0. Fails without writing when no preview is pending (none was made,
 * or it was cancelled). */
LUMO_API int LumoCalibrationApplyPreview(void *handle);

/* Sends driver update 0 (back to the stored calibration), then marks the
 * preview copy as holding no calibration, so that it can no longer be
 * applied. */
LUMO_API int LumoCalibrationCancelPreview(void *handle);

/* Stores a calibration record that holds no calibration (all zeros) and
 * sends driver update 0. */
LUMO_API int LumoCalibrationReset(void *handle);

LUMO_EXTERN_C_END

#endif /* LUMO_CALIBRATION_H */
