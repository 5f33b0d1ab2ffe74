/*
 * Keeps the calibration both conversions share: board points read from the settings file for the
 * work type and section, the screen targets of their grid, and a work area for projective work
 * types. Update loads the points, lays out the targets, then computes the area. Loading falls back
 * to four default corners when there is no settings file or when GridUsable refuses the grid.
 * Points are stored by column, and the code treats index + 1 as the next row of the same column.
 * CreateConversion chooses the subclass by the same board trait that enables the work area.
 */
#include "touch/CConversionBase.h"

#include "boards/BoardTypes.h"

#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "touch/CConversion.h"
#include "touch/CConversionATF.h"
#include "touch/TargetLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Sign of the turn a -> b -> c: positive counter-clockwise in a y-up frame.
double Cross(const double a[2], const double b[2], const double c[2]) {
  return (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
}

int Sign(double v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

CConversionBase::CConversionBase(const wxString &workType,
                                 const wxString &section)
    : m_DotNum(0), m_strWorkType(workType), m_strSection(section),
      m_iScreenW(0), m_iScreenH(0), m_iRows(0), m_iCols(0), m_iAreaRight(0),
      m_iAreaLeft(0), m_iAreaTop(0), m_iAreaBottom(0) {
  std::memset(m_BoardPt, 0, sizeof m_BoardPt);
  std::memset(m_ScreenPt, 0, sizeof m_ScreenPt);
}

CConversionBase::~CConversionBase() = default;

void CConversionBase::Update() {
  LoadPoints();
  LayoutTargets();
  // Only projective work types get a work area; for the others it stays zero.
  if (BoardTraitsOf(m_strWorkType).projectiveConversion)
    ComputeWorkArea();
}

bool CConversionBase::ConvertTo(double x, double y, int out[2]) {
  const int64_t point = Convert(x, y);
  // The low 32 bits hold x and the high 32 bits y, each reinterpreted as signed, so an x of -1
  // packed as 0xffffffff comes back as -1. Every point counts as converted here.
  out[0] = static_cast<int32_t>(static_cast<uint32_t>(point & 0xffffffffu));
  out[1] = static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(point) >> 32));
  return true;
}

void CConversionBase::GridSize(int dotNum, int &cols, int &rows) {
  TargetLayout::GridSize(dotNum, cols, rows);
}

void CConversionBase::UseDefaultCorners() {
  std::memset(m_BoardPt, 0, sizeof m_BoardPt);
  m_DotNum = 4;
  // Grid order: top-left, bottom-left, top-right, bottom-right.
  const double corners[4][2] = {
      {1000, 500}, {1000, 32000}, {32000, 500}, {32000, 32000}};
  std::memcpy(m_BoardPt, corners, sizeof corners);
  // The grid size is recomputed so that m_iCols and m_iRows match these four points.
  GridSize(m_DotNum, m_iCols, m_iRows);
}

void CConversionBase::LoadPoints() {
  CConsoleLog::Line("**Mavrent**m_strWorkType>>" + m_strWorkType.ToStdString());
  // Nothing of an earlier calibration may survive into this one.
  std::memset(m_BoardPt, 0, sizeof m_BoardPt);
  m_DotNum = 0;

  int dotNum = 0;
  {
    SettingsFile file;
    // Without a settings file the defaults are taken as they are, without GridUsable.
    if (!file.IsOpen()) {
      UseDefaultCorners();
      return;
    }
    const std::string section = m_strWorkType.ToStdString();
    const std::string element = m_strSection.ToStdString();
    dotNum = file.ReadCalibrationCount(section, element);
    m_DotNum = dotNum;
    // m_DotNum keeps the count as read; only the number of points read is clamped.
    const int count = Settings::kCalibrationCount.Clamp(dotNum);
    if (count > 0)
      file.ReadCalibrationPoints(section, element, count, m_BoardPt);
  }

  GridSize(m_DotNum, m_iCols, m_iRows);
  // GridUsable is virtual, so each conversion adds its own checks; the ATF checks fit every cell
  // against targets laid out from the screen size InitScreen set.
  if (!GridUsable()) {
    CConsoleLog::Printf("**Mavrent**calibration of %d points is unusable: "
                        "using the four default corners\n",
                        dotNum);
    UseDefaultCorners();
  }
}

bool CConversionBase::GridUsable() {
  GridSize(m_DotNum, m_iCols, m_iRows);
  const int points = m_iCols * m_iRows;
  // Refuses a count for which GridSize returns more points than the count itself.
  if (m_DotNum < points)
    return false;
  for (int k = 0; k < points; ++k)
    if (!std::isfinite(m_BoardPt[k][0]) || !std::isfinite(m_BoardPt[k][1]))
      return false;

  int turn = 0; // the way every cell must turn
  for (int i = 0; i + 1 < m_iCols; ++i) {
    for (int j = 0; j + 1 < m_iRows; ++j) {
      const auto [tl, bl, tr, br] = CellAt(i, j);
      const double *quad[4] = {tl, tr, br, bl};
      // For the square TL (0,0), TR (10,0), BR (10,10), BL (0,10), the turn at TR is 10 * 10 - 0 *
      // 0 = 100. Every corner of a convex cell taken in this order turns the same way, and all
      // cells must share that sign, so no cell may run the other way round.
      for (int k = 0; k < 4; ++k) {
        const double c = Cross(quad[k], quad[(k + 1) % 4], quad[(k + 2) % 4]);
        // Zero: repeated or collinear corners; another sign: a concave,
        // twisted or folded cell.
        if (!std::isfinite(c) || c == 0)
          return false;
        if (turn == 0)
          turn = Sign(c);
        else if (Sign(c) != turn)
          return false;
      }
    }
  }
  return true;
}

