#include "CTouchTracker.h"

#include <cstring>

namespace {
// The weight of a pair that cannot match (outside the gate, or padding rows
// and columns of the square assignment). Every pair that can match weighs at
// least 2 (CTouchPoint::Weight).
const int32_t kNoMatch = 1;
const int64_t kLabelFloor = -100000000;
} // namespace

CTouchTracker::CTouchTracker() {
  m_vPrev.reserve(kMaxTouches);
  m_vGone.reserve(kMaxTouches);
  Reset();
}

void CTouchTracker::Reset() {
  std::memset(m_bIdUsed, 0, sizeof m_bIdUsed);
  m_iNextId = 0;
  m_vPrev.clear();
  m_vGone.clear();
}

int CTouchTracker::AllocId() {
  for (int k = 0; k < kMaxTouches; ++k) {
    const int id = (m_iNextId + k) % kMaxTouches;
    if (!m_bIdUsed[id]) {
      m_bIdUsed[id] = 1;
      m_iNextId = (id + 1) % kMaxTouches;
      return id;
    }
  }
  return -1;
}

void CTouchTracker::FreeId(int id) {
  if (id >= 0 && id < kMaxTouches)
    m_bIdUsed[id] = 0;
}

void CTouchTracker::KeepPrediction(int k, const CTouchPoint &p, bool followed) {
  // Only a movement Follow recorded counts: a touch that starts here has
  // none, whatever the caller left in its movement fields.
  if (followed) {
    m_dPredX[k] = p.PredictedX();
    m_dPredY[k] = p.PredictedY();
  } else {
    m_dPredX[k] = p.m_dX;
    m_dPredY[k] = p.m_dY;
  }
}

void CTouchTracker::Track(std::vector<CTouchPoint> &points) {
  if (points.size() > static_cast<size_t>(kMaxTouches))
    points.erase(points.begin() + kMaxTouches, points.end());
  if (points.capacity() < 2 * static_cast<size_t>(kMaxTouches))
    points.reserve(2 * kMaxTouches);

  const int C = static_cast<int>(points.size());
  const int P = static_cast<int>(m_vPrev.size());

  // Everything lifted at once.
  if (C == 0) {
    for (CTouchPoint &prev : m_vPrev) {
      prev.m_iState = 0;
      FreeId(prev.m_iId);
      points.push_back(prev);
    }
    m_vPrev.clear();
    return;
  }

  int kept = 0;
  if (P == 0) {
    // Nothing to follow: every touch is new.
    for (int j = 0; j < C; ++j) {
      const int id = AllocId();
      if (id < 0)
        continue;
      points[j].m_iId = id;
      KeepPrediction(kept, points[j], false);
      points[kept++] = points[j];
    }
  } else {
    // Weights of the n x n corner; pairs outside the gate keep kNoMatch.
    const int n = C > P ? C : P;
    for (int i = 0; i < n; ++i) {
      int32_t *row = m_iWeight[i];
      for (int j = 0; j < n; ++j)
        row[j] = kNoMatch;
      if (i >= P)
        continue;
      const CTouchPoint &prev = m_vPrev[i];
      for (int j = 0; j < C; ++j)
        if (prev.InGate(points[j]))
          row[j] = points[j].Weight(m_dPredX[i], m_dPredY[i]);
    }

    Assign(n);

    // Take over the matched predecessor's identity, or start a new one.
    for (int j = 0; j < C; ++j) {
      CTouchPoint &cur = points[j];
      const int i = m_iMatch[j];
      const bool follows = i >= 0 && i < P && m_iWeight[i][j] != kNoMatch;
      if (follows) {
        CTouchPoint &prev = m_vPrev[i];
        cur.m_iId = prev.m_iId;
        cur.Follow(prev);
        prev.m_bMatched = 1;
      } else {
        const int id = AllocId();
        if (id < 0)
          continue;
        cur.m_iId = id;
      }
      // The rows of the previous list are all weighed by now, so the
      // prediction table can take the new list's entries.
      KeepPrediction(kept, cur, follows);
      if (kept != j)
        points[kept] = cur;
      ++kept;
    }
  }
  points.erase(points.begin() + kept, points.end());

  // The current touches become the previous ones; the old ones stay in
  // m_vGone until the lifted ones have been reported.
  m_vGone.swap(m_vPrev);
  m_vPrev.assign(points.begin(), points.end());
  for (CTouchPoint &stored : m_vPrev)
    stored.m_bMatched = 0;

  // Report each touch nobody took over once, lifted, and free its identifier.
  for (CTouchPoint &old : m_vGone) {
    if (old.m_bMatched)
      continue;
    FreeId(old.m_iId);
    if (old.m_iState == 1) {
      old.m_iState = 0;
      points.push_back(old);
    }
  }
  m_vGone.clear();
}

