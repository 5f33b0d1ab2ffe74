#include "CTouchTracker.h"
#include "CTouchPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

// Counts every global operator new while a window is open, so a test can
// prove that tracking allocates nothing once warm. The replacements are not
// inlined: an optimising GCC 12 that sees operator new's malloc and operator
// delete's free in one function reports them as mismatched.
namespace {
bool g_countNew = false;
size_t g_newCount = 0;
} // namespace

__attribute__((noinline)) void *operator new(std::size_t size) {
  if (g_countNew)
    ++g_newCount;
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void *p) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}

namespace {

const double kPi = 3.14159265358979323846;

struct Pos {
  double x, y;
};

// One report through the tracker, as the work threads do it: the list is
// emptied and refilled, then tracked.
const std::vector<CTouchPoint> &Frame(CTouchTracker &tracker,
                                      std::vector<CTouchPoint> &list,
                                      const std::vector<Pos> &touches) {
  list.clear();
  for (const Pos &p : touches)
    list.push_back(CTouchPoint(p.x, p.y, 1, 0, 0));
  tracker.Track(list);
  return list;
}

CTouchPoint Point(double x, double y) {
  return CTouchPoint(x, y, 1);
}

// ---------------------------------------------------------------- the point

TEST(CTouchPoint, ConstructorStartsANewTouchingPoint) {
  const CTouchPoint p(12.5, -3.0, 1, 0, 0);
  EXPECT_EQ(p.m_dX, 12.5);
  EXPECT_EQ(p.m_dY, -3.0);
  EXPECT_EQ(p.m_iState, 1);
  EXPECT_EQ(p.m_iId, 0);
  EXPECT_EQ(p.m_bMatched, 0);
  EXPECT_TRUE(p.m_bNew);
  EXPECT_EQ(p.m_dAlpha, 0.7);
  for (double v : {p.m_dDist, p.m_dDx, p.m_dDy, p.m_dDir, p.m_dDirChange,
                   p.m_dLastDir, p.m_dSpeedChange, p.m_dPrevX, p.m_dPrevY})
    EXPECT_EQ(v, 0.0);

  const CTouchPoint q(12.5, -3.0, 1);
  EXPECT_EQ(q.m_iId, 0);
  EXPECT_EQ(q.m_bMatched, 0);
  const CTouchPoint r(1, 2, 0, 7, 1);
  EXPECT_EQ(r.m_iState, 0);
  EXPECT_EQ(r.m_iId, 7);
  EXPECT_EQ(r.m_bMatched, 1);
}

TEST(CTouchPoint, DirectionConvention) {
  struct Case {
    double dx, dy, expected;
  };
  const Case cases[] = {
      {0, 5, 0},             // straight along +y
      {0, -5, kPi},          // straight along -y
      {0, 0, kPi},           // no movement
      {0.001, 5, 0},         // |dx| <= 0.001 counts as vertical
      {-0.001, -5, kPi},     //
      {5, 0, 3 * kPi / 2},   // +x
      {-5, 0, kPi / 2},      // -x
      {1, 1, 7 * kPi / 4},   //
      {-1, 1, kPi / 4},      //
      {-1, -1, 3 * kPi / 4}, //
      {1, -1, 5 * kPi / 4},  //
      {0.002, 5, 2 * kPi - std::atan(0.002 / 5)},
  };
  for (const Case &c : cases) {
    // From the origin, so that dx is exactly the value in the table.
    const CTouchPoint from = Point(0, 0);
    const CTouchPoint to = Point(c.dx, c.dy);
    const double dir = to.Direction(from);
    EXPECT_NEAR(dir, c.expected, 1e-9) << "dx " << c.dx << " dy " << c.dy;
    EXPECT_GE(dir, 0.0);
    EXPECT_LT(dir, 2 * kPi);
  }
}

TEST(CTouchPoint, GateGrowsWithLastMovementBoundsIncluded) {
  CTouchPoint prev = Point(100, 100);
  prev.m_dDx = 10; // gate x 40..160
  prev.m_dDy = 0;  // gate y 50..150
  struct Case {
    double x, y;
    bool in;
  };
  const Case cases[] = {
      {100, 100, true},     {160, 150, true},    {40, 50, true},
      {160.01, 100, false}, {39.99, 100, false}, {100, 150.01, false},
      {100, 49.99, false},  {200, 200, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(prev.InGate(Point(c.x, c.y)), c.in) << c.x << "," << c.y;
}

TEST(CTouchPoint, WeightFallsWithTheMissFromTheExpectedPosition) {
  // The previous point moved 5 px along +x: it is expected at (105, 100).
  CTouchPoint prev = Point(100, 100);
  prev.Follow(Point(95, 100));
  EXPECT_EQ(prev.PredictedX(), 105);
  EXPECT_EQ(prev.PredictedY(), 100);

  const int32_t exact = Point(105, 100).Weight(prev);
  EXPECT_EQ(exact, CTouchPoint::kBestWeight);
  // Misses of 5 px weigh the same whichever way the touch went: stopping,
  // turning by 90 degrees, moving twice as fast.
  const int32_t miss5 = Point(100, 100).Weight(prev);
  EXPECT_EQ(Point(105, 105).Weight(prev), miss5);
  EXPECT_EQ(Point(110, 100).Weight(prev), miss5);
  // The weight falls with the miss, also by half a pixel.
  const double misses[] = {0, 0.5, 1, 5, 10, 50, 400};
  for (size_t k = 1; k < sizeof misses / sizeof misses[0]; ++k)
    EXPECT_LT(Point(105, 100 + misses[k]).Weight(prev),
              Point(105, 100 + misses[k - 1]).Weight(prev))
        << misses[k];
  // Far misses and nonsense positions keep the lowest weight of a pair,
  // still above "no match" (1).
  EXPECT_EQ(Point(1e6, 1e6).Weight(prev), 2);
  EXPECT_EQ(Point(std::nan(""), 100).Weight(prev), 2);

  // A touch without a predecessor has no movement: it is expected where it
  // is, so the nearest current touch continues it best.
  const CTouchPoint fresh = Point(100, 100);
  EXPECT_EQ(fresh.PredictedX(), 100);
  EXPECT_EQ(fresh.PredictedY(), 100);
  EXPECT_EQ(Point(100, 100).Weight(fresh), CTouchPoint::kBestWeight);
  EXPECT_GT(Point(103, 100).Weight(fresh), Point(96, 100).Weight(fresh));
}

TEST(CTouchPoint, FollowRecordsMovementAndSmoothingUsesThePredecessor) {
  CTouchPoint prev = Point(100, 100);
  prev.m_dDist = 3;
  prev.m_dDir = 1.0;
  CTouchPoint cur = Point(103, 96);
  EXPECT_EQ(cur.SmoothX(), 103); // raw until matched
  EXPECT_EQ(cur.SmoothY(), 96);

  cur.Follow(prev);
  EXPECT_DOUBLE_EQ(cur.m_dDist, 5);
  EXPECT_DOUBLE_EQ(cur.m_dDx, 3);
  EXPECT_DOUBLE_EQ(cur.m_dDy, 4);
  EXPECT_DOUBLE_EQ(cur.m_dSpeedChange, 2);
  const double dir = cur.Direction(prev);
  EXPECT_DOUBLE_EQ(cur.m_dDir, dir);
  EXPECT_DOUBLE_EQ(cur.m_dLastDir, dir);
  EXPECT_DOUBLE_EQ(cur.m_dDirChange, std::fabs(dir - 1.0));
  EXPECT_FALSE(cur.m_bNew);
  EXPECT_EQ(cur.m_dPrevX, 100);
  EXPECT_EQ(cur.m_dPrevY, 100);
  EXPECT_DOUBLE_EQ(cur.SmoothX(), 0.7 * 103 + 0.3 * 100);
  EXPECT_DOUBLE_EQ(cur.SmoothY(), 0.7 * 96 + 0.3 * 100);
}

// -------------------------------------------------------------- identities

// One finger on a straight stroke, given by where it is at the middle frame
// of its case, its heading (degrees, 0 along +x, 90 along +y) and its speed
// in px per report. With `ramp` it lands at rest and gains a quarter of its
// speed per report until it has all of it (a touch may speed up by 50 px per
// report on either axis); otherwise it moves at its speed from the start.
struct Stroke {
  Pos middle;
  double heading, speed;
  bool ramp;
};

// Two fingers moving at once, `before` frames up to the middle frame and
// `after` frames beyond it; positions are rounded to whole pixels as the
// boards report them.
struct TwoStrokes {
  const char *name;
  Stroke a, b;
  int before, after;
  bool swapEveryFrame; // report order alternates
};

// Position of `s` at frame t of a case with `before` frames up to the middle.
Pos At(const Stroke &s, int t, int before) {
  auto step = [&](int k) { // length of the k-th step after landing
    return s.ramp ? std::min(k / 4.0, 1.0) * s.speed : s.speed;
  };
  double along = 0; // distance from the middle position
  for (int k = 1; k <= before; ++k)
    along -= step(k);
  for (int k = 1; k <= t; ++k)
    along += step(k);
  const double h = s.heading * kPi / 180;
  return {std::round(s.middle.x + along * std::cos(h)),
          std::round(s.middle.y + along * std::sin(h))};
}

// Strokes at 10 px per report whose paths cross at `angle` degrees around a
// heading of 30 degrees, like an X: the fingers change sides next to each
// other, 4 px apart across their paths at the middle frame. At shallow
// angles they close in by less than 8 px per report, and a frame next to
// the middle one would bring them closer than 4 px (two fingers cannot be
// much closer); there one runs just far enough ahead of the other.
TwoStrokes Crossing(const char *name, double angle) {
  const double h = 30 * kPi / 180;
  const Pos along{std::cos(h), std::sin(h)}, across{-std::sin(h), std::cos(h)};
  const double closing = 20 * std::sin(angle / 2 * kPi / 180);
  const double nearest = std::min(4.0, std::fabs(4 - closing));
  const double ahead = std::sqrt(16 - nearest * nearest) / 2;
  const Pos a{960 + 2 * across.x + ahead * along.x,
              540 + 2 * across.y + ahead * along.y};
  const Pos b{960 - 2 * across.x - ahead * along.x,
              540 - 2 * across.y - ahead * along.y};
  return {name,
          {a, 30 + angle / 2, 10, false},
          {b, 30 - angle / 2, 10, false},
          15,
          15,
          false};
}

// Strokes at 150 and 60 px per report that land at rest, cross at 90
// degrees at full speed and pass 4 px apart, offset across their relative
// movement so that the middle frame is their closest approach.
TwoStrokes FastCrossing() {
  const double ha = 75 * kPi / 180, hb = -15 * kPi / 180;
  const double rx = 150 * std::cos(ha) - 60 * std::cos(hb);
  const double ry = 150 * std::sin(ha) - 60 * std::sin(hb);
  const double len = std::hypot(rx, ry);
  const Pos off{-2 * ry / len, 2 * rx / len};
  return {"150 and 60 px/report crossing at 90 deg",
          {{960 + off.x, 540 + off.y}, 75, 150, true},
          {{960 - off.x, 540 - off.y}, -15, 60, true},
          5,
          2,
          false};
}

const TwoStrokes kTwoStrokes[] = {
    Crossing("crossing at 20 deg", 20),
    Crossing("crossing at 45 deg", 45),
    Crossing("crossing at 75 deg", 75),
    Crossing("crossing at 110 deg", 110),
    Crossing("crossing at 140 deg", 140),
    FastCrossing(),
    // The fast one overtakes the slow one on a lane 20 px away.
    {"150 px/report overtakes 60 px/report",
     {{960, 530}, 0, 150, true},
     {{960, 550}, 0, 60, true},
     5,
     2,
     false},
    {"150 and 60 px/report head-on, lanes 20 px apart",
     {{960, 530}, 0, 150, true},
     {{960, 550}, 180, 60, true},
     5,
     2,
     false},
    // Head-on at 10 px per report on lanes 4 px apart.
    {"head-on pass",
     {{150, 198}, 0, 10, false},
     {{150, 202}, 180, 10, false},
     15,
     15,
     false},
    // Far apart, listed in alternating order.
    {"swapped order",
     {{125, 100}, 0, 5, false},
     {{600, 375}, -90, 5, false},
     5,
     4,
     true},
};

TEST(CTouchTracker, ContinuingTouchesKeepTheirIdentifiers) {
  for (const TwoStrokes &s : kTwoStrokes) {
    SCOPED_TRACE(s.name);
    CTouchTracker tracker;
    std::vector<CTouchPoint> list;
    int idA = -1, idB = -1;
    for (int t = 0; t <= s.before + s.after; ++t) {
      const bool swap = s.swapEveryFrame && t % 2;
      const Pos a = At(s.a, t, s.before), b = At(s.b, t, s.before);
      const auto &out =
          swap ? Frame(tracker, list, {b, a}) : Frame(tracker, list, {a, b});
      ASSERT_EQ(out.size(), 2u) << "frame " << t;
      const CTouchPoint &ta = out[swap ? 1 : 0];
      const CTouchPoint &tb = out[swap ? 0 : 1];
      EXPECT_EQ(ta.m_dX, a.x);
      EXPECT_EQ(ta.m_iState, 1);
      EXPECT_EQ(tb.m_iState, 1);
      if (t == 0) {
        idA = ta.m_iId;
        idB = tb.m_iId;
        EXPECT_NE(idA, idB);
      }
      EXPECT_EQ(ta.m_iId, idA) << "frame " << t;
      EXPECT_EQ(tb.m_iId, idB) << "frame " << t;
    }
  }
}

TEST(CTouchTracker, StraightStrokeKeepsItsIdAndAFarTouchGetsANewOne) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  const int id = Frame(tracker, list, {{100, 100}})[0].m_iId;
  for (int t = 1; t < 30; ++t) {
    const auto &out = Frame(tracker, list, {{100 + 5.0 * t, 100}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_iId, id);
    EXPECT_FALSE(out[0].m_bNew);
    EXPECT_DOUBLE_EQ(out[0].m_dDist, 5);
  }
  const auto &out = Frame(tracker, list, {{250, 100}, {250, 500}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].m_iId, id);
  EXPECT_NE(out[1].m_iId, id);
  EXPECT_TRUE(out[1].m_bNew);
  EXPECT_EQ(out[1].m_iState, 1);
}

TEST(CTouchTracker, JumpBeyondTheGateIsANewTouchAndTheOldOneLiftsOnce) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  Frame(tracker, list, {{100, 100}});
  const int id = Frame(tracker, list, {{105, 100}})[0].m_iId;
  // The gate is last |dx| + 50 = 55 px: 160 is just outside.
  const auto &out = Frame(tracker, list, {{160.5, 100}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NE(out[0].m_iId, id);
  EXPECT_EQ(out[0].m_iState, 1);
  EXPECT_TRUE(out[0].m_bNew);
  EXPECT_EQ(out[1].m_iId, id);
  EXPECT_EQ(out[1].m_iState, 0);
  EXPECT_EQ(out[1].m_dX, 105);

  // Next report: only the new touch, no second lifted entry.
  const auto &next = Frame(tracker, list, {{165.5, 100}});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].m_iState, 1);

  // Just inside the gate (last |dx| = 5 again, 55 px) still continues.
  const int newId = next[0].m_iId;
  const auto &inside = Frame(tracker, list, {{220.5, 100}});
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].m_iId, newId);
}

