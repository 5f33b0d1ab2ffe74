#include "touch/CConversion.h"

#include "touch/ScreenPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The screen pixel of an interpolated value: truncated toward zero, plus one
// when the dropped fraction is above one half (exactly one half is dropped).
int RoundPixel(double value, double limit) {
  value = std::clamp(value, -limit, limit);
  int v = static_cast<int>(value);
  if (value - v > 0.5)
    ++v;
  return v;
}

double SegmentDistance(double px, double py, const double *a, const double *b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - a[0]) * dx + (py - a[1]) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
}

} // namespace

CConversion::CConversion(const wxString &workType, const wxString &section)
    : CConversionBase(workType, section) {}

int64_t CConversion::Convert(double x, double y) {
  int out[2];
  if (Map(x, y, out)) {
    m_lLastGood = PackScreenPoint(out[0], out[1]);
    m_bHaveLastGood = true;
  } else if (!m_bHaveLastGood) {
    return PackScreenPoint(m_iScreenW / 2, m_iScreenH / 2);
  }
  return m_lLastGood;
}

bool CConversion::ConvertTo(double x, double y, int out[2]) {
  return Map(x, y, out);
}

double CConversion::XDirection() const {
  const int last = m_iCols * m_iRows - 1;
  return m_BoardPt[last][0] < m_BoardPt[0][0] ? -1.0 : 1.0;
}

double CConversion::YDirection() const {
  const int last = m_iCols * m_iRows - 1;
  return m_BoardPt[last][1] < m_BoardPt[0][1] ? -1.0 : 1.0;
}

bool CConversion::GridUsable() {
  if (!CConversionBase::GridUsable())
    return false;
  const double sx = XDirection(), sy = YDirection();
  for (int i = 0; i + 1 < m_iCols; ++i) {
    for (int j = 0; j + 1 < m_iRows; ++j) {
      const auto [tl, bl, tr, br] = CellAt(i, j);
      // The interpolation follows the top and bottom edges in x and
      // divides by their x extent.
      if (sx * (tr[0] - tl[0]) <= 0 || sx * (br[0] - bl[0]) <= 0)
        return false;
      if (sy * (bl[1] - tl[1]) <= 0 || sy * (br[1] - tr[1]) <= 0)
        return false;
    }
  }
  return true;
}

bool CConversion::CellContains(int i, int j, double bx, double by) const {
  const double *quad[4] = {
      m_BoardPt[PointIndex(i, j)], m_BoardPt[PointIndex(i + 1, j)],
      m_BoardPt[PointIndex(i + 1, j) + 1], m_BoardPt[PointIndex(i, j) + 1]};
  // Inside (edges included) when the point is on the same side of every
  // edge of the convex cell.
  bool positive = false, negative = false;
  for (int k = 0; k < 4; ++k) {
    const double *a = quad[k], *b = quad[(k + 1) % 4];
    const double c = (b[0] - a[0]) * (by - a[1]) - (b[1] - a[1]) * (bx - a[0]);
    positive = positive || c > 0;
    negative = negative || c < 0;
  }
  return !(positive && negative);
}

double CConversion::CellDistance(int i, int j, double bx, double by) const {
  if (CellContains(i, j, bx, by))
    return 0;
  const double *quad[4] = {
      m_BoardPt[PointIndex(i, j)], m_BoardPt[PointIndex(i + 1, j)],
      m_BoardPt[PointIndex(i + 1, j) + 1], m_BoardPt[PointIndex(i, j) + 1]};
  double best = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 4; ++k)
    best = std::min(best, SegmentDistance(bx, by, quad[k], quad[(k + 1) % 4]));
  return best;
}

void CConversion::NearestCell(double bx, double by, int &ci, int &cj) const {
  double best = std::numeric_limits<double>::infinity();
  ci = cj = 0;
  for (int i = 0; i + 1 < m_iCols; ++i) {
    for (int j = 0; j + 1 < m_iRows; ++j) {
      const double d = CellDistance(i, j, bx, by);
      if (d < best) {
        best = d;
        ci = i;
        cj = j;
      }
    }
  }
}

