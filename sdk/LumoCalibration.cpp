// The exported calibration operations: preview a fitted calibration, apply
// or cancel the preview, reset the stored calibration. They combine the
// calibration generator with the parameter sections and the driver-update
// command; the library keeps no calibration state of its own.
#include <Lumo/LumoCalibration.h>
#include <Lumo/LumoCommand.h>
#include <Lumo/LumoParameter.h>

#include "CalibrateHelper/CalibParamGenerator.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Driver update values: work with the preview, or with the stored record.
constexpr unsigned char kWorkWithPreview = 1;
constexpr unsigned char kWorkWithStored = 0;

// Where the screen rectangle lies in the screen parameter: four
// little-endian floats from byte 16 on.
constexpr size_t kScreenRectangleOffset = 16;

// A point given to the preview: raw x, raw y, target x, target y.
constexpr size_t kFloatsPerPoint = 4;

float LittleEndianFloat(const unsigned char *bytes) {
  const uint32_t bits = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                        uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

_X_RectangleF ScreenRectangle(const _ScreenParameter &screen) {
  const unsigned char *bytes = screen.bytes + kScreenRectangleOffset;
  return {LittleEndianFloat(bytes), LittleEndianFloat(bytes + 4),
          LittleEndianFloat(bytes + 8), LittleEndianFloat(bytes + 12)};
}

// A span that a linear map can start from or land on: finite ends that
// differ.
bool UsableSpan(float first, float second) {
  return std::isfinite(first) && std::isfinite(second) && first != second;
}

// The linear map from the caller's span (a0, a1) onto the screen's span
// (r0, r1), in single precision.
struct LinearMap {
  float scale;
  float offset;
  float operator()(float value) const { return value * scale + offset; }
};

LinearMap SpanMap(float a0, float a1, float r0, float r1) {
  const float scale = (r1 - r0) / (a1 - a0);
  return {scale, r0 - a0 * scale};
}

// The record the controller keeps, from a calibration parameter. Zero-filled
// first: bytes without meaning go out as zeros.
_CalibrationRecord RecordOf(const _CalibrationParameter &parameter) {
  _CalibrationRecord record{};
  record.type = parameter.type;
  std::memcpy(record.bounds, &parameter.bounds, sizeof record.bounds);
  // Bit 1 of the type tells a higher-degree polynomial from a linear one.
  const int meaningful = (parameter.type & 0x02) ? 20 : 8;
  for (int k = 0; k < meaningful; ++k)
    record.coefficients[k] = parameter.coefficients[k];
  record.scale = parameter.scale;
  record.valid = 1;
  return record;
}

} // namespace

int LumoCalibrationFullScreenPreview(void *h, const float *points,
                                     unsigned int count, _X_RangeF xRange,
                                     _X_RangeF yRange) {
  // Everything the caller gave is checked before any exchange.
  if (!points || count < 3 || count > INT_MAX)
    return -1;
  if (!UsableSpan(xRange.first, xRange.second) ||
      !UsableSpan(yRange.first, yRange.second))
    return -1;
  std::unique_ptr<_CalibrationPointPair[]> pairs(
      new (std::nothrow) _CalibrationPointPair[count]);
  if (!pairs)
    return -1;
  for (unsigned int i = 0; i < count; ++i) {
    const float *point = points + kFloatsPerPoint * i;
    for (size_t j = 0; j < kFloatsPerPoint; ++j)
      if (!std::isfinite(point[j]))
        return -1;
  }

  _ScreenParameter screen{};
  if (const int result = LumoParameterGetScreenParameter(h, &screen))
    return result;
  const _X_RectangleF rectangle = ScreenRectangle(screen);
  if (!UsableSpan(rectangle.x0, rectangle.x1) ||
      !UsableSpan(rectangle.y0, rectangle.y1))
    return -1;

  // Targets move from the caller's span onto the controller's screen
  // rectangle.
  const LinearMap mapX =
      SpanMap(xRange.first, xRange.second, rectangle.x0, rectangle.x1);
  const LinearMap mapY =
      SpanMap(yRange.first, yRange.second, rectangle.y0, rectangle.y1);
  for (unsigned int i = 0; i < count; ++i) {
    const float *point = points + kFloatsPerPoint * i;
    pairs[i] = {point[0], point[1], mapX(point[2]), mapY(point[3])};
  }

  _CalibrationParameter parameter{};
  if (CalibParamGenerator::Generate(pairs.get(), static_cast<int>(count), true,
                                    CALIBRATE_BOUND_NONE, &rectangle,
                                    &parameter) != X_RESULT_OK)
    return -1;

  if (const int result =
          LumoParameterSetCalibrationParameterTemp(h, RecordOf(parameter)))
    return result;
  return LumoParameterDriverUpdate(h, kWorkWithPreview);
}

// Only a preview that is pending can be applied: a preview copy that holds no
// calibration (cancelled, or never made) is refused before anything is
// written.
int LumoCalibrationApplyPreview(void *h) {
  _CalibrationRecord record{};
  if (const int result = LumoParameterGetCalibrationParameterTemp(h, &record))
    return result;
  if (record.valid != 1)
    return -1;
  if (const int result = LumoParameterSetCalibrationParameter(h, record))
    return result;
  return LumoParameterDriverUpdate(h, kWorkWithStored);
}

// Back to the stored calibration first; then the preview copy is emptied so
// that a later apply cannot bring back the cancelled calibration.
int LumoCalibrationCancelPreview(void *h) {
  if (const int result = LumoParameterDriverUpdate(h, kWorkWithStored))
    return result;
  return LumoParameterSetCalibrationParameterTemp(h, _CalibrationRecord{});
}

// A record of zeros: no calibration (its last byte is 0).
int LumoCalibrationReset(void *h) {
  if (const int result =
          LumoParameterSetCalibrationParameter(h, _CalibrationRecord{}))
    return result;
  return LumoParameterDriverUpdate(h, kWorkWithStored);
}
