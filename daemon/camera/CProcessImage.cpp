/*
 * Runs a camera thread that tunes the exposure, learns a background and then finds light spots,
 * handing them as reports to a reader thread. Step is driven by the frame counter m_iCounter:
 * early counts set the controls and search an exposure, counts from 20 build the background, and
 * counts past expCount go to Detect. Detect clusters pixels brighter than the background into
 * rectangles, restarts the tuning when a large light persists, and passes up to two pen centres to
 * Blink, which also turns blink rhythms into button markers. Push fills a ring under m_ringLock;
 * WaitReport takes records out, and FillReport runs the two-track matcher that labels them for
 * users T and S.
 */
#include "camera/CProcessImage.h"

#include "camera/CCameraBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// Frames are packed RGB, row-major with kWidth pixels a row, so the sum ranges from 0 to 765.
int PixelSum(const unsigned char *image, int x, int y) {
  const unsigned char *p = image + (y * CProcessImage::kWidth + x) * 3;
  return p[0] + p[1] + p[2];
}

double Distance(double x0, double y0, double x1, double y1) {
  return std::hypot(x1 - x0, y1 - y0);
}

} // namespace

// Each key's default is the field's initial value in s, and its range spans the whole int type.
ImageSettings ImageSettings::Load(const char *path) {
  ImageSettings s;
  const SettingsFile file(path);
  const struct {
    const char *key;
    int *value;
  } keys[] = {{"BkUpV", &s.bkUpV},
              {"NewV", &s.newV},
              {"SqrV", &s.sqrV},
              {"SqrLtV", &s.sqrLtV},
              {"SqrPenVMax", &s.sqrPenVMax},
              {"SqrPenVMin", &s.sqrPenVMin},
              {"SqrPenHWV", &s.sqrPenHWV},
              {"BkUdV", &s.bkUdV},
              {"BkAreaV", &s.bkAreaV},
              {"ptNum", &s.ptNum},
              {"KeyMax", &s.keyMax},
              {"Exposure", &s.exposure},
              {"Bright", &s.bright},
              {"Contrast", &s.contrast},
              {"Gain", &s.gain},
              {"ExpCount", &s.expCount}};
  for (const auto &k : keys) {
    // A missing file, element or attribute keeps the default.
    const Settings::IntKey key{Settings::kCameraElement, k.key, *k.value,
                               INT_MIN, INT_MAX};
    *k.value = file.Read(Settings::kCameraSection, key);
  }
  return s;
}

CProcessImage::CProcessImage(CCameraBase *camera, const ImageSettings &settings)
    : m_pCamera(camera), m_settings(settings), m_background(kImageBytes),
      m_current(kImageBytes), m_scratch(kImageBytes) {}

CProcessImage::~CProcessImage() {
  Stop();
}

// A second Start while the thread runs returns false; m_bStop is cleared before the thread exists,
// so a previous Stop does not end the new run.
bool CProcessImage::Start() {
  if (m_thread.joinable())
    return false;
  {
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_bStop = false;
  }
  m_thread = std::thread([this] { Run(); });
  return true;
}

// Setting m_bStop under m_stopLock before the notify keeps Run's waits from missing it; a repeated
// Stop, as from the destructor, finds nothing to join.
void CProcessImage::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_bStop = true;
  }
  m_stopWake.notify_all();
  if (m_thread.joinable())
    m_thread.join();
}

void CProcessImage::Run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_stopLock);
      if (m_bStop)
        return;
    }
    if (!m_pCamera->IsOpen()) {
      // A camera that has stopped for good delivers nothing more: readers
      // of the ring stop waiting with a time-out, and this thread waits for
      // the stop request instead of polling it.
      {
        std::lock_guard<std::mutex> ring(m_ringLock);
        m_bCameraGone = true;
      }
      m_ringReady.notify_all();
      std::unique_lock<std::mutex> lock(m_stopLock);
      m_stopWake.wait(lock, [this] { return m_bStop; });
      return;
    }
    Step();
    std::unique_lock<std::mutex> lock(m_stopLock);
    m_stopWake.wait_for(lock, std::chrono::milliseconds(kPassPauseMs),
                        [this] { return m_bStop; });
  }
}