void CConversion::ChooseCell(double bx, double by, int &ci, int &cj) const {
  ci = cj = 0;
  if (m_iCols == 2 && m_iRows == 2)
    return;

  // "left of" and "above" in the grid's own direction.
  const double sx = XDirection(), sy = YDirection();
  auto left = [sx](double a, double b) { return sx * a < sx * b; };
  auto above = [sy](double a, double b) { return sy * a < sy * b; };
  auto px = [this](int i, int j) { return m_BoardPt[PointIndex(i, j)][0]; };
  auto py = [this](int i, int j) { return m_BoardPt[PointIndex(i, j)][1]; };
  auto set = [&](int i, int j) {
    ci = i;
    cj = j;
    return true;
  };

  if (m_iCols == 3 && m_iRows == 3) {
    // Split at the centre point; points on its lines go to the upper left.
    const bool right = left(px(1, 1), bx);
    const bool below = above(py(1, 1), by);
    set(right ? 1 : 0, below ? 1 : 0);
    return;
  }

  if (m_iCols == 5 && m_iRows == 4) {
    // Columns split at the x of the inner points of rows 1 and 2; rows
    // split at the y of the inner points.
    for (int c = 0; c < 4; ++c) {
      // Column c spans [P(c,r).x, P(c+1,r).x) for r = 1 (cells of rows 0
      // and 1) and r = 2 (cells of row 2); the outer columns are open.
      auto inColumn = [&](int r) {
        const bool fromLeft = c == 0 || !left(bx, px(c, r));
        const bool toRight = c == 3 || left(bx, px(c + 1, r));
        return fromLeft && toRight;
      };
      // The column's reference points are those of its right edge, except
      // for the last column, which uses its left edge.
      const int ref = c == 3 ? 3 : c + 1;
      if (inColumn(1)) {
        if (above(by, py(ref, 1)))
          return (void)set(c, 0);
        if (above(by, py(ref, 2)))
          return (void)set(c, 1);
      }
      if (inColumn(2) && !above(by, py(ref, 2)))
        return (void)set(c, 2);
    }
    NearestCell(bx, by, ci, cj);
    return;
  }

  // 12 and 25 points: the cell that contains the point, else the nearest.
  for (int i = 0; i + 1 < m_iCols; ++i)
    for (int j = 0; j + 1 < m_iRows; ++j)
      if (CellContains(i, j, bx, by))
        return (void)set(i, j);
  NearestCell(bx, by, ci, cj);
}

bool CConversion::Map(double bx, double by, int out[2]) {
  if (!std::isfinite(bx) || !std::isfinite(by) || m_iCols < 2 || m_iRows < 2)
    return false;
  int ci = 0, cj = 0;
  ChooseCell(bx, by, ci, cj);

  const auto [tl, bl, tr, br] = CellAt(ci, cj);
  const double x1 = tl[0], y1 = tl[1], x2 = tr[0], y2 = tr[1];
  const double x3 = bl[0], y3 = bl[1], x4 = br[0], y4 = br[1];
  const double X1 = m_ScreenPt[PointIndex(ci, cj)][0];
  const double Y1 = m_ScreenPt[PointIndex(ci, cj)][1];
  const double X2 = m_ScreenPt[PointIndex(ci + 1, cj)][0];
  const double X3 = m_ScreenPt[PointIndex(ci, cj) + 1][0];
  const double X4 = m_ScreenPt[PointIndex(ci + 1, cj) + 1][0];
  const double Y4 = m_ScreenPt[PointIndex(ci + 1, cj) + 1][1];

  // Where the vertical through the point meets the cell's top and bottom
  // lines.
  const double yTop = y1 + (bx - x1) * (y2 - y1) / (x2 - x1);
  const double yBot = y3 + (bx - x3) * (y4 - y3) / (x4 - x3);
  const double lenTop =
      std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  const double lenBot =
      std::sqrt((x4 - x3) * (x4 - x3) + (y4 - y3) * (y4 - y3));
  // Distances along the edges from TL and from BR, negative when the point
  // lies before the corner in the edge's own direction (TL -> TR and
  // BL -> BR), so grids whose x runs leftwards map like the others.
  double dTop = std::sqrt((bx - x1) * (bx - x1) + (yTop - y1) * (yTop - y1));
  if ((bx - x1) * (x2 - x1) < 0)
    dTop = -dTop;
  double dBot = std::sqrt((bx - x4) * (bx - x4) + (yBot - y4) * (yBot - y4));
  if ((bx - x4) * (x4 - x3) < 0)
    dBot = -dBot;
  const double xTop = X1 + dTop * std::fabs(X1 - X2) / lenTop;
  const double xBot = X4 + dBot * std::fabs(X4 - X3) / lenBot;

  // Between the two lines in the ratio lambda = (by - yTop) : (yBot - by).
  double X, Y;
  if (by == yBot) {
    X = xBot;
    Y = Y4;
  } else {
    const double lambda = (by - yTop) / (yBot - by);
    Y = (lambda * Y4 + Y1) / (1 + lambda);
    X = (xTop + lambda * xBot) / (1 + lambda);
  }
  // Far outside the grid the two lines may cross: no screen point there.
  if (std::isnan(X) || std::isnan(Y))
    return false;
  out[0] = RoundPixel(X, kPixelLimit);
  out[1] = RoundPixel(Y, kPixelLimit);
  return true;
}
