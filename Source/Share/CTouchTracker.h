// Follows the touches of a multi-touch board from one report to the next.
//
// Boards report each frame as a bare set of positions. The tracker matches the
// previous report's touches to the current ones by maximum-weight assignment
// (Kuhn-Munkres with vertex labels). The weight of a pair falls with the
// squared distance between the current touch and where the previous one was
// expected (its position plus its last movement), so the assignment keeps
// the identities that continue every touch's movement best, also when two
// touches cross or pass each other. Only pairs inside the predecessor's gate
// can match. A matched touch keeps its predecessor's
// identifier, an unmatched one gets a fresh identifier, and each previous
// touch that nobody took over is reported once more as lifted.
//
// Identifiers are 0 to 99 and handed out in rotation, so a freed identifier is
// not reused at once; -1 is never handed out (callers use it for "none").
//
// One tracker belongs to one work thread (the thread that calls Reset and
// Track); it is not thread-safe. All tables are fixed members (about 55 KB,
// so keep the tracker inside a heap object rather than on a small stack) and
// the lists keep their capacity, so Track allocates nothing once the
// caller's list has been through one call.
#ifndef CTOUCHTRACKER_H
#define CTOUCHTRACKER_H

#include "CTouchPoint.h"

#include <cstdint>
#include <vector>

class CTouchTracker {
public:
  // Touches taking part on either side; also the number of identifiers.
  static constexpr int kMaxTouches = 100;

  CTouchTracker();

  // All identifiers free, rotation back at 0, no previous touches.
  void Reset();

  // `points` holds the current report's touches (state 1, built with the
  // constructor). On return it holds the same touches, in the same order,
  // with their identifiers and movement values, followed by the previous
  // report's touches that disappeared, each with m_iState 0.
  //
  // Entries beyond the first kMaxTouches are removed from the list. A touch
  // that finds no free identifier (all 100 taken) is removed as well and is
  // not remembered; it comes back as a new touch once identifiers are freed.
  // The list's capacity is raised once to hold 2 x kMaxTouches entries.
  void Track(std::vector<CTouchPoint> &points);

  // The first free identifier counting up from the rotation point (modulo
  // 100); marks it used and moves the rotation point past it. -1 when all
  // identifiers are in use (after one full scan).
  int AllocId();

private:
  // Maximum-weight assignment over the n x n corner of m_iWeight (rows:
  // previous touches, columns: current touches); fills m_iMatch.
  void Assign(int n);
  // Augmenting path from row `a` through tight edges; lowest column first.
  bool Augment(int a, int n);
  void FreeId(int id);
  // Records where the touch that becomes entry k of the previous list is
  // expected in the next report; `followed`: it took over a predecessor
  // (Follow recorded its movement), otherwise it has no movement yet.
  void KeepPrediction(int k, const CTouchPoint &p, bool followed);

  int m_bIdUsed[kMaxTouches];
  int m_iNextId;
  std::vector<CTouchPoint> m_vPrev;
  // During Track: the previous report's touches while the current ones take
  // their place in m_vPrev. Empty between calls.
  std::vector<CTouchPoint> m_vGone;
  // Assignment scratch: tight edges of the current labels, visited marks.
  bool m_Equal[kMaxTouches][kMaxTouches];
  bool m_bRowSeen[kMaxTouches];
  bool m_bColSeen[kMaxTouches];
  // For column j, the row matched to it; -1 for none.
  int m_iMatch[kMaxTouches];
  // Weight of previous touch i (row) against current touch j (column); 1
  // means no match.
  int32_t m_iWeight[kMaxTouches][kMaxTouches];
  // Where m_vPrev[k] is expected in the current report: its position plus
  // its last movement.
  double m_dPredX[kMaxTouches];
  double m_dPredY[kMaxTouches];
  // Vertex labels of the assignment (only n of each in use).
  int64_t m_lLabelRow[kMaxTouches];
  int64_t m_lLabelCol[kMaxTouches];
};

#endif // CTOUCHTRACKER_H