void CConversionBase::InitScreen(int width, int height) {
  m_iScreenW = width;
  m_iScreenH = height;
}

void CConversionBase::LayoutTargetsQuietly() {
  GridSize(m_DotNum, m_iCols, m_iRows);
  // Targets are cleared first so that none from a larger earlier grid survive.
  std::memset(m_ScreenPt, 0, sizeof m_ScreenPt);
  for (int i = 0; i < m_iCols; ++i) {
    for (int j = 0; j < m_iRows; ++j) {
      int x = 0, y = 0;
      TargetLayout::TargetAt(m_iScreenW, m_iScreenH, m_iCols, m_iRows, i, j, x,
                             y);
      double *target = m_ScreenPt[PointIndex(i, j)];
      target[0] = x;
      target[1] = y;
    }
  }
}

void CConversionBase::LayoutTargets() {
  CConsoleLog::Printf("**Mavrent**m_DotNum>>%d\n", m_DotNum);
  LayoutTargetsQuietly();
  // Only points that are both stored and laid out are logged.
  const int shown = std::clamp(m_DotNum, 0, m_iCols * m_iRows);
  for (int k = 0; k < shown; ++k)
    CConsoleLog::Printf("**Mavrent**Pos%d>>(%d,%d)\n", k,
                        TruncToInt(m_ScreenPt[k][0]),
                        TruncToInt(m_ScreenPt[k][1]));
}

void CConversionBase::ComputeWorkArea() {
  if (m_iCols < 1 || m_iRows < 1)
    return;
  const int last = m_iCols * m_iRows - 1;
  const int lastCol = m_iCols - 1;
  const int lastRow = m_iRows - 1;

  // Smallest and largest truncated coordinate (axis 0: x, 1: y) over a set
  // of points: a column (fixed i) or a row (fixed j).
  auto extent = [&](bool column, int index, int axis, int &lo, int &hi) {
    lo = 65535;
    hi = 0;
    const int n = column ? m_iRows : m_iCols;
    for (int m = 0; m < n; ++m) {
      const int k = column ? PointIndex(index, m) : PointIndex(m, index);
      const int v = TruncToInt(m_BoardPt[k][axis]);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  };

  int lo = 0, hi = 0, xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  // When x grows from the first point to the last, xMin comes from the first column and xMax from
  // the last; otherwise the columns swap. The other ends (lo, hi) are discarded.
  if (m_BoardPt[0][0] <= m_BoardPt[last][0]) {
    extent(true, 0, 0, xMin, hi);
    extent(true, lastCol, 0, lo, xMax);
  } else {
    extent(true, lastCol, 0, xMin, hi);
    extent(true, 0, 0, lo, xMax);
  }
  if (m_BoardPt[0][1] <= m_BoardPt[last][1]) {
    extent(false, 0, 1, yMin, hi);
    extent(false, lastRow, 1, lo, yMax);
  } else {
    extent(false, lastRow, 1, yMin, hi);
    extent(false, 0, 1, lo, yMax);
  }

  // The board distance of the 4 % screen margin, widened 2.3 and 2.5 times.
  const double mx =
      std::fabs(static_cast<double>(xMax - xMin)) / 0.92 * 0.04 * 2.3;
  const double my =
      std::fabs(static_cast<double>(yMax - yMin)) / 0.92 * 0.04 * 2.5;
  auto tens = [](double v) {
    return static_cast<int>(std::lround(TruncToInt(v) / 10.0));
  };
  // Worked example: xMin 400 and xMax 2800 give mx = 2400 / 0.92 * 0.04 * 2.3 = 240. The left edge
  // 160 is stored as 16 and the right edge 3040 as 304, in tens of camera units. Edges beyond
  // 0..3200 or 0..2400 are clamped to 0, 320 or 240.
  m_iAreaLeft = xMin - mx > 0 ? tens(xMin - mx) : 0;
  m_iAreaRight = xMax + mx < 3200 ? tens(xMax + mx) : 320;
  m_iAreaTop = yMin - my > 0 ? tens(yMin - my) : 0;
  m_iAreaBottom = yMax + my < 2400 ? tens(yMax + my) : 240;
}

void CConversionBase::GetWorkArea(int &right, int &left, int &top,
                                  int &bottom) const {
  right = m_iAreaRight;
  left = m_iAreaLeft;
  top = m_iAreaTop;
  bottom = m_iAreaBottom;
}

void CConversionBase::GetScreenTarget(int k, double &x, double &y) const {
  // Indices outside the arrays yield (0, 0).
  const bool valid = k >= 0 && k < kMaxPoints;
  x = valid ? m_ScreenPt[k][0] : 0;
  y = valid ? m_ScreenPt[k][1] : 0;
}

void CConversionBase::GetBoardPoint(int k, double &x, double &y) const {
  const bool valid = k >= 0 && k < kMaxPoints;
  x = valid ? m_BoardPt[k][0] : 0;
  y = valid ? m_BoardPt[k][1] : 0;
}

CConversionBase *CreateConversion(const wxString &workType,
                                  const wxString &section) {
  // The caller owns the returned object.
  if (BoardTraitsOf(workType).projectiveConversion)
    return new CConversionATF(workType, section);
  return new CConversion(workType, section);
}