TEST(CTouchTracker, EqualWeightsResolveAsTheAssignmentOrdersThem) {
  // Two previous touches equally far from one current touch: the label
  // adjustment leaves the later row on the current touch's column.
  {
    CTouchTracker tracker;
    std::vector<CTouchPoint> list;
    const auto &first = Frame(tracker, list, {{100, 100}, {200, 100}});
    const int idA = first[0].m_iId, idB = first[1].m_iId;
    const auto &out = Frame(tracker, list, {{150, 100}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].m_iId, idB);
    EXPECT_EQ(out[1].m_iId, idA);
    EXPECT_EQ(out[1].m_iState, 0);
  }
  // One previous touch equally far from two current ones.
  {
    CTouchTracker tracker;
    std::vector<CTouchPoint> list;
    const int id = Frame(tracker, list, {{150, 100}})[0].m_iId;
    const auto &out = Frame(tracker, list, {{100, 100}, {200, 100}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].m_iId, id);
    EXPECT_FALSE(out[1].m_bNew);
    EXPECT_NE(out[0].m_iId, id);
    EXPECT_TRUE(out[0].m_bNew);
  }
}

TEST(CTouchTracker, SubPixelMovementKeepsItsIdentity) {
  // 10000 / (2 x 1e-7 px) does not fit a 32-bit weight; converted as it is,
  // it would turn into garbage and could hand the touch its neighbour's id.
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  const auto &first = Frame(tracker, list, {{100, 100}, {130, 100}});
  const int idA = first[0].m_iId, idB = first[1].m_iId;
  const auto &out = Frame(tracker, list, {{100 + 1e-7, 100}, {130, 100}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].m_iId, idA);
  EXPECT_EQ(out[1].m_iId, idB);
}

