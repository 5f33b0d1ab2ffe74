// Coordinate conversion from board units to screen pixels, driven through
// config.xml as the work threads drive it: CreateConversion, InitScreen,
// Update, then Convert / ConvertTo.
//
// The expected pixels of the interpolating conversion come from an
// independent reference of the cell formulas; each calibration's points are
// skewed so that a point converted through a wrong cell lands elsewhere.
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "touch/CConversionATF.h"
#include "touch/CConversionBase.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Points = std::vector<std::pair<double, double>>;

struct Case {
  std::pair<double, double> board;
  std::pair<int, int> screen;
};

const char *const kDvt = "KestoBoardWorkDVT";
const char *const kCamera = "KestoBoardWorkLT";

std::string PointText(double x, double y) {
  char text[96];
  std::snprintf(text, sizeof text, "(%f,%f)", x, y);
  return text;
}

class ConversionTest : public ::testing::Test {
protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldDir = cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(m_oldDir.c_str()), 0); }

  // config.xml with the section's "coordinate" element holding attrs.
  void WriteCoordinate(const std::string &section, const std::string &attrs) {
    dir.write("Config/config.xml",
              "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <" + section +
                  ">\n    <coordinate " + attrs + " />\n  </" + section +
                  ">\n</BoardDriver>\n");
  }
  void WritePoints(const std::string &section, int dotNum,
                   const Points &points) {
    std::string attrs = "dotNum=\"" + std::to_string(dotNum) + "\"";
    for (size_t k = 0; k < points.size(); ++k)
      attrs += " dot" + std::to_string(k) + "=\"" +
               PointText(points[k].first, points[k].second) + "\"";
    WriteCoordinate(section, attrs);
  }

  std::unique_ptr<CConversionBase> Make(const char *workType = kDvt,
                                        int width = 1920, int height = 1080) {
    std::unique_ptr<CConversionBase> conversion(
        CreateConversion(workType, "coordinate"));
    conversion->InitScreen(width, height);
    conversion->Update();
    return conversion;
  }

  static std::pair<int, int> Convert(CConversionBase &c, double x, double y) {
    const int64_t p = c.Convert(x, y);
    return {ScreenPointX(p), ScreenPointY(p)};
  }

  void ExpectCases(CConversionBase &c, const std::vector<Case> &cases) {
    for (const Case &k : cases)
      EXPECT_EQ(Convert(c, k.board.first, k.board.second), k.screen)
          << "board (" << k.board.first << "," << k.board.second << ")";
  }

  TempDir dir;

private:
  std::string m_oldDir;
};

const Points kDefaultCorners = {
    {1000, 500}, {1000, 32000}, {32000, 500}, {32000, 32000}};

void ExpectDefaultCorners(const CConversionBase &c) {
  ASSERT_EQ(c.GetDotNum(), 4);
  for (int k = 0; k < 4; ++k) {
    double x, y;
    c.GetBoardPoint(k, x, y);
    EXPECT_EQ(std::make_pair(x, y), kDefaultCorners[k]) << "point " << k;
  }
}

TEST_F(ConversionTest, DefaultCornersWithoutConfigFile) {
  StdoutCapture out;
  auto c = Make();
  ExpectDefaultCorners(*c);
  ExpectCases(*c, {
                      {{1000, 500}, {76, 43}},
                      {{32000, 32000}, {1843, 1036}},
                      {{1000, 32000}, {76, 1036}},
                      {{32000, 500}, {1843, 43}},
                      // 959.5 and 539.5: a fraction of exactly one half is
                      // dropped.
                      {{16500, 16250}, {959, 539}},
                      // On the bottom line: the bottom-right target's y.
                      {{16500, 32000}, {959, 1036}},
                      // Left of the calibration: extrapolated, not clipped.
                      {{0, 16250}, {19, 539}},
                      {{-30000, 500}, {-1691, 43}},
                  });
  EXPECT_EQ(out.Text(), "**Mavrent**m_strWorkType>>KestoBoardWorkDVT\n"
                        "**Mavrent**m_DotNum>>4\n"
                        "**Mavrent**Pos0>>(76,43)\n"
                        "**Mavrent**Pos1>>(76,1036)\n"
                        "**Mavrent**Pos2>>(1843,43)\n"
                        "**Mavrent**Pos3>>(1843,1036)\n");
}

