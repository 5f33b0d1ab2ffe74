/*
 * Maps camera board points to screen pixels through one projective transform per calibration cell.
 * Update runs the base loading and layout, then FitCells solves each cell from its four measured
 * corners with SolveGaussJordan, then ExtendEdges pushes the outer ring of board points out to the
 * camera range. The outer cells' outlines then cover that whole range, while their coefficients
 * still come from the measured corners. ConvertTo finds the cell whose truncated outline holds the
 * point and applies that cell's stored coefficients.
 */
#include "touch/CConversionATF.h"

#include "app/CConsoleLog.h"
#include "touch/ScreenPoint.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Solves a x = b in place by Gauss-Jordan elimination with full pivoting;
// b receives x. False when the matrix is singular (a pivot vanishes
// relative to the largest entry of a).
bool SolveGaussJordan(double a[8][8], double b[8]) {
  // Scaling the pivot threshold by the largest entry makes the singular test independent of units:
  // with a largest entry of 1e7, a pivot must exceed 1e-5.
  constexpr int n = 8;
  double scale = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      scale = std::fmax(scale, std::fabs(a[r][c]));
  if (!(scale > 0) || !std::isfinite(scale))
    return false;
  const double tiny = scale * 1e-12;

  bool used[n] = {};
  for (int step = 0; step < n; ++step) {
    // The largest entry among the rows and columns not yet pivoted on.
    int prow = -1, pcol = -1;
    double big = 0;
    for (int r = 0; r < n; ++r) {
      // used is indexed by column, yet it also skips rows: each pivot row is swapped to the index
      // of its column, so the rows already pivoted on are exactly those whose index is a used
      // column.
      if (used[r])
        continue;
      for (int c = 0; c < n; ++c) {
        if (!used[c] && std::fabs(a[r][c]) > big) {
          big = std::fabs(a[r][c]);
          prow = r;
          pcol = c;
        }
      }
    }
    // prow stays -1 only when every remaining entry is zero.
    if (prow < 0 || !(big > tiny))
      return false;
    used[pcol] = true;
    // The pivot's row becomes row pcol, so that b[pcol] ends up holding
    // unknown pcol.
    if (prow != pcol) {
      for (int c = 0; c < n; ++c)
        std::swap(a[prow][c], a[pcol][c]);
      std::swap(b[prow], b[pcol]);
    }
    const double inv = 1.0 / a[pcol][pcol];
    a[pcol][pcol] = 1.0;
    for (int c = 0; c < n; ++c)
      a[pcol][c] *= inv;
    b[pcol] *= inv;
    // Clearing column pcol in every other row, above and below, leaves b holding the unknowns
    // directly, with no back substitution.
    for (int r = 0; r < n; ++r) {
      if (r == pcol)
        continue;
      const double f = a[r][pcol];
      a[r][pcol] = 0;
      for (int c = 0; c < n; ++c)
        a[r][c] -= a[pcol][c] * f;
      b[r] -= b[pcol] * f;
    }
  }
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(b[k]))
      return false;
  return true;
}

// Even-odd rule: whether (px, py) lies inside the polygon of n corners.
bool InsideEvenOdd(const long long (*corner)[2], int n, long long px,
                   long long py) {
  bool inside = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const long long xi = corner[i][0], yi = corner[i][1];
    const long long xj = corner[j][0], yj = corner[j][1];
    // Only edges that cross the horizontal line through the point count, with the upper end
    // strict, so a horizontal edge never divides by zero. A crossing toggles when it lies right of
    // the point: for the square (0,0),(10,0),(10,10),(0,10), x = 0 is inside and x = 10 outside,
    // so a point on an edge shared by two cells belongs to one of them.
    if ((yi > py) != (yj > py)) {
      const double cross = static_cast<double>(xj - xi) *
                               static_cast<double>(py - yi) /
                               static_cast<double>(yj - yi) +
                           static_cast<double>(xi);
      if (static_cast<double>(px) < cross)
        inside = !inside;
    }
  }
  return inside;
}

// Board coordinates are truncated to integers for the cell test; anything
// beyond this lies outside every cell.
constexpr double kBoardLimit = 1e9;

} // namespace

CConversionATF::CConversionATF(const wxString &workType,
                               const wxString &section)
    : CConversionBase(workType, section) {
  std::memset(m_Cell, 0, sizeof m_Cell);
  std::memset(m_bCellFitted, 0, sizeof m_bCellFitted);
}

CConversionATF::~CConversionATF() {
  CConsoleLog::Line("******in CConversionATF::~CConversionATF()");
}

void CConversionATF::Update() {
  CConversionBase::Update();
  CConsoleLog::Line("CConversionATF::Update()");
  // Fitting must come before ExtendEdges: the transforms are solved from the measured corners, and
  // only afterwards are the outer corners moved.
  if (!FitCells())
    CConsoleLog::Line("**Mavrent**CConversionATF: a grid cell has no "
                      "transform (no screen size?)");
  ExtendEdges();
}

bool CConversionATF::GridUsable() {
  if (!CConversionBase::GridUsable())
    return false;
  // Targets depend on the screen size from InitScreen; if they are all (0, 0), columns 6 and 7 of
  // each system are zero and every fit fails.
  LayoutTargetsQuietly();
  double c[8];
  for (int i = 0; i + 1 < m_iCols; ++i)
    for (int j = 0; j + 1 < m_iRows; ++j)
      if (!FitCell(i, j, c))
        return false;
  return true;
}

