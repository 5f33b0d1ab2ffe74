// A client program that defines its own function named Generate, as any
// program may. The dynamic linker resolves the name Generate to the client's
// function for everyone who calls it by that name; the preview must still
// use the library's own fit. (This program exports its symbols, so that a
// library call through the exported name would reach the client's function.)
#include "CalibrationFixture.h"

#include <atomic>

namespace {

std::atomic<int> g_clientCalls{0};

// Three points of a linear calibration whose fit is u = 2x, v = 3y on the
// default screen rectangle (the caller's span is the screen's).
const std::vector<float> kPoints = {0,    0, 0, 0,    1000, 0,
                                    2000, 0, 0, 1000, 0,    3000};

} // namespace

// The client's own Generate: a different "fit".
extern "C" int Generate(const _CalibrationPointPair *, int, bool,
                        _CalibrateBoundMode, const _X_RectangleF *,
                        _CalibrationParameter *out) {
  ++g_clientCalls;
  if (out) {
    *out = _CalibrationParameter{};
    out->type = 0x0D;
    for (float &c : out->coefficients)
      c = 7.0f;
    out->scale = 7.0f;
  }
  return 0;
}

namespace {

using CalibrationInterposeTest = CalibrationFixture;

TEST_F(CalibrationInterposeTest, PreviewUsesTheLibrarysOwnFit) {
  ASSERT_EQ(0, Preview(kPoints));
  EXPECT_EQ(0, g_clientCalls.load());
  const _CalibrationRecord record = StoredRecord(kTempFirst);
  EXPECT_EQ(0x0D, record.type);
  const double expected[8] = {0, 0, 2, 0, 0, 3, 0, 0};
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(expected[k], record.coefficients[k], 1e-6) << k;

  // The client's callers get the client's function.
  _CalibrationParameter parameter;
  Generate(nullptr, 0, true, CALIBRATE_BOUND_NONE, nullptr, &parameter);
  EXPECT_EQ(1, g_clientCalls.load());
}

} // namespace
