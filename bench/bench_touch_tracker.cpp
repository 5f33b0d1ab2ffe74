// The multi-touch tracker next to mtdev, on the same seeded traces, in one
// run. Each frame of a trace goes to both: to CTouchTracker as a list of
// touch points, to mtdev as type-A events (ABS_MT_POSITION_X/Y and
// SYN_MT_REPORT per contact, then SYN_REPORT) whose slot and tracking-id
// events are read back at once. Prints one table with, per trace and tracker:
//  - per-frame time, median and 99th percentile (the list built and tracked;
//    the events put and all output events taken);
//  - allocations per frame in the timed part (malloc, calloc, realloc and
//    with them operator new; operator new only in a sanitizer build);
//  - identity switches: a contact present in two consecutive frames whose
//    identifier (tracker id, or mtdev tracking id of the slot at its
//    position) changed between them;
//  - lifts reported (state-0 entries, tracking id -1) against true lifts
//    (contacts of a frame missing from the next one).
// Usage: bench_touch_tracker [frames per trace, default 20000] [seed]
#include "BenchFigures.h"
#include "CTouchPoint.h"
#include "CTouchTracker.h"

#include <mtdev-plumbing.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

// ----------------------------------------------------------------- counting

namespace {
bool g_countAllocs = false;
unsigned long g_allocs = 0;
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns malloc; count what C++ code asks for.
const char *const kAllocsCounted = "operator new only (sanitizer build)";
void *operator new(std::size_t size) {
  if (g_countAllocs)
    ++g_allocs;
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}
#else
// These definitions take the place of the C library's for the whole process,
// mtdev included; operator new calls malloc, so it is counted too.
const char *const kAllocsCounted = "malloc, calloc, realloc, operator new";
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);

void *malloc(size_t size) noexcept {
  if (g_countAllocs)
    ++g_allocs;
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) noexcept {
  if (g_countAllocs)
    ++g_allocs;
  return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size) noexcept {
  if (g_countAllocs)
    ++g_allocs;
  return __libc_realloc(p, size);
}
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------- traces

const int kScreenW = 1920;
const int kScreenH = 1080;
const double kPi = 3.14159265358979323846;

struct Contact {
  int id; // true identity: one finger from landing to lifting
  int x, y;
};
using Frame = std::vector<Contact>;

struct Trace {
  std::string name;
  int contacts;
  std::vector<Frame> frames;
  int ids = 0; // true identities used
};

int Round(double v) {
  return static_cast<int>(std::lround(v));
}

// Two fingers, each in its half of the screen, drawing arcs of circles
// (4 to 12 px per frame) for 30 to 150 frames, then lifting for 2 to 12.
Trace Circles(int frames, std::mt19937 &rng) {
  Trace t{"2 on circles, lifts", 2, {}};
  struct Finger {
    int id = -1, left = 0;
    double cx = 0, cy = 0, r = 0, phase = 0, omega = 0;
  } f[2];
  std::uniform_real_distribution<double> u(0, 1);
  for (int k = 0; k < frames; ++k) {
    Frame frame;
    for (int i = 0; i < 2; ++i) {
      Finger &g = f[i];
      if (g.left == 0) {
        if (g.id >= 0) { // lift
          g.id = -1;
          g.left = 2 + static_cast<int>(u(rng) * 11);
        } else { // land
          g.id = t.ids++;
          g.left = 30 + static_cast<int>(u(rng) * 121);
          g.r = 100 + 150 * u(rng);
          g.cx = (i == 0 ? 300 : 1220) + 400 * u(rng);
          g.cy = 300 + 480 * u(rng);
          g.phase = 2 * kPi * u(rng);
          g.omega = (4 + 8 * u(rng)) / g.r * (u(rng) < 0.5 ? -1 : 1);
        }
      }
      --g.left;
      if (g.id < 0)
        continue;
      g.phase += g.omega;
      frame.push_back({g.id, Round(g.cx + g.r * std::cos(g.phase)),
                       Round(g.cy + g.r * std::sin(g.phase))});
    }
    t.frames.push_back(frame);
  }
  return t;
}