// Each step doubles the value: e = 0 gives 10000, e = -4 gives 625.
int CProcessImage::ExposureValue(int e) {
  return static_cast<int>(10000.0 * std::pow(2.0, e));
}

double CProcessImage::MeanBrightness(const unsigned char *rgb) {
  unsigned long sum = 0;
  for (int i = 0; i < kImageBytes; ++i)
    sum += rgb[i];
  return static_cast<double>(sum) / 65280.0;
}

void CProcessImage::SetExposure(int e) {
  m_pCamera->SetControl(CTRL_EXPOSURE, ExposureValue(e));
}

bool CProcessImage::Step() {
  // A failed wait for a frame leaves the counter as it was, so the same stage runs again.
  if (!m_pCamera->WaitFrame(10000, 500))
    return false;
  // Counts with no branch of their own only advance the counter.
  const int n = m_iCounter;
  const int e = m_settings.expCount;
  int next = n + 1;
  // Once the counter passes expCount it keeps rising with detection on every frame; only Detect
  // resetting m_iCounter moves it back.
  if (n > e) {
    m_pCamera->ToRGB(m_current.data());
    const int before = m_iCounter;
    Detect();
    if (m_iCounter != before)
      next = m_iCounter; // a large light restarts the tuning
  } else if (n == 2) {
    m_pCamera->SetControl(CTRL_BRIGHTNESS, m_settings.bright);
    m_pCamera->SetControl(CTRL_CONTRAST, m_settings.contrast);
    m_pCamera->SetControl(CTRL_GAIN, m_settings.gain);
  } else if (n == 5) {
    SetExposure(m_settings.exposure + 1);
  } else if (n >= 11 && n <= 19) {
    m_pCamera->ToRGB(m_scratch.data());
    // Too bright a frame lowers the exposure by one step and returns to count 6: with exposure -5,
    // count 5 set -4 (625); a bright check makes it -6, sets -5 (312) and waits from 6 again.
    if (MeanBrightness(m_scratch.data()) > 30.0) {
      --m_settings.exposure;
      SetExposure(m_settings.exposure + 1);
      next = 6;
    }
  } else if (n == 20) {
    // The first frame after tuning seeds the background that later frames are merged into.
    m_pCamera->ToRGB(m_background.data());
    // One step darker than while tuning.
    SetExposure(m_settings.exposure);
    std::this_thread::sleep_for(std::chrono::microseconds(1));
  } else if (n >= 21 && n <= e - 3) {
    m_pCamera->ToRGB(m_scratch.data());
    MergeBackground();
  } else if (n == e - 1) {
    // Clears a count left from a detection pass that restarted the tuning, before detection begins
    // again.
    m_iLargeCount = 0;
  }
  m_iCounter = next;
  return true;
}

void CProcessImage::MergeBackground() {
  const int floor = m_settings.bkUpV;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    unsigned char *bg = &m_background[i * 3];
    const unsigned char *nw = &m_scratch[i * 3];
    const int s = nw[0] + nw[1] + nw[2];
    for (int c = 0; c < 3; ++c) {
      // Each channel keeps the brightest value seen; where the new pixel's sum exceeds bkUpV, the
      // channel is raised to at least bkUpV (capped at 255): with bkUpV 40, a pixel (20, 15, 10)
      // sums to 45 and every channel of its background becomes at least 40.
      int v = std::max<int>(bg[c], nw[c]);
      if (s > floor)
        v = std::max(v, std::min(floor, 255));
      bg[c] = static_cast<unsigned char>(v);
    }
  }
}

