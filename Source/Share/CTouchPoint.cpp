#include "CTouchPoint.h"

#include <cmath>

namespace {
const double kPi = 3.14159265358979323846;
const double kAlpha = 0.7;
const double kStillWeight = 10000.0;
} // namespace

CTouchPoint::CTouchPoint(double dX, double dY, int iState, int iId,
                         int bMatched)
    : m_dX(dX), m_dY(dY), m_dDist(0), m_dDx(0), m_dDy(0), m_dDir(0),
      m_dDirChange(0), m_dLastDir(0), m_dSpeedChange(0), m_iId(iId),
      m_iState(iState), m_bMatched(bMatched), m_dPrevX(0), m_dPrevY(0),
      m_bNew(true), m_dAlpha(kAlpha) {}

double CTouchPoint::Distance(const CTouchPoint &other) const {
  const double dx = m_dX - other.m_dX;
  const double dy = m_dY - other.m_dY;
  return std::sqrt(dx * dx + dy * dy);
}

double CTouchPoint::Direction(const CTouchPoint &from) const {
  const double dx = m_dX - from.m_dX;
  const double dy = m_dY - from.m_dY;
  if (std::fabs(dx) <= 0.001)
    return dy > 0 ? 0.0 : kPi;
  // atan covers (-pi/2, pi/2); turning by -pi/2 puts +y at 0, the left half
  // plane is half a turn further, and negative angles wrap into [0, 2 pi).
  double r = std::atan(dy / dx) - kPi / 2;
  if (dx < 0)
    r -= kPi;
  if (r < 0)
    r += 2 * kPi;
  return r;
}

double CTouchPoint::Weight(const CTouchPoint &prev) const {
  if (prev.m_dDist == 0) // no earlier movement: its direction plays no part
    return Weight(prev, 1.0, 0.0);
  return Weight(prev, std::cos(prev.m_dLastDir), std::sin(prev.m_dLastDir));
}

double CTouchPoint::Weight(const CTouchPoint &prev, double dCosLastDir,
                           double dSinLastDir) const {
  // a: this movement; c: the previous movement's length; with the angle
  // between the two directions, the law of cosines gives the distance e
  // between this point and the point that repeating the previous movement
  // would reach: e^2 = a^2 + c^2 - 2 c a cos(angle).
  //
  // With this movement's direction t (see Direction: cos t = dy / a,
  // sin t = -dx / a) and the previous one l, a cos(t - l) = dy cos l -
  // dx sin l, which needs no angle at all. Movements with |dx| <= 0.001
  // count as vertical, as in Direction.
  const double dx = m_dX - prev.m_dX;
  const double dy = m_dY - prev.m_dY;
  const double a = std::sqrt(dx * dx + dy * dy);
  const double c = prev.m_dDist;
  double projected; // a cos(t - l)
  if (std::fabs(dx) <= 0.001)
    projected = (dy > 0 ? dCosLastDir : -dCosLastDir) * a;
  else
    projected = dy * dCosLastDir - dx * dSinLastDir;
  // Rounding can push the square slightly below zero for near-parallel
  // movements of equal length; sqrt would then give NaN.
  const double e2 = a * a + c * c - 2 * c * projected;
  const double e = std::sqrt(e2 > 0 ? e2 : 0.0);
  if (a + e < 1e-10)
    return kStillWeight;
  return kStillWeight / (a + e);
}

void CTouchPoint::Follow(const CTouchPoint &prev) {
  const double dir = Direction(prev);
  m_dDist = Distance(prev);
  m_dDx = std::fabs(m_dX - prev.m_dX);
  m_dDy = std::fabs(m_dY - prev.m_dY);
  m_dDir = dir;
  m_dSpeedChange = m_dDist - prev.m_dDist;
  m_dDirChange = std::fabs(m_dDir - prev.m_dDir);
  m_bNew = false;
  m_dLastDir = dir;
  m_dPrevX = prev.m_dX;
  m_dPrevY = prev.m_dY;
}

double CTouchPoint::SmoothX() const {
  return m_bNew ? m_dX : m_dAlpha * m_dX + (1 - m_dAlpha) * m_dPrevX;
}

double CTouchPoint::SmoothY() const {
  return m_bNew ? m_dY : m_dAlpha * m_dY + (1 - m_dAlpha) * m_dPrevY;
}