// ------------------------------------------------------ lifts and identifiers

TEST(CTouchTracker, LiftedTouchesAreReportedOnceAfterTheCurrentOnes) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  const auto &first =
      Frame(tracker, list, {{100, 100}, {400, 100}, {700, 100}});
  const int id0 = first[0].m_iId, id1 = first[1].m_iId, id2 = first[2].m_iId;

  // The middle one lifts: current first, then the lifted one.
  const auto &some = Frame(tracker, list, {{101, 100}, {701, 100}});
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(some[0].m_iId, id0);
  EXPECT_EQ(some[1].m_iId, id2);
  EXPECT_EQ(some[2].m_iId, id1);
  EXPECT_EQ(some[2].m_iState, 0);
  EXPECT_EQ(some[2].m_dX, 400);

  // Empty report: both remaining touches, lifted, in their previous order.
  const auto &all = Frame(tracker, list, {});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].m_iId, id0);
  EXPECT_EQ(all[1].m_iId, id2);
  EXPECT_EQ(all[0].m_iState, 0);
  EXPECT_EQ(all[1].m_iState, 0);

  EXPECT_TRUE(Frame(tracker, list, {}).empty());
}

TEST(CTouchTracker, IdentifiersRotateAndWrapAround) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  const auto &five =
      Frame(tracker, list,
            {{100, 100}, {300, 100}, {500, 100}, {700, 100}, {900, 100}});
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(five[k].m_iId, k);
  // Identifier 2 is freed; the next new touch still gets 5.
  Frame(tracker, list, {{100, 100}, {300, 100}, {700, 100}, {900, 100}});
  const auto &out =
      Frame(tracker, list,
            {{100, 100}, {300, 100}, {700, 100}, {900, 100}, {500, 900}});
  EXPECT_EQ(out[4].m_iId, 5);

  // Press and lift one touch at a time: 0 to 99, then 0 again.
  tracker.Reset();
  for (int k = 0; k < 205; ++k) {
    const auto &press = Frame(tracker, list, {{50, 50}});
    ASSERT_EQ(press.size(), 1u);
    EXPECT_EQ(press[0].m_iId, k % 100);
    const auto &lift = Frame(tracker, list, {});
    ASSERT_EQ(lift.size(), 1u);
    EXPECT_EQ(lift[0].m_iId, k % 100);
  }

  // Reset frees everything and starts over at 0 without reporting lifts.
  Frame(tracker, list, {{50, 50}, {500, 500}});
  tracker.Reset();
  const auto &fresh = Frame(tracker, list, {{50, 50}});
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].m_iId, 0);
  EXPECT_TRUE(fresh[0].m_bNew);
}