TEST_F(ConversionTest, NinePointGridMapsEachCell) {
  WritePoints(kDvt, 9,
              {{1200, 700},
               {1500, 14800},
               {1100, 31950},
               {15750, 1100},
               {16500, 14700},
               {16200, 31900},
               {31600, 400},
               {31100, 15250},
               {31650, 31680}});
  auto c = Make();
  ASSERT_EQ(c->GetDotNum(), 9);
  ExpectCases(*c, {
                      {{4422, 11980}, {253, 441}},    // cell 0,0
                      {{13038, 5130}, {783, 192}},    // cell 0,0
                      {{4196, 28508}, {253, 937}},    // cell 0,1
                      {{13404, 19877}, {783, 689}},   // cell 0,1
                      {{19320, 12040}, {1136, 441}},  // cell 1,0
                      {{28355, 4920}, {1667, 192}},   // cell 1,0
                      {{19316, 28447}, {1137, 937}},  // cell 1,1
                      {{28294, 20115}, {1667, 689}},  // cell 1,1
                      {{1200, 700}, {76, 43}},        // the calibration
                      {{16500, 14700}, {960, 540}},   // points are their
                      {{31650, 31680}, {1843, 1036}}, // targets
                  });
}

TEST_F(ConversionTest, TwentyPointGridMapsEachCell) {
  WritePoints(kDvt, 20,
              {{841, 510},   {705, 11338},   {1005, 21590},  {758, 31592},
               {8468, 220},  {8811, 11162},  {8696, 21883},  {8460, 31727},
               {16632, 749}, {16468, 10883}, {16898, 21276}, {16208, 31768},
               {24119, 226}, {24556, 10866}, {24178, 21298}, {24068, 31817},
               {31896, 842}, {32349, 10981}, {31688, 21720}, {31945, 32187}});
  auto c = Make();
  ExpectCases(*c, {
                      {{2334, 9133}, {164, 308}},    // cell 0,0
                      {{7017, 3554}, {430, 142}},    // cell 0,0
                      {{2500, 19579}, {164, 639}},   // cell 0,1
                      {{7180, 14385}, {430, 473}},   // cell 0,1
                      {{2347, 29625}, {164, 970}},   // cell 0,2
                      {{7086, 24787}, {430, 804}},   // cell 0,2
                      {{10294, 8950}, {606, 308}},   // cell 1,0
                      {{14980, 3732}, {872, 142}},   // cell 1,0
                      {{10338, 19631}, {606, 639}},  // cell 1,1
                      {{15033, 14076}, {872, 473}},  // cell 1,1
                      {{10075, 29740}, {607, 970}},  // cell 1,2
                      {{15078, 24506}, {872, 804}},  // cell 1,2
                      {{18094, 8833}, {1048, 308}},  // cell 2,0
                      {{22717, 3492}, {1313, 142}},  // cell 2,0
                      {{18300, 19200}, {1048, 639}}, // cell 2,1
                      {{22873, 13997}, {1313, 473}}, // cell 2,1
                      {{17895, 29678}, {1048, 970}}, // cell 2,2
                      {{22654, 24448}, {1313, 804}}, // cell 2,2
                      {{26027, 8781}, {1489, 308}},  // cell 3,0
                      {{30476, 3791}, {1755, 142}},  // cell 3,0
                      {{25767, 19284}, {1490, 639}}, // cell 3,1
                      {{30609, 14161}, {1755, 473}}, // cell 3,1
                      {{25651, 29789}, {1489, 970}}, // cell 3,2
                      {{30241, 24779}, {1755, 804}}, // cell 3,2
                  });
}

