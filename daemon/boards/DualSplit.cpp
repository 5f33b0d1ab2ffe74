/*
 * Decides what users T and S do from the side of line M each touch lies on: two touches go to the
 * users of their sides, a lone A obeys the dead band, and otherwise B's side decides.
 */
#include "boards/DualSplit.h"

SplitDecision DecideSplit(const SplitInput &in) {
  SplitDecision d;
  const int m = in.mid;
  // Both touching: with M = 960, xA = 1200 and xB = 300, T takes B's point and S takes A's.
  if (in.touchingA && in.touchingB) {
    if (in.xA > m && in.xB > m) {
      d.s = SplitDecision::RELEASE;
    } else if (in.xA > m && in.xB < m) {
      d.t = SplitDecision::PRESS_B;
      d.s = SplitDecision::PRESS_A;
    } else if (in.xA > m) { // B exactly on the line
      d.t = SplitDecision::PRESS_A;
      d.s = SplitDecision::PRESS_B;
    } else if (in.xB <= m) {
      d.t = SplitDecision::RELEASE;
    } else {
      d.t = SplitDecision::PRESS_A;
      d.s = SplitDecision::PRESS_B;
    }
    return d;
  }
  // A lone A acts only beyond the dead band: with M = 960, xA from 951 to 969 leaves both NONE.
  if (in.touchingA) {
    if (in.xA > m + kSplitDeadBand) {
      if (in.liftedB)
        d.t = SplitDecision::RELEASE;
      d.s = SplitDecision::PRESS_A;
    } else if (in.xA < m - kSplitDeadBand) {
      d.t = SplitDecision::PRESS_A;
      if (in.liftedB)
        d.s = SplitDecision::RELEASE;
    }
    return d;
  }
  // Without A touching, B's side picks its user, and a lifted A releases the other user.
  if (in.xB > m) {
    if (in.liftedA)
      d.t = SplitDecision::RELEASE;
    if (in.touchingB)
      d.s = SplitDecision::PRESS_B;
    else if (in.liftedB)
      d.s = SplitDecision::RELEASE;
  } else {
    if (in.touchingB)
      d.t = SplitDecision::PRESS_B;
    else if (in.liftedB)
      d.t = SplitDecision::RELEASE;
    if (in.liftedA)
      d.s = SplitDecision::RELEASE;
  }
  return d;
}