// 100 touches on a grid 200 px apart, so no two share a gate.
std::vector<Pos> Grid(int count, double dy = 0) {
  std::vector<Pos> grid;
  for (int k = 0; k < count; ++k)
    grid.push_back({200.0 * (k % 10), 200.0 * (k / 10) + dy});
  return grid;
}

void ExpectDistinctIds(const std::vector<CTouchPoint> &out) {
  std::set<int> ids;
  for (const CTouchPoint &p : out) {
    EXPECT_GE(p.m_iId, 0);
    EXPECT_LT(p.m_iId, CTouchTracker::kMaxTouches);
    ids.insert(p.m_iId);
  }
  EXPECT_EQ(ids.size(), out.size());
}

TEST(CTouchTracker, MoreThanOneHundredTouchesAreCutFromTheList) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  std::vector<Pos> many = Grid(100);
  for (int k = 0; k < 5; ++k)
    many.push_back({5000.0 + 200 * k, 5000});
  const auto &out = Frame(tracker, list, many);
  ASSERT_EQ(out.size(), 100u);
  EXPECT_EQ(out.back().m_dX, 1800); // the 100th entry, not an extra one
  ExpectDistinctIds(out);

  // Again with more than 100, all continuing: same identifiers, still 100.
  many = Grid(100, 3);
  for (int k = 0; k < 30; ++k)
    many.push_back({5000.0 + 200 * k, 6000});
  const auto &again = Frame(tracker, list, many);
  ASSERT_EQ(again.size(), 100u);
  ExpectDistinctIds(again);
  for (size_t k = 0; k < again.size(); ++k)
    EXPECT_FALSE(again[k].m_bNew) << k;
}