TEST_F(ConversionTest, TwentyPointGridWithoutMatchingTestUsesNearestCell) {
  // Inner column 1 leans left in row 2 and row 2 dips at column 2, so
  // (7000, 22000) passes none of the column and row tests; it lies in
  // cell (1, 2).
  Points points;
  for (double x : {1000, 8750, 16500, 24250, 32000})
    for (double y : {500, 11000, 21500, 32000})
      points.push_back({x, y});
  points[1 * 4 + 2] = {5750, 21500};
  points[2 * 4 + 2] = {16500, 24500};
  WritePoints(kDvt, 20, points);
  auto c = Make();
  ASSERT_EQ(c->GetDotNum(), 20);
  ExpectCases(*c, {{{7000, 22000}, {567, 710}}});
}

TEST_F(ConversionTest, TwelveAndTwentyFivePointsUseTheirFullGrids) {
  WritePoints(kDvt, 12,
              {{1031, 354},
               {1104, 15749},
               {774, 31748},
               {10796, 574},
               {11296, 15759},
               {11219, 31419},
               {20738, 288},
               {21144, 16128},
               {20771, 31446},
               {30792, 764},
               {31134, 15760},
               {31279, 31326}});
  auto twelve = Make();
  ExpectCases(*twelve, {
                           {{3111, 12680}, {194, 441}},   // cell 0,0
                           {{8967, 5098}, {547, 192}},    // cell 0,0
                           {{2919, 28496}, {194, 937}},   // cell 0,1
                           {{9219, 20475}, {547, 689}},   // cell 0,1
                           {{13169, 12770}, {783, 441}},  // cell 1,0
                           {{18877, 5058}, {1136, 192}},  // cell 1,0
                           {{13157, 28306}, {783, 937}},  // cell 1,1
                           {{19080, 20670}, {1136, 689}}, // cell 1,1
                           {{23063, 12920}, {1372, 440}}, // cell 2,0
                           {{28888, 5218}, {1725, 192}},  // cell 2,0
                           {{22926, 28348}, {1372, 937}}, // cell 2,1
                           {{29148, 20489}, {1725, 689}}, // cell 2,1
                       });

  WritePoints(kDvt, 25,
              {{928, 796},     {763, 8540},    {1299, 16106},  {750, 23676},
               {747, 31770},   {8336, 496},    {8629, 8097},   {8753, 15820},
               {8784, 23765},  {8773, 31385},  {15805, 795},   {16284, 8142},
               {16081, 15799}, {16260, 23514}, {16277, 31261}, {23410, 708},
               {23744, 8387},  {23521, 16176}, {23799, 23914}, {23570, 31506},
               {30954, 384},   {30949, 8033},  {31288, 16007}, {31237, 23956},
               {31051, 31659}});
  auto twentyFive = Make();
  ExpectCases(*twentyFive, {
                               {{2351, 6908}, {164, 241}},
                               {{6915, 2845}, {430, 117}},
                               {{2699, 14529}, {164, 490}},
                               {{7118, 10493}, {429, 366}},
                               {{2443, 22165}, {164, 738}},
                               {{7237, 18238}, {430, 614}},
                               {{2353, 30093}, {164, 986}},
                               {{7174, 26062}, {430, 862}},
                               {{10094, 6596}, {606, 241}},
                               {{14444, 2955}, {872, 117}},
                               {{10207, 14274}, {606, 490}},
                               {{14712, 10434}, {872, 366}},
                               {{10267, 22135}, {606, 738}},
                               {{14660, 18131}, {872, 614}},
                               {{10275, 29831}, {606, 986}},
                               {{14768, 25881}, {872, 862}},
                               {{17686, 6708}, {1048, 241}},
                               {{21998, 3009}, {1313, 118}},
                               {{17610, 14338}, {1048, 490}},
                               {{22186, 10667}, {1313, 366}},
                               {{17728, 22050}, {1048, 738}},
                               {{22110, 18421}, {1313, 614}},
                               {{17742, 29767}, {1048, 986}},
                               {{22237, 26121}, {1313, 862}},
                               {{25132, 6782}, {1489, 241}},
                               {{29464, 2745}, {1755, 117}},
                               {{25097, 14577}, {1489, 490}},
                               {{29576, 10485}, {1755, 366}},
                               {{25244, 22366}, {1489, 738}},
                               {{29739, 18413}, {1755, 614}},
                               {{25110, 30014}, {1489, 986}},
                               {{29691, 26252}, {1755, 862}},
                               // Outside every cell: through the nearest one.
                               {{40000, 40000}, {2380, 1294}}, // cell 3,3
                               {{-3000, 12000}, {-154, 399}},  // cell 0,1
                           });
}

