/*
 * Derives a touch's geometry against another touch: distance, direction, the movement Follow
 * records from a matched predecessor, and smoothed coordinates that blend the current position
 * with that predecessor's. SmoothX and SmoothY only use the previous position once Follow has run.
 */
#include "CTouchPoint.h"

#include <cmath>

namespace {
const double kPi = 3.14159265358979323846;
// Weight of the current raw coordinate when smoothing; the previous one gets the remaining 0.3.
const double kAlpha = 0.7;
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
  // Example: to (-1, 0) from the origin, atan gives 0, minus pi/2 and minus pi is -3 pi/2, wrapped
  // to pi/2 (-x); to (1, 0) it wraps -pi/2 to 3 pi/2.
  if (dx < 0)
    r -= kPi;
  if (r < 0)
    r += 2 * kPi;
  return r;
}

void CTouchPoint::Follow(const CTouchPoint &prev) {
  const double dir = Direction(prev);
  m_dDist = Distance(prev);
  m_dDx = std::fabs(m_dX - prev.m_dX);
  m_dDy = std::fabs(m_dY - prev.m_dY);
  m_dDir = dir;
  // prev's distance and direction come from prev's own Follow, so they are 0 when prev was a fresh
  // touch.
  m_dSpeedChange = m_dDist - prev.m_dDist;
  m_dDirChange = std::fabs(m_dDir - prev.m_dDir);
  m_bNew = false;
  m_dLastDir = dir;
  m_dPrevX = prev.m_dX;
  m_dPrevY = prev.m_dY;
}

double CTouchPoint::SmoothX() const {
  // Example: x 100 after 90 gives 0.7 x 100 + 0.3 x 90 = 97.
  return m_bNew ? m_dX : m_dAlpha * m_dX + (1 - m_dAlpha) * m_dPrevX;
}

double CTouchPoint::SmoothY() const {
  return m_bNew ? m_dY : m_dAlpha * m_dY + (1 - m_dAlpha) * m_dPrevY;
}