TEST(CTouchTracker, ExhaustedIdentifiersNeitherHangNorDuplicate) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  std::vector<Pos> grid = Grid(100);
  ExpectDistinctIds(Frame(tracker, list, grid));
  EXPECT_EQ(tracker.AllocId(), -1); // one full scan, then give up

  // One touch jumps out of its gate while all 100 identifiers are held: it
  // finds none and is dropped; its old self is reported lifted and freed.
  const Pos old = grid[37];
  grid[37] = {5000, 5000};
  const auto &out = Frame(tracker, list, grid);
  ASSERT_EQ(out.size(), 100u);
  for (size_t k = 0; k < 99; ++k)
    EXPECT_EQ(out[k].m_iState, 1);
  EXPECT_EQ(out[99].m_iState, 0);
  EXPECT_EQ(out[99].m_dX, old.x);
  EXPECT_EQ(out[99].m_dY, old.y);
  for (const CTouchPoint &p : out)
    EXPECT_NE(p.m_dX, 5000);
  ExpectDistinctIds(out);
  const int freed = out[99].m_iId;

  // Next report: the dropped touch comes in as new with the freed id.
  const auto &next = Frame(tracker, list, grid);
  ASSERT_EQ(next.size(), 100u);
  ExpectDistinctIds(next);
  EXPECT_EQ(next[37].m_dX, 5000);
  EXPECT_EQ(next[37].m_iId, freed);
  EXPECT_TRUE(next[37].m_bNew);
}