TEST_F(ConversionTest, BoardWhoseXGrowsLeftwardsMapsLikeAMirroredBoard) {
  // The same board seen from the other side: board x' = 33000 - x.
  WritePoints(kDvt, 4,
              {{32000, 500}, {32000, 32000}, {1000, 500}, {1000, 32000}});
  auto c = Make();
  ExpectCases(*c, {
                      {{32000, 500}, {76, 43}},
                      {{1000, 32000}, {1843, 1036}},
                      {{31000, 16250}, {133, 539}},
                      {{16500, 16250}, {959, 539}},
                      {{2000, 600}, {1786, 46}},
                      {{40000, 5000}, {-379, 185}},
                  });

  // Nine points mirrored the same way convert as the unmirrored grid.
  const Points nine = {{1200, 700},   {1500, 14800},  {1100, 31950},
                       {15750, 1100}, {16500, 14700}, {16200, 31900},
                       {31600, 400},  {31100, 15250}, {31650, 31680}};
  Points mirrored;
  for (const auto &p : nine)
    mirrored.push_back({33000 - p.first, p.second});
  WritePoints(kDvt, 9, mirrored);
  auto m = Make();
  ExpectCases(*m, {
                      {{33000 - 4422, 11980}, {253, 441}},
                      {{33000 - 13038, 5130}, {783, 192}},
                      {{33000 - 19316, 28447}, {1137, 937}},
                      {{33000 - 28294, 20115}, {1667, 689}},
                  });
}

TEST_F(ConversionTest, UnusableGridFallsBackToDefaultCornersWithOneLine) {
  struct Bad {
    const char *what;
    std::string attrs;
  };
  const std::vector<Bad> cases = {
      {"no points", "dotNum=\"0\""},
      {"dotNum missing", "dot0=\"(1,2)\""},
      {"negative count", "dotNum=\"-3\""},
      {"repeated point", "dotNum=\"4\" dot0=\"(1000,500)\" dot1=\"(1000,500)\" "
                         "dot2=\"(32000,500)\" dot3=\"(32000,32000)\""},
      {"collinear points",
       "dotNum=\"4\" dot0=\"(1000,500)\" dot1=\"(2000,600)\" "
       "dot2=\"(3000,700)\" dot3=\"(4000,800)\""},
      {"twisted cell (corners swapped)",
       "dotNum=\"4\" dot0=\"(1000,500)\" dot1=\"(32000,32000)\" "
       "dot2=\"(32000,500)\" dot3=\"(1000,32000)\""},
      {"vertical top edge",
       "dotNum=\"4\" dot0=\"(1000,500)\" dot1=\"(9000,32000)\" "
       "dot2=\"(1000,-9000)\" dot3=\"(32000,32000)\""},
      {"not a number", "dotNum=\"4\" dot0=\"(nan,500)\" dot1=\"(1000,32000)\" "
                       "dot2=\"(32000,500)\" dot3=\"(32000,32000)\""},
      {"infinite", "dotNum=\"4\" dot0=\"(1000,500)\" dot1=\"(1000,inf)\" "
                   "dot2=\"(32000,500)\" dot3=\"(32000,32000)\""},
      {"missing points of a nine-point grid",
       "dotNum=\"9\" dot0=\"(1000,500)\" dot1=\"(1000,16000)\" "
       "dot2=\"(1000,32000)\""},
      {"count without a grid of its own, too few for 3 x 3",
       "dotNum=\"7\" dot0=\"(1000,500)\" dot1=\"(1000,16000)\""},
  };
  for (const Bad &bad : cases) {
    SCOPED_TRACE(bad.what);
    WriteCoordinate(kDvt, bad.attrs);
    StdoutCapture out;
    auto c = Make();
    ExpectDefaultCorners(*c);
    ExpectCases(*c, {{{1000, 500}, {76, 43}}, {{16500, 16250}, {959, 539}}});
    const std::string text = out.Text();
    const std::string line = "unusable: using the four default corners";
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
  }
}

