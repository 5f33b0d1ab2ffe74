// The calibration operations against the controller model: the exchanges of
// preview, apply, cancel and reset in their order, the records they leave in
// storage byte by byte, the mapping of target coordinates onto the screen
// rectangle, and what is refused before anything is written.
#include "CalibrationFixture.h"

#include <cmath>
#include <limits>

namespace {

using LumoCalibrationTest = CalibrationFixture;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Three points of a linear calibration in the caller's span 0..1920 x
// 0..1080: raw (0, 0), (1, 0), (0, 1) onto targets (0, 0), (960, 0),
// (0, 540).
const std::vector<float> kThreePoints = {0,   0, 0, 0, 1, 0,
                                         960, 0, 0, 1, 0, 540};
const _X_RangeF kWide = {0, 1920}, kHigh = {0, 1080};

// Every block but those of one section, as a test expects them untouched.
std::map<unsigned, Bytes> Without(std::map<unsigned, Bytes> blocks,
                                  unsigned first, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    blocks.erase(first + i);
  return blocks;
}

bool HasDriverUpdate(const std::vector<Bytes> &sent) {
  for (const Bytes &request : sent)
    if (request[2] == 0xE5)
      return true;
  return false;
}

TEST_F(LumoCalibrationTest, PreviewReadsTheScreenStoresTheTempAndUpdates) {
  const auto before = Storage();
  ASSERT_EQ(0, Preview(kThreePoints, kWide, kHigh));

  const Bytes section = StoredSection(kTempFirst, kCalibrationCount);
  std::vector<Bytes> expected = {Load()};
  AddReads(expected, kScreenFirst, kScreenCount);
  expected.push_back(Load());
  AddWrites(expected, kTempFirst, kCalibrationCount, section);
  expected.push_back(Save());
  expected.push_back(DriverUpdate(1));
  EXPECT_EQ(expected, Sent());

  // The record: linear type with bound mode 0, zero bounds, u = 2048 x and
  // v = 2048 y (960 of 0..1920 and 540 of 0..1080 both land on 2048 of
  // 0..4096), the other places zero, scale 2048, and the last byte 1.
  EXPECT_EQ(1, section[0]);
  const _CalibrationRecord record = StoredRecord(kTempFirst);
  EXPECT_EQ(0x0D, record.type);
  EXPECT_EQ(Bytes(16, 0), Bytes(record.bounds, record.bounds + 16));
  const double coefficients[8] = {0, 0, 2048, 0, 0, 2048, 0, 0};
  for (int k = 0; k < 8; ++k)
    EXPECT_NEAR(coefficients[k], record.coefficients[k], 1e-3) << k;
  for (int k = 8; k < 20; ++k)
    EXPECT_EQ(0.0, static_cast<double>(record.coefficients[k])) << k;
  EXPECT_NEAR(2048.0, record.scale, 1e-3);
  EXPECT_EQ(1, record.valid);
  // After the record, up to the end of block 27: zeros.
  EXPECT_EQ(Bytes(5, 0), Bytes(section.begin() + 187, section.end()));

  // The stored calibration (blocks 6 to 11) and everything else: untouched.
  EXPECT_EQ(Without(before, kTempFirst, kCalibrationCount),
            Without(Storage(), kTempFirst, kCalibrationCount));
}

// Target coordinates move linearly from the caller's span onto the screen
// rectangle; the fitted u at raw (1, 0) is where target x 960 landed.
TEST_F(LumoCalibrationTest, TargetsAreMappedOntoTheScreenRectangle) {
  struct Case {
    _X_RangeF range;
    float r0, r1;
    double mapped;
  };
  const Case cases[] = {
      {{0, 1920}, 0, 4096, 2048}, {{0, 1920}, 100, 4196, 2148},
      {{1920, 0}, 0, 4096, 2048}, {{960, 1920}, 0, 4096, 0},
      {{0, 1920}, 4096, 0, 2048}, {{-960, 960}, 0, 1000, 1000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.first << ".." << c.range.second
                                    << " onto " << c.r0 << ".." << c.r1);
    SetScreenRectangle(c.r0, c.r1, 0, 4096);
    ASSERT_EQ(0, Preview(kThreePoints, c.range, kHigh));
    const _CalibrationRecord record = StoredRecord(kTempFirst);
    EXPECT_NEAR(c.mapped, record.coefficients[0] + record.coefficients[2],
                1e-3);
  }
}

// Ten points and more: the 20 coefficients go to the record widened to
// double, in the controller's order, with the scale (here the caller's span
// is the screen rectangle, so the targets reach the fit unchanged).
TEST_F(LumoCalibrationTest, PreviewStoresTheFitAsDoubles) {
  std::vector<float> points;
  std::vector<_CalibrationPointPair> pairs;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const float x = 1300.0f * i + 37 * j, y = 1100.0f * j + 11 * i;
      const float u = 5 + 1.01f * x + 0.02f * y + 1e-5f * x * y;
      const float v = -3 + 0.03f * x + 0.98f * y + 2e-5f * y * y;
      points.insert(points.end(), {x, y, u, v});
      pairs.push_back({x, y, u, v});
    }
  ASSERT_EQ(0, Preview(points));
  _CalibrationParameter fit;
  ASSERT_EQ(
      0, Generate(pairs.data(), 16, true, CALIBRATE_BOUND_NONE, nullptr, &fit));
  const _CalibrationRecord record = StoredRecord(kTempFirst);
  EXPECT_EQ(0x0F, record.type);
  for (int k = 0; k < 20; ++k)
    EXPECT_EQ(static_cast<double>(fit.coefficients[k]),
              static_cast<double>(record.coefficients[k]))
        << k;
  EXPECT_EQ(static_cast<double>(fit.scale), static_cast<double>(record.scale));
  EXPECT_EQ(1, record.valid);
}