TEST(CTouchTracker, UnmatchedTouchPassedAsLiftedStillFreesItsIdentifier) {
  // A caller may list a touch with state 0; once it is gone, its identifier
  // must come back, or the tracker would run out of identifiers.
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  const std::vector<Pos> grid = Grid(100);
  list.clear();
  for (const Pos &p : grid)
    list.push_back(CTouchPoint(p.x, p.y, 1));
  list[10].m_iState = 0;
  tracker.Track(list);
  ExpectDistinctIds(list);
  const int held = list[10].m_iId;

  std::vector<Pos> without = grid;
  without.erase(without.begin() + 10);
  const auto &gone = Frame(tracker, list, without);
  EXPECT_EQ(gone.size(), 99u); // not reported: it was never touching
  without.push_back({5000, 5000});
  const auto &out = Frame(tracker, list, without);
  ASSERT_EQ(out.size(), 100u);
  EXPECT_EQ(out[99].m_iId, held);
}

TEST(CTouchTracker, SmoothingAndMovementThroughTracking) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  const auto &first = Frame(tracker, list, {{100, 100}});
  EXPECT_EQ(first[0].SmoothX(), 100);
  EXPECT_EQ(first[0].SmoothY(), 100);

  const auto &second = Frame(tracker, list, {{103, 104}});
  EXPECT_DOUBLE_EQ(second[0].SmoothX(), 0.7 * 103 + 0.3 * 100);
  EXPECT_DOUBLE_EQ(second[0].SmoothY(), 0.7 * 104 + 0.3 * 100);
  EXPECT_DOUBLE_EQ(second[0].m_dDist, 5);
  EXPECT_DOUBLE_EQ(second[0].m_dDx, 3);
  EXPECT_DOUBLE_EQ(second[0].m_dDy, 4);
  EXPECT_DOUBLE_EQ(second[0].m_dSpeedChange, 5);

  // Straight down (+y) then straight up (-y): directions 0 and pi.
  Frame(tracker, list, {{103, 110}});
  EXPECT_NEAR(list[0].m_dDir, 0, 1e-12);
  Frame(tracker, list, {{103, 90}});
  EXPECT_NEAR(list[0].m_dDir, kPi, 1e-12);
  EXPECT_NEAR(list[0].m_dDirChange, kPi, 1e-12);
  EXPECT_DOUBLE_EQ(list[0].m_dSpeedChange, 20 - 6);
}

TEST(CTouchTracker, WarmTrackingAllocatesNothing) {
  CTouchTracker tracker;
  std::vector<CTouchPoint> list;
  auto frames = [&](int count) {
    for (int t = 0; t < count; ++t) {
      // Ten lanes; every 7th frame the lanes lift, every 5th the last lane
      // is replaced by a far touch, so lifts, new ids and matching all run.
      list.clear();
      if (t % 7 != 6)
        for (int k = 0; k < 10; ++k)
          list.push_back(
              CTouchPoint(100.0 * k + (t % 5 == 4 && k == 9 ? 2000 : 0),
                          100 + 3.0 * t, 1, 0, 0));
      tracker.Track(list);
    }
  };
  frames(10);
  g_newCount = 0;
  g_countNew = true;
  frames(200);
  g_countNew = false;
  EXPECT_EQ(g_newCount, 0u);
}

} // namespace
