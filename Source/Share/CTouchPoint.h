// One touch of a multi-touch report, in screen pixels, with what the tracker
// learns about it by matching it to a touch of the previous report: its
// identifier, its movement and a smoothed position.
//
// A plain record copied by value. Callers build it with the position and
// state 1; CTouchTracker::Track fills in the identifier and the movement.
#ifndef CTOUCHPOINT_H
#define CTOUCHPOINT_H

#include <cstdint>

class CTouchPoint {
public:
  // Position (x, y) in screen pixels and the state (1 touching, 0 lifted).
  // iId and bMatched are the initial identifier and matched mark; both are
  // 0 for a fresh touch, so CTouchPoint(x, y, 1) and CTouchPoint(x, y, 1, 0,
  // 0) build the same point. Track() gives every current touch its own
  // identifier, whatever was passed here. Movement values start at 0, the
  // point counts as new (no predecessor yet) and the smoothing weight is 0.7.
  CTouchPoint(double dX, double dY, int iState, int iId = 0, int bMatched = 0);

  // Euclidean distance between the two positions.
  double Distance(const CTouchPoint &other) const;
  // Direction of the vector from `from` to this point, in [0, 2 pi): 0 along
  // +y, pi along -y (also when the points coincide), pi / 2 along -x, 3 pi / 2
  // along +x. Vectors with |dx| <= 0.001 count as vertical.
  double Direction(const CTouchPoint &from) const;
  // Called on a previous touch: whether `next` lies in the rectangle around
  // this touch that grows with its last movement (last |dx| + 50 pixels to
  // either side in x, last |dy| + 50 in y, bounds included).
  bool InGate(const CTouchPoint &next) const {
    const double gx = m_dDx + 50.0;
    const double gy = m_dDy + 50.0;
    return next.m_dX >= m_dX - gx && next.m_dX <= m_dX + gx &&
           next.m_dY >= m_dY - gy && next.m_dY <= m_dY + gy;
  }
  // The best weight (a touch exactly where it was expected); pairs that
  // cannot match weigh 1, every pair that can weighs at least 2.
  static constexpr int32_t kBestWeight = 1 << 30;

  // Called on a previous touch: where it is expected in the next report, its
  // position plus its last movement (constant velocity). A touch that has
  // not been matched to a predecessor yet (m_bNew) has no movement and is
  // expected where it is.
  double PredictedX() const { return m_bNew ? m_dX : 2 * m_dX - m_dPrevX; }
  double PredictedY() const { return m_bNew ? m_dY : 2 * m_dY - m_dPrevY; }
  // Called on a current touch: how well it continues `prev`, as
  // kBestWeight minus 16 per square pixel of the squared distance between
  // this touch and where `prev` was expected, never below 2. The tracker
  // maximises the sum of the weights, so among assignments that pair as many
  // touches it picks the one with the smallest sum of squared misses: two
  // touches that come close keep the
  // identities that continue their movements, since trading them would move
  // both away from where they were expected.
  int32_t Weight(const CTouchPoint &prev) const {
    return Weight(prev.PredictedX(), prev.PredictedY());
  }
  // The same with the expected position (dPredX, dPredY) given.
  int32_t Weight(double dPredX, double dPredY) const {
    const double dx = m_dX - dPredX;
    const double dy = m_dY - dPredY;
    const double cost = 16 * (dx * dx + dy * dy);
    // Far misses (and NaN) saturate at the lowest weight of a pair.
    if (!(cost < kBestWeight - 2))
      return 2;
    return kBestWeight - static_cast<int32_t>(cost);
  }
  // Called on a current touch that takes over `prev`'s identity: records the
  // movement from `prev` (distance, |dx|, |dy|, direction and its change,
  // speed change) and `prev`'s position for smoothing.
  void Follow(const CTouchPoint &prev);

  // Smoothed position: the raw coordinate on the touch's first report, then
  // 0.7 x the current plus 0.3 x the previous raw coordinate.
  double SmoothX() const;
  double SmoothY() const;

  double m_dX;
  double m_dY;
  double m_dDist;        // distance moved since the matched previous point
  double m_dDx;          // |x - previous x|
  double m_dDy;          // |y - previous y|
  double m_dDir;         // direction of that movement, radians in [0, 2 pi)
  double m_dDirChange;   // |m_dDir - previous m_dDir|
  double m_dLastDir;     // the direction again, the previous one next report
  double m_dSpeedChange; // m_dDist - previous m_dDist
  int m_iId;             // identifier 0 to 99
  int m_iState;          // 1 touching, 0 lifted
  int m_bMatched;        // on a previous touch: a current one took it over
  double m_dPrevX;       // position of the matched previous point
  double m_dPrevY;
  bool m_bNew; // true until matched to a predecessor
  double m_dAlpha;
};

#endif // CTOUCHPOINT_H