// Ten fingers in vertical lanes 40 px apart (so neighbours lie inside each
// other's gate), each at its own speed (3 to 12 px per frame), bouncing at
// the screen edges, with +-2 px of sideways jitter. With `replace`, each
// finger lifts with probability 2 % per frame and in the same frame a new
// one lands at least 300 px from every other touch, anywhere on the screen
// where its lane stays 40 px or more from every other finger's.
Trace Lanes(int frames, std::mt19937 &rng, bool replace) {
  Trace t{replace ? "10 in lanes, replacements" : "10 in lanes", 10, {}};
  struct Finger {
    int id;
    double x, y, v;
  };
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Finger> f;
  for (int i = 0; i < 10; ++i)
    f.push_back({t.ids++, 760.0 + 40 * i, 100 + 880 * u(rng),
                 (3 + 9 * u(rng)) * (u(rng) < 0.5 ? -1 : 1)});
  Frame last;
  for (int k = 0; k < frames; ++k) {
    Frame frame;
    for (Finger &g : f) {
      bool replaced = false;
      if (replace && k > 0 && u(rng) < 0.02) {
        auto farFromAll = [&](double x, double y) {
          for (const Contact &c : last)
            if (std::hypot(c.x - x, c.y - y) < 300)
              return false;
          for (const Contact &c : frame)
            if (std::hypot(c.x - x, c.y - y) < 300)
              return false;
          for (const Finger &other : f)
            if (&other != &g && std::fabs(other.x - x) < 40)
              return false;
          return true;
        };
        // A crowded screen may have no such place; then nobody lifts.
        for (int attempt = 0; attempt < 1000 && !replaced; ++attempt) {
          const double x = 60 + (kScreenW - 120) * u(rng);
          const double y = 60 + (kScreenH - 120) * u(rng);
          if (farFromAll(x, y)) {
            g = {t.ids++, x, y, (3 + 9 * u(rng)) * (u(rng) < 0.5 ? -1 : 1)};
            replaced = true;
          }
        }
      }
      if (!replaced) {
        g.y += g.v;
        if (g.y < 50 || g.y > kScreenH - 50) {
          g.v = -g.v;
          g.y += 2 * g.v;
        }
      }
      frame.push_back({g.id, Round(g.x + 4 * u(rng) - 2), Round(g.y)});
    }
    t.frames.push_back(frame);
    last = frame;
  }
  return t;
}

// Two fingers on straight strokes of 10 px per frame that cross at an angle
// between lo and hi degrees: their paths form an X and they change sides
// next to each other, 4 px apart across their paths at the middle frame.
// Below about 47 degrees they close in by less than 8 px a frame, so a
// frame next to the middle one would have them closer than 4 px, down to
// the same pixel, which no board reports as two touches: there one finger
// runs a little ahead of the other, just enough that no frame has them
// closer than 4 px. 31 frames per crossing, then both lift for one frame.
Trace Crossings(int frames, std::mt19937 &rng, int lo, int hi) {
  Trace t{"X crossing " + std::to_string(lo) + "-" + std::to_string(hi) +
              " deg",
          2,
          {}};
  std::uniform_real_distribution<double> u(0, 1);
  while (static_cast<int>(t.frames.size()) < frames) {
    const double cx = 500 + 920 * u(rng), cy = 350 + 380 * u(rng);
    const double base = 2 * kPi * u(rng);
    const double half = (lo + (hi - lo) * u(rng)) / 2 * kPi / 180;
    const double ax = 10 * std::cos(base + half),
                 ay = 10 * std::sin(base + half);
    const double bx = 10 * std::cos(base - half),
                 by = 10 * std::sin(base - half);
    // Across the paths they approach each other by `closing` px a frame.
    const double closing = 20 * std::sin(half);
    double nearest = 4;
    for (int s = -15; s <= 15; ++s)
      nearest = std::min(nearest, std::fabs(4 + closing * s));
    const double ahead = std::sqrt(16 - nearest * nearest) / 2;
    const double ox = -2 * std::sin(base) + ahead * std::cos(base),
                 oy = 2 * std::cos(base) + ahead * std::sin(base);
    const int a = t.ids++, b = t.ids++;
    for (int s = -15; s <= 15; ++s)
      t.frames.push_back(
          {{a, Round(cx + s * ax + ox), Round(cy + s * ay + oy)},
           {b, Round(cx + s * bx - ox), Round(cy + s * by - oy)}});
    t.frames.push_back({});
  }
  t.frames.resize(frames);
  return t;
}