TEST_F(LumoCalibrationTest, ApplyCopiesThePreviewAndUpdates) {
  ASSERT_EQ(0, Preview(kThreePoints, kWide, kHigh));
  const Bytes preview = StoredSection(kTempFirst, kCalibrationCount);
  ForgetSent();
  ASSERT_EQ(0, LumoCalibrationApplyPreview(m_handle));

  std::vector<Bytes> expected = {Load()};
  AddReads(expected, kTempFirst, kCalibrationCount);
  expected.push_back(Load());
  AddWrites(expected, kCalibrationFirst, kCalibrationCount, preview);
  expected.push_back(Save());
  expected.push_back(DriverUpdate(0));
  EXPECT_EQ(expected, Sent());
  EXPECT_EQ(preview, StoredSection(kCalibrationFirst, kCalibrationCount));
}

// A cancelled preview can no longer be applied: apply reads the emptied temp
// record and writes nothing. A new preview can be applied again.
TEST_F(LumoCalibrationTest, CancelLeavesNothingToApply) {
  const auto before = Storage();
  ASSERT_EQ(0, Preview(kThreePoints, kWide, kHigh));
  ForgetSent();
  ASSERT_EQ(0, LumoCalibrationCancelPreview(m_handle));
  std::vector<Bytes> expected = {DriverUpdate(0), Load()};
  Bytes empty(kCalibrationCount * 32, 0);
  empty[0] = 1;
  AddWrites(expected, kTempFirst, kCalibrationCount, empty);
  expected.push_back(Save());
  EXPECT_EQ(expected, Sent());
  EXPECT_EQ(empty, StoredSection(kTempFirst, kCalibrationCount));

  ForgetSent();
  EXPECT_EQ(-1, LumoCalibrationApplyPreview(m_handle));
  expected = {Load()};
  AddReads(expected, kTempFirst, kCalibrationCount);
  EXPECT_EQ(expected, Sent());
  EXPECT_EQ(Without(before, kTempFirst, kCalibrationCount),
            Without(Storage(), kTempFirst, kCalibrationCount));

  ASSERT_EQ(0, Preview(kThreePoints, kWide, kHigh));
  ASSERT_EQ(0, LumoCalibrationApplyPreview(m_handle));
  EXPECT_EQ(StoredSection(kTempFirst, kCalibrationCount),
            StoredSection(kCalibrationFirst, kCalibrationCount));
  EXPECT_EQ(1, StoredRecord(kCalibrationFirst).valid);
}

// Reset stores a record of zeros (last byte 0) as the calibration.
TEST_F(LumoCalibrationTest, ResetStoresAnEmptyRecordAndUpdates) {
  ASSERT_EQ(0, LumoCalibrationReset(m_handle));
  Bytes empty(kCalibrationCount * 32, 0);
  empty[0] = 1;
  std::vector<Bytes> expected = {Load()};
  AddWrites(expected, kCalibrationFirst, kCalibrationCount, empty);
  expected.push_back(Save());
  expected.push_back(DriverUpdate(0));
  EXPECT_EQ(expected, Sent());

  Bytes record(sizeof(_CalibrationRecord), 0xEE);
  ASSERT_EQ(0, LumoParameterGetCalibrationParameter(m_handle, record.data()));
  EXPECT_EQ(0, record.back());
  EXPECT_EQ(Bytes(record.size(), 0), record);
}