TEST_F(ConversionTest, PointCountAboveTwentyFiveReadsAtMostTwentyFive) {
  // 40 points announced and stored: the first nine form the 3 x 3 grid.
  std::string attrs = "dotNum=\"40\"";
  const Points nine = {{1000, 500},  {1000, 16250},  {1000, 32000},
                       {16500, 500}, {16500, 16250}, {16500, 32000},
                       {32000, 500}, {32000, 16250}, {32000, 32000}};
  for (int k = 0; k < 40; ++k) {
    const auto p = k < 9 ? nine[k] : std::make_pair(5.0 * k, 7.0 * k);
    attrs += " dot" + std::to_string(k) + "=\"" + PointText(p.first, p.second) +
             "\"";
  }
  WriteCoordinate(kDvt, attrs);
  StdoutCapture out;
  auto c = Make();
  EXPECT_EQ(c->GetDotNum(), 40);
  ExpectCases(*c,
              {{{16500, 16250}, {960, 540}}, {{32000, 32000}, {1843, 1036}}});
  EXPECT_THAT(out.Text(), HasSubstr("**Mavrent**Pos8>>(1843,1036)\n"));
  EXPECT_THAT(out.Text(), Not(HasSubstr("**Mavrent**Pos9>>")));
}

TEST_F(ConversionTest, ReloadLeavesNoPointsOfTheEarlierCalibration) {
  Points grid;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      grid.push_back({1000 + 7750.0 * i, 500 + 7875.0 * j});
  WritePoints(kDvt, 25, grid);
  auto c = Make();
  ASSERT_EQ(c->GetDotNum(), 25);

  // Four points now, the last one missing from the file.
  WriteCoordinate(kDvt, "dotNum=\"4\" dot0=\"(1000,500)\" "
                        "dot1=\"(1000,32000)\" dot2=\"(32000,500)\"");
  c->Update();
  // (The missing corner is not taken from the old table: the grid is
  // unusable and falls back.)
  ExpectDefaultCorners(*c);
  for (int k = 4; k < CConversionBase::kMaxPoints; ++k) {
    double x, y;
    c->GetBoardPoint(k, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0.0, 0.0)) << k;
  }
}

TEST_F(ConversionTest, NonFiniteAndHugePointsNeverBecomeUndefinedIntegers) {
  // Top and bottom lines meet at x = 127000 (y = 16250): there the
  // interpolation divides by zero.
  WritePoints(kDvt, 4,
              {{1000, 500}, {1000, 32000}, {32000, 4375}, {32000, 28125}});
  auto c = Make();
  ASSERT_EQ(c->GetDotNum(), 4);
  int out[2] = {7, 7};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  ASSERT_TRUE(c->ConvertTo(16500, 16250, out));
  const std::pair<int, int> good(out[0], out[1]);
  EXPECT_FALSE(c->ConvertTo(nan, 100, out));
  EXPECT_FALSE(c->ConvertTo(100, inf, out));
  // Convert has no failure result: it repeats the last screen point.
  EXPECT_EQ(Convert(*c, 16500, 16250), good);
  EXPECT_EQ(Convert(*c, nan, nan), good);

  // Infinite results (where the lines meet) are clamped far off the
  // screen; board points so large that the arithmetic itself overflows
  // have no screen point, or a clamped one.
  for (const auto &p : std::vector<std::pair<double, double>>{
           {127000, 0}, {127000, 30000}, {1e300, 1e300}, {-1e300, 5}}) {
    out[0] = out[1] = 0;
    const bool mapped = c->ConvertTo(p.first, p.second, out);
    if (p.first == 127000) {
      EXPECT_TRUE(mapped);
    }
    EXPECT_LE(std::abs(static_cast<long>(out[0])), 1 << 20);
    EXPECT_LE(std::abs(static_cast<long>(out[1])), 1 << 20);
  }
}