// Two fingers on straight strokes that cross at an angle between 20 and 140
// degrees, each at its own speed of 40 to 150 px per frame. Each lands at
// rest and reaches its speed in four frames (a quarter of it more each
// frame, within the 50 px a touch may speed up by per frame), as a flick
// does; the two pass 4 px apart two frames later (the offset lies across
// their relative movement, so that is their closest approach), go on for two
// more frames, then both lift for one frame. The strokes lie on the screen.
Trace Fast(int frames, std::mt19937 &rng) {
  Trace t{"2 fast, 40-150 px/frame", 2, {}};
  std::uniform_real_distribution<double> u(0, 1);
  // Distance from the crossing at each frame, in units of the full speed.
  const double travelled[] = {-3.5, -3.25, -2.75, -2, -1, 0, 1, 2};
  while (static_cast<int>(t.frames.size()) < frames) {
    const double base = 2 * kPi * u(rng);
    const double half = (20 + 120 * u(rng)) / 2 * kPi / 180;
    const double va = 40 + 110 * u(rng), vb = 40 + 110 * u(rng);
    const double ax = va * std::cos(base + half),
                 ay = va * std::sin(base + half);
    const double bx = vb * std::cos(base - half),
                 by = vb * std::sin(base - half);
    const double rx = ax - bx, ry = ay - by, rl = std::hypot(rx, ry);
    const double ox = -2 * ry / rl, oy = 2 * rx / rl;
    // The crossing point, anywhere that keeps both strokes 20 px inside.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (double s : travelled) {
      x0 = std::min({x0, s * ax, s * bx});
      x1 = std::max({x1, s * ax, s * bx});
      y0 = std::min({y0, s * ay, s * by});
      y1 = std::max({y1, s * ay, s * by});
    }
    const double cx = 20 - x0 + (kScreenW - 40 - x1 + x0) * u(rng);
    const double cy = 20 - y0 + (kScreenH - 40 - y1 + y0) * u(rng);
    const int a = t.ids++, b = t.ids++;
    for (double s : travelled)
      t.frames.push_back(
          {{a, Round(cx + s * ax + ox), Round(cy + s * ay + oy)},
           {b, Round(cx + s * bx - ox), Round(cy + s * by - oy)}});
    t.frames.push_back({});
  }
  t.frames.resize(frames);
  return t;
}

// One finger moving 5 px per frame, bouncing at the edges; every 40 frames it
// is replaced by one landing 300 px or more away in the same frame (a jump
// far beyond any gate).
Trace Jumps(int frames, std::mt19937 &rng) {
  Trace t{"jump every 40 frames", 1, {}};
  std::uniform_real_distribution<double> u(0, 1);
  double x = 960, y = 540, dir = 2 * kPi * u(rng);
  int id = t.ids++;
  for (int k = 0; k < frames; ++k) {
    if (k > 0 && k % 40 == 0) {
      double nx, ny;
      do {
        nx = 60 + (kScreenW - 120) * u(rng);
        ny = 60 + (kScreenH - 120) * u(rng);
      } while (std::hypot(nx - x, ny - y) < 300);
      x = nx;
      y = ny;
      dir = 2 * kPi * u(rng);
      id = t.ids++;
    } else {
      x += 5 * std::cos(dir);
      y += 5 * std::sin(dir);
      if (x < 50 || x > kScreenW - 50)
        dir = kPi - dir;
      if (y < 50 || y > kScreenH - 50)
        dir = -dir;
    }
    t.frames.push_back({{id, Round(x), Round(y)}});
  }
  return t;
}

// ------------------------------------------------------------------ runners

struct Tally {
  std::vector<double> ns;
  unsigned long allocs = 0;
  long switches = 0;
  long lifts = 0;
  long lost = 0; // contacts the tracker did not report at all
};

// Identity bookkeeping of one tracker over one trace.
class IdentityCheck {
public:
  explicit IdentityCheck(const Trace &t)
      : m_lastFrame(t.ids, -2), m_lastId(t.ids, -1) {}
  // id: the tracker's identifier of contact c in frame k (-1: not found).
  void See(const Contact &c, int k, int id, Tally &tally) {
    if (id < 0)
      ++tally.lost;
    if (m_lastFrame[c.id] == k - 1 && m_lastId[c.id] != id)
      ++tally.switches;
    m_lastFrame[c.id] = k;
    m_lastId[c.id] = id;
  }

private:
  std::vector<int> m_lastFrame;
  std::vector<int> m_lastId;
};