// a carries left in its high 32 bits and right in the low ones, b carries bottom high and top low:
// a = (100 << 32) | 500 gives left 100, right 500.
void CProcessImage::SetImageParam(int64_t a, int64_t b) {
  int right = static_cast<int32_t>(a & 0xffffffff);
  int left = static_cast<int32_t>(static_cast<uint64_t>(a) >> 32);
  int top = static_cast<int32_t>(b & 0xffffffff);
  int bottom = static_cast<int32_t>(static_cast<uint64_t>(b) >> 32);
  // A work area from a calibration may reach past the picture, or come
  // mirrored: the scan stays inside the image, edges in order.
  if (left > right)
    std::swap(left, right);
  if (top > bottom)
    std::swap(top, bottom);
  left = std::clamp(left, 0, kWidth);
  right = std::clamp(right, 0, kWidth);
  top = std::clamp(top, 0, kHeight);
  bottom = std::clamp(bottom, 0, kHeight);
  std::lock_guard<std::mutex> lock(m_ringLock);
  m_iLeft = left;
  m_iRight = right;
  m_iTop = top;
  m_iBottom = bottom;
}

void CProcessImage::GetRegion(int &left, int &right, int &top,
                              int &bottom) const {
  std::lock_guard<std::mutex> lock(m_ringLock);
  left = m_iLeft;
  right = m_iRight;
  top = m_iTop;
  bottom = m_iBottom;
}

void CProcessImage::Detect() {
  int left, right, top, bottom;
  GetRegion(left, right, top, bottom);
  const ImageSettings &st = m_settings;

  // Candidates, clustered into rectangles as they come.
  Rect rects[kMaxRects];
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const int sum = PixelSum(m_current.data(), x, y);
      // A candidate must pass newV on its own and exceed the background's sum at the same pixel by
      // more than bkUpV.
      if (sum <= st.newV ||
          sum - PixelSum(m_background.data(), x, y) <= st.bkUpV)
        continue;
      bool joined = false;
      // A pixel joins the first rectangle whose bounds, widened by sqrV on each side, contain it;
      // rectangles are never merged with each other.
      for (int i = 0; i < count; ++i) {
        Rect &r = rects[i];
        if (r.minX - st.sqrV <= x && x <= r.maxX + st.sqrV &&
            r.minY - st.sqrV <= y && y <= r.maxY + st.sqrV) {
          r.minX = std::min(r.minX, x);
          r.maxX = std::max(r.maxX, x);
          r.minY = std::min(r.minY, y);
          r.maxY = std::max(r.maxY, y);
          joined = true;
          break;
        }
      }
      // Beyond the cap a scattered frame (noise, sunlight) adds nothing.
      if (!joined && count < kMaxRects)
        rects[count++] = Rect{x, x, y, y};
    }
  }

  SpotRecord record;
  int pens = 0;
  bool largeSeen = false;
  for (int i = 0; i < count; ++i) {
    const Rect &r = rects[i];
    const int w = r.maxX - r.minX;
    const int h = r.maxY - r.minY;
    // Width and height are spans between edges, so a single pixel has area 0 and a 3 x 3 block has
    // area 4.
    const int area = w * h;
    if (area > st.sqrLtV) {
      // m_large keeps the first large rectangle; a later one counts only while every edge stays
      // within bkAreaV of it, and other large ones leave the count alone.
      if (!m_bLargeKnown) {
        m_large = r;
        m_bLargeKnown = true;
        m_iLargeCount = 1;
      } else if (std::abs(r.minX - m_large.minX) < st.bkAreaV &&
                 std::abs(r.maxX - m_large.maxX) < st.bkAreaV &&
                 std::abs(r.minY - m_large.minY) < st.bkAreaV &&
                 std::abs(r.maxY - m_large.maxY) < st.bkAreaV) {
        ++m_iLargeCount;
      }
      largeSeen = true;
    } else if (pens < 2 && st.sqrPenVMin < area && area < st.sqrPenVMax &&
               std::abs(w - h) < st.sqrPenHWV) {
      double x, y;
      if (MeasureCentre(r, x, y)) {
        record.x[pens] = x;
        record.y[pens] = y;
        record.present[pens] = true;
        ++pens;
      }
    }
  }
  // A frame with no large light forgets it, so only an unbroken run of frames can pass bkUdV.
  if (!largeSeen) {
    m_bLargeKnown = false;
    m_iLargeCount = 0;
  }
  // Sending the counter to 3 makes Step run the exposure search and background learning again.
  if (m_iLargeCount > st.bkUdV)
    m_iCounter = 3;

  Blink(record);
}