bool CConversionATF::FitCell(int i, int j, double c[8]) const {
  const int tl = PointIndex(i, j), tr = PointIndex(i + 1, j);
  const int corner[4] = {tl, tr, tr + 1, tl + 1}; // TL, TR, BR, BL
  // Multiplying out the denominator turns each corner into two linear equations: rows 0 to 3 fix X
  // and rows 4 to 7 fix Y.
  double a[8][8] = {};
  double b[8] = {};
  for (int k = 0; k < 4; ++k) {
    const double x = m_BoardPt[corner[k]][0], y = m_BoardPt[corner[k]][1];
    const double X = m_ScreenPt[corner[k]][0], Y = m_ScreenPt[corner[k]][1];
    // c0 x + c1 y + c2 - c6 x X - c7 y X = X
    double *ex = a[k];
    ex[0] = x, ex[1] = y, ex[2] = 1, ex[6] = -x * X, ex[7] = -y * X;
    b[k] = X;
    // c3 x + c4 y + c5 - c6 x Y - c7 y Y = Y
    double *ey = a[k + 4];
    ey[3] = x, ey[4] = y, ey[5] = 1, ey[6] = -x * Y, ey[7] = -y * Y;
    b[k + 4] = Y;
  }
  if (!SolveGaussJordan(a, b))
    return false;
  std::memcpy(c, b, sizeof b);
  return true;
}

bool CConversionATF::FitCells() {
  std::memset(m_Cell, 0, sizeof m_Cell);
  std::memset(m_bCellFitted, 0, sizeof m_bCellFitted);
  // A single column has no cells; nothing is fitted, and that counts as success.
  if (m_iCols <= 1)
    return true;
  bool all = true;
  for (int i = 0; i + 1 < m_iCols; ++i) {
    for (int j = 0; j + 1 < m_iRows; ++j) {
      // Cells are numbered column by column, as in ConvertTo: in a 5 x 4 grid, cell (2, 1) is 2 *
      // 3 + 1 = 7. Cells numbered kMaxCells or more stay unfitted.
      const int k = i * (m_iRows - 1) + j;
      if (k >= kMaxCells)
        continue;
      m_bCellFitted[k] = FitCell(i, j, m_Cell[k]);
      if (!m_bCellFitted[k]) {
        std::memset(m_Cell[k], 0, sizeof m_Cell[k]);
        all = false;
      }
    }
  }
  return all;
}

void CConversionATF::ExtendEdges() {
  if (m_iCols < 1 || m_iRows < 1)
    return;
  const int last = m_iCols * m_iRows - 1;
  // The first and last points decide which end lies at 0: when point 0 has the larger x, the first
  // column moves to 3200 and the last to 0.
  const bool xFalls = m_BoardPt[0][0] > m_BoardPt[last][0];
  const bool yFalls = m_BoardPt[0][1] > m_BoardPt[last][1];
  const double firstX = xFalls ? kCameraWidth : 0;
  const double lastX = xFalls ? 0 : kCameraWidth;
  const double firstY = yFalls ? kCameraHeight : 0;
  const double lastY = yFalls ? 0 : kCameraHeight;
  for (int j = 0; j < m_iRows; ++j) {
    m_BoardPt[PointIndex(0, j)][0] = firstX;
    m_BoardPt[PointIndex(m_iCols - 1, j)][0] = lastX;
  }
  for (int i = 0; i < m_iCols; ++i) {
    m_BoardPt[PointIndex(i, 0)][1] = firstY;
    m_BoardPt[PointIndex(i, m_iRows - 1)][1] = lastY;
  }
}

int64_t CConversionATF::Convert(double x, double y) {
  int out[2];
  if (!ConvertTo(x, y, out))
    return PackScreenPoint(0, 0);
  return PackScreenPoint(out[0], out[1]);
}

bool CConversionATF::ConvertTo(double x, double y, int out[2]) {
  if (m_iCols <= 1)
    return false;
  if (!(std::fabs(x) < kBoardLimit) || !(std::fabs(y) < kBoardLimit))
    return false; // also NaN
  const long long px = static_cast<long long>(x);
  const long long py = static_cast<long long>(y);
  for (int i = 0; i + 1 < m_iCols; ++i) {
    for (int j = 0; j + 1 < m_iRows; ++j) {
      const int k = i * (m_iRows - 1) + j;
      if (k >= kMaxCells)
        continue;
      const int tl = PointIndex(i, j), tr = PointIndex(i + 1, j);
      const int order[4] = {tl, tr, tr + 1, tl + 1}; // TL, TR, BR, BL
      long long quad[4][2];
      for (int m = 0; m < 4; ++m) {
        quad[m][0] = TruncToInt(m_BoardPt[order[m]][0]);
        quad[m][1] = TruncToInt(m_BoardPt[order[m]][1]);
      }
      if (!InsideEvenOdd(quad, 4, px, py))
        continue;
      // The first cell whose outline holds the point decides; an unfitted one ends the search
      // instead of passing the point on to a later cell.
      if (!m_bCellFitted[k])
        return false;
      const double *c = m_Cell[k];
      const double bx = static_cast<double>(px), by = static_cast<double>(py);
      const double t = c[6] * bx + c[7] * by + 1;
      const double X = (c[0] * bx + c[1] * by + c[2]) / t;
      const double Y = (c[3] * bx + c[4] * by + c[5]) / t;
      // NaN and infinities fail these tests and are never truncated.
      if (!(X >= 0 && X <= m_iScreenW && Y >= 0 && Y <= m_iScreenH))
        return false;
      // Coordinates equal to the screen size pass, so a point exactly on the right or bottom edge
      // yields the width or height itself.
      out[0] = static_cast<int>(X);
      out[1] = static_cast<int>(Y);
      return true;
    }
  }
  return false;
}

void CConversionATF::GetCell(int k, double c[8]) const {
  if (k < 0 || k >= kMaxCells) {
    std::memset(c, 0, 8 * sizeof(double));
    return;
  }
  std::memcpy(c, m_Cell[k], sizeof m_Cell[k]);
}