// The camera conversion against a known projective map from camera units
// to pixels: the board points are the map's preimages of the targets.
class CameraConversionTest : public ConversionTest {
protected:
  // X = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), Y = (h3 x + h4 y + h5) / ...
  // Camera (0, 0) lies left of and above the screen, (3200, 2400) right of
  // and below it.
  static constexpr double h[8] = {0.66, 0.03, -100,   -0.02,
                                  0.55, -80,  2.0e-5, -1.5e-5};

  static std::pair<double, double> Map(double x, double y) {
    const double t = h[6] * x + h[7] * y + 1;
    return {(h[0] * x + h[1] * y + h[2]) / t, (h[3] * x + h[4] * y + h[5]) / t};
  }
  // The preimage of a pixel: solve the two linear equations in x and y.
  static std::pair<double, double> Unmap(double X, double Y) {
    const double a = h[0] - h[6] * X, b = h[1] - h[7] * X, e = X - h[2];
    const double c = h[3] - h[6] * Y, d = h[4] - h[7] * Y, f = Y - h[5];
    const double det = a * d - b * c;
    return {(e * d - b * f) / det, (a * f - e * c) / det};
  }

  // A cols x rows calibration whose points map exactly onto the targets.
  void WriteMappedGrid(int dotNum, int cols, int rows) {
    Points points;
    for (int i = 0; i < cols; ++i)
      for (int j = 0; j < rows; ++j)
        points.push_back(
            Unmap(std::trunc(1920 * 0.92 / (cols - 1) * i + 1920 * 0.04),
                  std::trunc(1080 * 0.92 / (rows - 1) * j + 0.04 * 1080)));
    WritePoints(kCamera, dotNum, points);
  }

  static void ExpectMapped(CConversionBase &c, double x, double y) {
    SCOPED_TRACE("camera (" + std::to_string(x) + "," + std::to_string(y) +
                 ")");
    const auto want = Map(std::trunc(x), std::trunc(y));
    int out[2];
    ASSERT_TRUE(c.ConvertTo(x, y, out));
    EXPECT_NEAR(out[0], std::trunc(want.first), 1);
    EXPECT_NEAR(out[1], std::trunc(want.second), 1);
  }
};

constexpr double CameraConversionTest::h[8];