bool CProcessImage::MeasureCentre(const Rect &r, double &x, double &y) const {
  int left, right, top, bottom;
  GetRegion(left, right, top, bottom);
  // The centre is kept at least 9 pixels inside the region: with bottom 240, cy 235 becomes 230;
  // with top 0, cy 5 becomes 9.
  int cx = (r.minX + r.maxX) / 2;
  int cy = (r.minY + r.maxY) / 2;
  if (cy + 8 >= bottom)
    cy = bottom - 10;
  if (!(top < cy - 8))
    cy = top + 9;
  if (cx + 8 >= right)
    cx = right - 10;
  if (!(left < cx - 8))
    cx = left + 9;
  // Whatever the region, the window stays inside the picture.
  cx = std::clamp(cx, kHalfWindow, kWidth - 1 - kHalfWindow);
  cy = std::clamp(cy, kHalfWindow, kHeight - 1 - kHalfWindow);

  // The centre is the mean position weighted by pixel sums, with a fraction of a pixel.
  double sumW = 0, sumX = 0, sumY = 0;
  for (int yy = cy - kHalfWindow; yy <= cy + kHalfWindow; ++yy) {
    for (int xx = cx - kHalfWindow; xx <= cx + kHalfWindow; ++xx) {
      const int s = PixelSum(m_current.data(), xx, yy);
      sumW += s;
      sumX += static_cast<double>(s) * xx;
      sumY += static_cast<double>(s) * yy;
    }
  }
  // A dark window has no centre.
  if (sumW <= 0)
    return false;
  x = sumX / sumW;
  y = sumY / sumW;
  return true;
}

void CProcessImage::AppendRun(int length, bool lit) {
  for (int i = 0; i < 4; ++i)
    m_history[i] = m_history[i + 1];
  m_history[4] = BlinkRun{length, lit};
}

void CProcessImage::Blink(const SpotRecord &record) {
  const bool pen = record.present[0] || record.present[1];
  // A dark run enters the history only on the first lit frame after it, so each is recorded once.
  if (pen) {
    ++m_iLit;
    m_bPenSeen = true;
    if (m_iDark > 0 && m_iLit == 1)
      AppendRun(m_iDark, false);
    m_iDark = 0;
    m_bLongLit = false;
    Push(record);
    return;
  }
  ++m_iDark;
  if (m_iLit > 0) {
    if (m_iDark == 1) {
      // The lit run just ended is h[4]; the pattern needs lit, dark, lit, dark, lit with the last
      // dark run d below keyMax and every other run a set fraction of d: runs 2, 2, 2, 4, 2 give
      // ratios of 2 and BUTTON_8, runs 1, 1, 1, 4, 1 give 4 and BUTTON_9.
      AppendRun(m_iLit, true);
      const BlinkRun *h = m_history;
      if (h[0].lit && !h[1].lit && h[2].lit && !h[3].lit && h[0].length > 0 &&
          h[1].length > 0 && h[2].length > 0 &&
          h[3].length < m_settings.keyMax) {
        const double d = h[3].length;
        const double ratios[4] = {d / h[0].length, d / h[1].length,
                                  d / h[2].length, d / h[4].length};
        const auto within = [&ratios](double lo, double hi) {
          for (double r : ratios)
            if (!(lo < r && r < hi))
              return false;
          return true;
        };
        if (d <= 16 && within(1.5, 2.7))
          PushMarker(SpotRecord::BUTTON_8);
        else if (within(3.0, 5.4))
          PushMarker(SpotRecord::BUTTON_9);
      }
    }
    // Only a lit run longer than two frames resets m_iLit and counts as long.
    if (m_iLit > 2) {
      m_bLongLit = true;
      m_iLit = 0;
    }
  }
  // PENS_GONE follows a long lit run on the third dark frame, or any pen on the eleventh; clearing
  // both flags pushes it once.
  if ((m_iDark > 2 && m_bLongLit) || (m_bPenSeen && m_iDark > 10)) {
    PushMarker(SpotRecord::PENS_GONE);
    m_bLongLit = false;
    m_bPenSeen = false;
  }
}