void CTouchTracker::Assign(int n) {
  // Feasible labels to start: each row at its best weight, columns at 0.
  // When every row's best weight sits in one column only and no two rows
  // share that column, those are the only tight edges and each row takes
  // its own: the matching below would end there, so stop early.
  for (int j = 0; j < n; ++j)
    m_iMatch[j] = -1;
  bool direct = true;
  for (int i = 0; i < n; ++i) {
    const int32_t *row = m_iWeight[i];
    int64_t best = kLabelFloor;
    int bestCol = -1;
    bool unique = false;
    for (int j = 0; j < n; ++j) {
      if (row[j] > best) {
        best = row[j];
        bestCol = j;
        unique = true;
      } else if (row[j] == best) {
        unique = false;
      }
    }
    m_lLabelRow[i] = best;
    m_lLabelCol[i] = 0;
    if (direct && unique && m_iMatch[bestCol] == -1)
      m_iMatch[bestCol] = i;
    else
      direct = false;
  }
  if (direct)
    return;

  for (;;) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        m_Equal[i][j] = m_lLabelRow[i] + m_lLabelCol[j] == m_iWeight[i][j];
    for (int j = 0; j < n; ++j)
      m_iMatch[j] = -1;

    int failed = -1;
    for (int row = 0; row < n; ++row) {
      for (int k = 0; k < n; ++k)
        m_bRowSeen[k] = m_bColSeen[k] = false;
      if (!Augment(row, n)) {
        failed = row;
        break;
      }
    }
    if (failed < 0)
      return;

    // No augmenting path through tight edges: lower the visited rows' labels
    // and raise the visited columns' by the smallest slack between a visited
    // row and an unvisited column, which makes at least one new edge tight
    // and keeps every label sum at or above its weight. Then match again
    // from the first row.
    m_bRowSeen[failed] = true;
    int64_t delta = INT64_MAX;
    for (int i = 0; i < n; ++i) {
      if (!m_bRowSeen[i])
        continue;
      for (int j = 0; j < n; ++j) {
        if (m_bColSeen[j])
          continue;
        const int64_t slack = m_lLabelRow[i] + m_lLabelCol[j] - m_iWeight[i][j];
        if (slack < delta)
          delta = slack;
      }
    }
    for (int i = 0; i < n; ++i) {
      if (m_bRowSeen[i])
        m_lLabelRow[i] -= delta;
      if (m_bColSeen[i])
        m_lLabelCol[i] += delta;
    }
  }
}

bool CTouchTracker::Augment(int a, int n) {
  const bool *tight = m_Equal[a];
  for (int j = 0; j < n; ++j) {
    if (m_bColSeen[j] || !tight[j])
      continue;
    m_bColSeen[j] = true;
    const int old = m_iMatch[j];
    m_iMatch[j] = a;
    if (old == -1 || Augment(old, n))
      return true;
    m_iMatch[j] = old;
    m_bRowSeen[old] = true;
  }
  return false;
}