// A failing exchange ends an operation: a refused save sends no driver
// update; a refused driver update leaves the stored preview stored.
TEST_F(LumoCalibrationTest, RefusedSaveSendsNoDriverUpdate) {
  ASSERT_EQ(0, Preview(kThreePoints, kWide, kHigh));
  m_controller.Reject(0xB9);
  struct Case {
    const char *name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"preview", [&] { return Preview(kThreePoints, kWide, kHigh); }},
      {"apply", [&] { return LumoCalibrationApplyPreview(m_handle); }},
      {"reset", [&] { return LumoCalibrationReset(m_handle); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    EXPECT_EQ(-1, c.call());
    EXPECT_FALSE(HasDriverUpdate(Sent()));
  }
}

TEST_F(LumoCalibrationTest, RefusedDriverUpdateKeepsTheStoredPreview) {
  m_controller.Reject(0xE5);
  EXPECT_EQ(-1, Preview(kThreePoints, kWide, kHigh));
  EXPECT_EQ(1, StoredRecord(kTempFirst).valid);
  EXPECT_EQ(0x0D, StoredRecord(kTempFirst).type);
}

// What the caller gave is checked before any exchange.
TEST_F(LumoCalibrationTest, RefusesBadArgumentsWithoutIo) {
  struct Case {
    const char *name;
    const float *points;
    unsigned count;
    _X_RangeF x, y;
  };
  const std::vector<float> nanRaw = {0, 0, 0, 0, kNaN, 0, 960, 0, 0, 1, 0, 540};
  const std::vector<float> infTarget = {0,   0, 0, 0, 1, 0,
                                        960, 0, 0, 1, 0, kInf};
  const float *three = kThreePoints.data();
  const Case cases[] = {
      {"null points", nullptr, 3, kWide, kHigh},
      {"two points", three, 2, kWide, kHigh},
      {"no points", three, 0, kWide, kHigh},
      {"equal x range ends", three, 3, {960, 960}, kHigh},
      {"equal y range ends", three, 3, kWide, {0, 0}},
      {"NaN range end", three, 3, {0, kNaN}, kHigh},
      {"infinite range end", three, 3, kWide, {-kInf, 1080}},
      {"NaN raw coordinate", nanRaw.data(), 3, kWide, kHigh},
      {"infinite target", infTarget.data(), 3, kWide, kHigh},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(-1, LumoCalibrationFullScreenPreview(m_handle, c.points, c.count,
                                                   c.x, c.y));
  }
  EXPECT_EQ(0u, FeatureCalls());
}

// What needs the controller's screen rectangle is checked after reading it,
// before anything is written.
TEST_F(LumoCalibrationTest, RefusesAfterReadingTheScreenBeforeWriting) {
  struct Case {
    const char *name;
    float x0, x1, y0, y1;
    std::vector<float> points;
  };
  const std::vector<float> collinear = {0,   0,   0, 0, 1,    1,
                                        960, 540, 2, 2, 1920, 1080};
  const Case cases[] = {
      {"equal x ends", 4096, 4096, 0, 4096, kThreePoints},
      {"equal y ends", 0, 4096, 7, 7, kThreePoints},
      {"NaN x end", 0, kNaN, 0, 4096, kThreePoints},
      {"infinite y end", 0, 4096, kInf, 4096, kThreePoints},
      {"collinear points", 0, 4096, 0, 4096, collinear},
  };
  std::vector<Bytes> reads = {Load()};
  AddReads(reads, kScreenFirst, kScreenCount);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetScreenRectangle(c.x0, c.x1, c.y0, c.y1);
    const auto before = Storage();
    ForgetSent();
    EXPECT_EQ(-1, Preview(c.points, kWide, kHigh));
    EXPECT_EQ(reads, Sent());
    EXPECT_EQ(before, Storage());
  }
}

TEST_F(LumoCalibrationTest, EmptyScreenParameterFailsThePreview) {
  Bytes first = ControllerModel::PatternBlock(kMain, kScreenFirst);
  first[0] = 0;
  m_controller.SetBlock(kMain, Area::Storage,
                        ControllerModel::BlockAddress(kScreenFirst), first);
  EXPECT_EQ(-1, Preview(kThreePoints, kWide, kHigh));
  std::vector<Bytes> reads = {Load()};
  AddReads(reads, kScreenFirst, kScreenCount);
  EXPECT_EQ(reads, Sent());
}

} // namespace