void CProcessImage::PushMarker(int marker) {
  SpotRecord record;
  record.marker = marker;
  Push(record);
}

void CProcessImage::Push(const SpotRecord &record) {
  {
    std::lock_guard<std::mutex> lock(m_ringLock);
    if (m_iFill == kRingSize) {
      // The reader is a whole ring behind: the oldest record goes, so that
      // the ring stays full rather than looking empty.
      m_iRead = (m_iRead + 1) % kRingSize;
      --m_iFill;
      ++m_uDropped;
    }
    m_ring[m_iWrite] = record;
    m_iWrite = (m_iWrite + 1) % kRingSize;
    ++m_iFill;
  }
  m_ringReady.notify_all();
}

// A zero time-out takes a record only if one is already waiting.
bool CProcessImage::GetReport(LtReport &report) {
  return WaitReport(report, 0);
}

void CProcessImage::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(m_ringLock);
    m_bInterrupted = true;
  }
  m_ringReady.notify_all();
}

bool CProcessImage::WaitReport(LtReport &report, int timeoutMs) {
  SpotRecord record;
  {
    std::unique_lock<std::mutex> lock(m_ringLock);
    if (timeoutMs > 0) {
      // Once the camera is gone the wait has no time-out and ends only on a record or Interrupt;
      // otherwise the camera going or the time-out also ends it.
      if (m_bCameraGone)
        m_ringReady.wait(lock,
                         [this] { return m_iFill > 0 || m_bInterrupted; });
      else
        m_ringReady.wait_for(
            lock, std::chrono::milliseconds(timeoutMs),
            [this] { return m_iFill > 0 || m_bInterrupted || m_bCameraGone; });
      // The call that wakes consumes the Interrupt, so a later wait is not cut short by it.
      m_bInterrupted = false;
    }
    if (m_iFill == 0)
      return false;
    record = m_ring[m_iRead];
    m_iRead = (m_iRead + 1) % kRingSize;
    --m_iFill;
  }
  // The tracks are updated outside m_ringLock, on the calling thread.
  FillReport(record, report);
  return true;
}

void CProcessImage::FillReport(const SpotRecord &record, LtReport &report) {
  int tState = 0, sState = 0;
  // A button marker gives the marker as both states with zero coordinates and leaves the tracks
  // alone.
  if (record.marker == SpotRecord::BUTTON_8 ||
      record.marker == SpotRecord::BUTTON_9) {
    report = LtReport{0, 0, record.marker, 0, 0, record.marker};
    return;
  }
  // Each active track reports 2 once and restarts with no samples.
  if (record.marker == SpotRecord::PENS_GONE) {
    for (Track *k : {&m_t, &m_s}) {
      const bool active = k->state == 1;
      if (active) {
        k->state = 0;
        k->count = 0;
      }
      (k == &m_t ? tState : sState) = active ? 2 : 0;
    }
  } else {
    RunTracker(record);
    for (Track *k : {&m_t, &m_s}) {
      int out = 0;
      if (k->state == 1) {
        // State 2, the tracker's pending release, is reported once and then cleared.
        out = 1;
      } else if (k->state == 2) {
        out = 2;
        k->state = 0;
        k->count = 0;
      }
      (k == &m_t ? tState : sState) = out;
    }
  }
  // Coordinates are the tracks' last points in tenths of an image pixel, also for a track that is
  // not active.
  report = LtReport{m_t.lx, m_t.ly, tState, m_s.lx, m_s.ly, sState};
}