TEST_F(CameraConversionTest, FourPointsFitTheProjectiveMapAndCoverTheRange) {
  WriteMappedGrid(4, 2, 2);
  StdoutCapture out;
  auto c = Make(kCamera);
  ASSERT_EQ(c->GetDotNum(), 4);
  EXPECT_THAT(out.Text(), HasSubstr("CConversionATF::Update()\n"));

  double coeff[8];
  static_cast<CConversionATF &>(*c).GetCell(0, coeff);
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(coeff[k], h[k], 1e-4 * std::max(1.0, std::fabs(h[k]))) << k;
  for (int k = 6; k < 8; ++k)
    EXPECT_NEAR(coeff[k], h[k], 1e-9) << k;

  // The outline now spans the camera's whole range.
  const Points corners = {{0, 0}, {0, 2400}, {3200, 0}, {3200, 2400}};
  for (int k = 0; k < 4; ++k) {
    double x, y;
    c->GetBoardPoint(k, x, y);
    EXPECT_EQ(std::make_pair(x, y), corners[k]) << k;
  }

  // Inside the measured quadrilateral, and outside it but still on the
  // screen through the same transform.
  const auto tl = Unmap(76, 43), br = Unmap(1843, 1036);
  ExpectMapped(*c, (tl.first + br.first) / 2, (tl.second + br.second) / 2);
  ExpectMapped(*c, tl.first + 10.7, tl.second + 20.2);
  for (const auto &pixel : std::vector<std::pair<double, double>>{
           {20, 15}, {1900, 1070}, {30, 1060}}) {
    const auto board = Unmap(pixel.first, pixel.second);
    ExpectMapped(*c, board.first, board.second);
  }

  // Off the screen, or outside the camera's range: no point, (0, 0).
  int o[2];
  const auto off = Unmap(-40, 500);
  EXPECT_FALSE(c->ConvertTo(off.first, off.second, o));
  EXPECT_EQ(c->Convert(off.first, off.second), PackScreenPoint(0, 0));
  EXPECT_FALSE(c->ConvertTo(-5, 100, o));
  EXPECT_FALSE(c->ConvertTo(std::numeric_limits<double>::quiet_NaN(), 1, o));
  EXPECT_FALSE(c->ConvertTo(1e300, 1, o));
}

TEST_F(CameraConversionTest, NinePointsMapThroughEveryCell) {
  WriteMappedGrid(9, 3, 3);
  auto c = Make(kCamera);
  ASSERT_EQ(c->GetDotNum(), 9);
  for (const auto &pixel : std::vector<std::pair<double, double>>{
           {300, 200}, {1500, 250}, {400, 900}, {1700, 1000}, {960, 540}}) {
    const auto board = Unmap(pixel.first, pixel.second);
    ExpectMapped(*c, board.first, board.second);
  }
}

TEST_F(CameraConversionTest, SingularFitFallsBackAndConvertsToNothing) {
  // Without a screen size every target is (0, 0): no cell has a transform.
  WriteMappedGrid(9, 3, 3);
  StdoutCapture out;
  auto c = Make(kCamera, 0, 0);
  EXPECT_EQ(c->GetDotNum(), 4);
  const std::string text = out.Text();
  const std::string line = "unusable: using the four default corners";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
  int o[2];
  EXPECT_FALSE(c->ConvertTo(1600, 1200, o));
  EXPECT_EQ(c->Convert(1600, 1200), PackScreenPoint(0, 0));
}

TEST_F(CameraConversionTest, WorkAreaWidensTheCalibratedRectangle) {
  struct AreaCase {
    Points points;
    int right, left, top, bottom;
  };
  const std::vector<AreaCase> cases = {
      // mx = 240, my = 195.65: 160 -> 16, 3040 -> 304, 104.3 -> 10,
      // 2295.6 -> 229.5 -> 230 (half away from zero).
      {{{400, 300}, {400, 2100}, {2800, 300}, {2800, 2100}}, 304, 16, 10, 230},
      // x falling from the first to the last column: the same area.
      {{{2800, 300}, {2800, 2100}, {400, 300}, {400, 2100}}, 304, 16, 10, 230},
      // Margins beyond the camera's range: its edges.
      {{{100, 100}, {100, 2300}, {3100, 100}, {3100, 2300}}, 320, 0, 0, 240},
  };
  for (const AreaCase &k : cases) {
    WritePoints(kCamera, 4, k.points);
    auto c = Make(kCamera);
    int right, left, top, bottom;
    c->GetWorkArea(right, left, top, bottom);
    EXPECT_EQ(right, k.right);
    EXPECT_EQ(left, k.left);
    EXPECT_EQ(top, k.top);
    EXPECT_EQ(bottom, k.bottom);
  }
  // Other work types leave the area at zero.
  WritePoints(kDvt, 4, cases[0].points);
  auto dvt = Make(kDvt);
  int right = -1, left = -1, top = -1, bottom = -1;
  dvt->GetWorkArea(right, left, top, bottom);
  EXPECT_EQ(right + left + top + bottom, 0);
}

} // namespace