class OurTracker {
public:
  OurTracker() { m_list.reserve(2 * CTouchTracker::kMaxTouches); }
  void Feed(const Frame &frame) {
    m_list.clear();
    for (const Contact &c : frame)
      m_list.push_back(CTouchPoint(c.x, c.y, 1, 0, 0));
    m_tracker.Track(m_list);
  }
  // Current touches keep the frame's order; lifted ones follow.
  int IdOf(size_t index) const { return m_list[index].m_iId; }
  long Lifts() const {
    long n = 0;
    for (const CTouchPoint &p : m_list)
      n += p.m_iState == 0;
    return n;
  }

private:
  CTouchTracker m_tracker;
  std::vector<CTouchPoint> m_list;
};

class Mtdev {
public:
  Mtdev() : m_dev(mtdev_new()) {
    mtdev_init(m_dev);
    mtdev_set_mt_event(m_dev, ABS_MT_POSITION_X, 1);
    mtdev_set_mt_event(m_dev, ABS_MT_POSITION_Y, 1);
    mtdev_set_abs_maximum(m_dev, ABS_MT_POSITION_X, kScreenW - 1);
    mtdev_set_abs_maximum(m_dev, ABS_MT_POSITION_Y, kScreenH - 1);
    for (Slot &s : m_slot)
      s = {-1, 0, 0};
  }
  ~Mtdev() { mtdev_close_delete(m_dev); }
  Mtdev(const Mtdev &) = delete;
  Mtdev &operator=(const Mtdev &) = delete;

  void Feed(const Frame &frame) {
    for (const Contact &c : frame) {
      Put(EV_ABS, ABS_MT_POSITION_X, c.x);
      Put(EV_ABS, ABS_MT_POSITION_Y, c.y);
      Put(EV_SYN, SYN_MT_REPORT, 0);
    }
    if (frame.empty())
      Put(EV_SYN, SYN_MT_REPORT, 0);
    Put(EV_SYN, SYN_REPORT, 0);
    m_lifts = 0;
    while (!mtdev_empty(m_dev)) {
      input_event ev;
      mtdev_get_event(m_dev, &ev);
      if (ev.type != EV_ABS)
        continue;
      switch (ev.code) {
      case ABS_MT_SLOT:
        m_cur = ev.value >= 0 && ev.value < kSlots ? ev.value : -1;
        break;
      case ABS_MT_TRACKING_ID:
        if (m_cur >= 0)
          m_slot[m_cur].id = ev.value;
        m_lifts += ev.value == -1;
        break;
      case ABS_MT_POSITION_X:
        if (m_cur >= 0)
          m_slot[m_cur].x = ev.value;
        break;
      case ABS_MT_POSITION_Y:
        if (m_cur >= 0)
          m_slot[m_cur].y = ev.value;
        break;
      }
    }
  }
  // The tracking id of the active slot at the contact's position.
  int IdOf(const Contact &c) const {
    for (const Slot &s : m_slot)
      if (s.id >= 0 && s.x == c.x && s.y == c.y)
        return s.id;
    return -1;
  }
  long Lifts() const { return m_lifts; }

private:
  static constexpr int kSlots = 64;
  struct Slot {
    int id, x, y;
  };
  void Put(int type, int code, int value) {
    input_event ev{};
    ev.type = static_cast<__u16>(type);
    ev.code = static_cast<__u16>(code);
    ev.value = value;
    mtdev_put_event(m_dev, &ev);
  }
  mtdev *m_dev;
  Slot m_slot[kSlots];
  int m_cur = 0;
  long m_lifts = 0;
};

template <typename Fn> double TimedNs(Fn &&fn) {
  g_countAllocs = true;
  const Clock::time_point start = Clock::now();
  fn();
  const Clock::time_point end = Clock::now();
  g_countAllocs = false;
  return std::chrono::duration<double, std::nano>(end - start).count();
}

struct Row {
  const Trace *trace;
  Tally ours, theirs;
  long trueLifts = 0;
};