void CProcessImage::Take(Track &k, int x, int y) {
  k.px = k.lx;
  k.py = k.ly;
  k.lx = x;
  k.ly = y;
  ++k.count;
  k.state = 1;
}

void CProcessImage::RunTracker(const SpotRecord &record) {
  int px[2], py[2], n = 0;
  for (int i = 0; i < 2; ++i) {
    if (record.present[i]) {
      // Tenths of a pixel, rounded: 12.34 becomes 123.
      px[n] = static_cast<int>(std::lround(10.0 * record.x[i]));
      py[n] = static_cast<int>(std::lround(10.0 * record.y[i]));
      ++n;
    }
  }
  // A track predicts by extending its last step (2 x last - previous); with one sample it predicts
  // its last point.
  const auto predX = [](const Track &k) {
    return k.count == 1 ? k.lx : 2 * k.lx - k.px;
  };
  const auto predY = [](const Track &k) {
    return k.count == 1 ? k.ly : 2 * k.ly - k.py;
  };
  const auto nearer1 = [&](const Track &k) {
    return Distance(px[1], py[1], predX(k), predY(k)) <
           Distance(px[0], py[0], predX(k), predY(k));
  };
  const auto within = [&](const Track &k) {
    return Distance(px[0], py[0], predX(k), predY(k)) <= kNearTrack;
  };

  // No points marks each active track for release.
  if (n == 0) {
    for (Track *k : {&m_t, &m_s})
      if (k->state == 1)
        k->state = 2;
    return;
  }
  // While a release is pending the points are not assigned; FillReport clears state 2 on this
  // record, so the next record can take them.
  if (m_t.state == 2 || m_s.state == 2)
    return;
  const bool tActive = m_t.state == 1, sActive = m_s.state == 1;
  // With two points, an active T keeps the one nearer its prediction and S gets the other; with
  // none active T takes the first; with only S active, S chooses first.
  if (n == 2) {
    if (tActive) {
      const bool swap = nearer1(m_t);
      Take(m_t, px[swap ? 1 : 0], py[swap ? 1 : 0]);
      Take(m_s, px[swap ? 0 : 1], py[swap ? 0 : 1]);
    } else if (!sActive) {
      Take(m_t, px[0], py[0]);
      Take(m_s, px[1], py[1]);
    } else {
      const bool swap = nearer1(m_s);
      Take(m_s, px[swap ? 1 : 0], py[swap ? 1 : 0]);
      Take(m_t, px[swap ? 0 : 1], py[swap ? 0 : 1]);
    }
    return;
  }
  // One point.
  if (tActive && !sActive) {
    // A lone point stays with T when it is T's second sample or lies within kNearTrack of T's
    // prediction; otherwise S takes it.
    if (m_t.count == 1 || within(m_t))
      Take(m_t, px[0], py[0]);
    else
      Take(m_s, px[0], py[0]);
  } else if (tActive && sActive) {
    // With both active the point goes to the nearer extrapolated position, and the other track is
    // released.
    const double dT =
        Distance(px[0], py[0], 2 * m_t.lx - m_t.px, 2 * m_t.ly - m_t.py);
    const double dS =
        Distance(px[0], py[0], 2 * m_s.lx - m_s.px, 2 * m_s.ly - m_s.py);
    if (dS < dT) {
      Take(m_s, px[0], py[0]);
      m_t.state = 2;
    } else {
      Take(m_t, px[0], py[0]);
      m_s.state = 2;
    }
  } else if (!tActive && !sActive) {
    Take(m_t, px[0], py[0]);
  } else {
    // With only S active, S keeps a near point; a far one goes to T and S is released.
    if (m_s.count == 1 || within(m_s)) {
      Take(m_s, px[0], py[0]);
    } else {
      Take(m_t, px[0], py[0]);
      m_s.state = 2;
    }
  }
}