// Warms both trackers on the trace's first frames, lifts everything, then
// runs the whole trace through both, frame by frame, taking turns at going
// first.
Row Run(const Trace &t) {
  Row row{&t, {}, {}};
  OurTracker ours;
  Mtdev theirs;
  const size_t warm = std::min<size_t>(500, t.frames.size());
  for (size_t k = 0; k < warm; ++k) {
    ours.Feed(t.frames[k]);
    theirs.Feed(t.frames[k]);
  }
  ours.Feed({});
  theirs.Feed({});

  IdentityCheck ourIds(t), theirIds(t);
  row.ours.ns.reserve(t.frames.size());
  row.theirs.ns.reserve(t.frames.size());
  const unsigned long before = g_allocs;
  unsigned long ourAllocs = 0;
  for (size_t k = 0; k < t.frames.size(); ++k) {
    const Frame &frame = t.frames[k];
    auto runOurs = [&] {
      const unsigned long a = g_allocs;
      row.ours.ns.push_back(TimedNs([&] { ours.Feed(frame); }));
      ourAllocs += g_allocs - a;
    };
    auto runTheirs = [&] {
      row.theirs.ns.push_back(TimedNs([&] { theirs.Feed(frame); }));
    };
    if (k % 2) {
      runOurs();
      runTheirs();
    } else {
      runTheirs();
      runOurs();
    }
    const int kk = static_cast<int>(k);
    for (size_t i = 0; i < frame.size(); ++i) {
      ourIds.See(frame[i], kk, ours.IdOf(i), row.ours);
      theirIds.See(frame[i], kk, theirs.IdOf(frame[i]), row.theirs);
    }
    row.ours.lifts += ours.Lifts();
    row.theirs.lifts += theirs.Lifts();
    if (k > 0) {
      // Contacts of the previous frame that are missing from this one.
      const Frame &prev = t.frames[k - 1];
      for (const Contact &p : prev)
        row.trueLifts +=
            std::none_of(frame.begin(), frame.end(),
                         [&](const Contact &c) { return c.id == p.id; });
    }
  }
  row.ours.allocs = ourAllocs;
  row.theirs.allocs = g_allocs - before - ourAllocs;
  return row;
}

void PrintRow(const char *tracker, const Trace &t, Tally &tally,
              long trueLifts) {
  std::sort(tally.ns.begin(), tally.ns.end());
  std::printf("%-27s %-13s %9.0f %9.0f %10.3f %9ld %8ld / %-8ld",
              t.name.c_str(), tracker, Percentile(tally.ns, 0.5),
              Percentile(tally.ns, 0.99),
              static_cast<double>(tally.allocs) / tally.ns.size(),
              tally.switches, tally.lifts, trueLifts);
  if (tally.lost)
    std::printf(" %ld contacts not reported", tally.lost);
  std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
  const unsigned seed =
      argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 13;
  if (frames < 2) {
    std::fprintf(stderr, "usage: %s [frames per trace >= 2] [seed]\n", argv[0]);
    return 2;
  }
  std::mt19937 rng(seed);
  std::vector<Trace> traces = {Circles(frames, rng),
                               Lanes(frames, rng, false),
                               Lanes(frames, rng, true),
                               Crossings(frames, rng, 40, 60),
                               Crossings(frames, rng, 60, 90),
                               Crossings(frames, rng, 90, 140),
                               Jumps(frames, rng)};
  // Later traces draw from their own generator, so the traces above stay
  // the same for a given seed.
  std::mt19937 more(seed + 1);
  traces.insert(traces.begin() + 3, Crossings(frames, more, 20, 40));
  traces.insert(traces.end() - 1, Fast(frames, more));

  std::printf("%d frames per trace, seed %u, %dx%d px; allocations counted: "
              "%s\n",
              frames, seed, kScreenW, kScreenH, kAllocsCounted);
  std::printf("%-27s %-13s %9s %9s %10s %9s %19s\n", "trace", "tracker",
              "median ns", "p99 ns", "allocs/frm", "id switch",
              "lifts seen / true");
  for (const Trace &t : traces) {
    Row row = Run(t);
    PrintRow("CTouchTracker", t, row.ours, row.trueLifts);
    PrintRow("mtdev", t, row.theirs, row.trueLifts);
  }
  return 0;
}
