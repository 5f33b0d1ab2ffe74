/*
 * Runs one orientation pass, for calibration or for side keys. Start arms it with a target count
 * and a mode, and reads the sample size from config.xml. AddPoint is fed every raw touch sample:
 * it drops m_iSkip settling samples, keeps the next m_iSampleSize, and turns them into one
 * trimmed-mean point on the following sample. After each point AddPoint ignores input until
 * ClearPara resets the counters for the next touch. When the last point arrives, side-key mode
 * first interpolates the keys, then Save writes the points to config.xml and the conversion is
 * reloaded. One mutex guards the state; file access and logging run outside it.
 */
#include "touch/COrientProcess.h"

#include "boards/BoardTypes.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Converts to the locale's multibyte encoding; when the conversion yields no data, the result is
// an empty string.
std::string Local(const wxString &text) {
  const wxScopedCharBuffer bytes = text.mb_str();
  return bytes.data() ? std::string(bytes.data()) : std::string();
}

} // namespace

// The number of settling samples to drop depends on the board: boards whose traits set
// longOrientSettling skip kSkipIR, all others kSkipOthers.
COrientProcess::COrientProcess(const wxString &workType)
    : m_iTarget(0), m_iCollected(0), m_Point(), m_Sample(), m_iMode(0),
      m_strWorkType(workType), m_strSection(Settings::kCalibrationElement),
      m_iSampleSize(0),
      m_iSkip(BoardTraitsOf(workType).longOrientSettling ? kSkipIR
                                                         : kSkipOthers),
      m_iCount(0), m_bWait(false) {}

COrientProcess::~COrientProcess() = default;

int COrientProcess::ReadSampleSize() const {
  const int size =
      SettingsFile().Read(Local(m_strWorkType), Settings::kOrientSamples);
  // An out-of-range configured size is clamped into the setting's range and logged, so the run
  // never uses a size outside those bounds.
  const int bounded = Settings::kOrientSamples.Clamp(size);
  if (bounded != size)
    CConsoleLog::Printf("**Mavrent**Orient: ORIENT_RECV_DATA_SIZE %d taken "
                        "as %d\n",
                        size, bounded);
  return bounded;
}

bool COrientProcess::Start(int count, int mode) {
  if (count < kMinTargets || count > kMaxTargets ||
      (mode != MODE_CALIBRATION && mode != MODE_SIDEKEY)) {
    CConsoleLog::Printf("**Mavrent**Orient refused: %d points in mode %d "
                        "(1 to 30 points, mode 1 or 2)\n",
                        count, mode);
    return false;
  }
  // The file is read before the lock is taken: AddPoint never waits for it.
  const int sampleSize = ReadSampleSize();

  std::lock_guard<std::mutex> hold(m_lock);
  // Zeroing m_Point means that side-key ends never measured are read as zero by InterpolateKeys
  // and GetPoint.
  m_Point = Points();
  std::memset(m_Sample, 0, sizeof m_Sample);
  m_bWait = false;
  m_iCount = 0;
  m_iCollected = 0;
  m_iSampleSize = sampleSize;
  m_iTarget = count;
  m_iMode = mode;
  return true;
}

void COrientProcess::AverageSamples(double &x, double &y) const {
  // Per axis: the sum without the largest and the smallest sample, over
  // N - 2. One stray sample at either end cannot pull the point away.
  double sum[2] = {0, 0};
  int low[2] = {m_Sample[0][0], m_Sample[0][1]};
  int high[2] = {low[0], low[1]};
  for (int i = 0; i < m_iSampleSize; ++i)
    for (int axis = 0; axis < 2; ++axis) {
      const int v = m_Sample[i][axis];
      sum[axis] += v;
      low[axis] = std::min(low[axis], v);
      high[axis] = std::max(high[axis], v);
    }
  // Example with N = 4 and x samples 10, 12, 50, 11: the sum is 83, minus the high 50 and the low
  // 10 gives 23, and 23 / 2 = 11.5.
  const double kept = m_iSampleSize - 2;
  x = (sum[0] - high[0] - low[0]) / kept;
  y = (sum[1] - high[1] - low[1]) / kept;
}

bool COrientProcess::AddPoint(int x, int y) {
  double px = 0, py = 0;
  int mode = 0, collected = 0;
  bool last = false;
  Points finished;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_iCollected >= m_iTarget)
      return false;
    // Settling samples are dropped, the next N retained.
    if (m_iCount < m_iSkip + m_iSampleSize) {
      // Example with skip 5 and size 10: calls 1 to 5 are dropped, calls 6 to 15 fill
      // m_Sample[0..9], and call 16 averages them.
      if (m_iCount >= m_iSkip) {
        m_Sample[m_iCount - m_iSkip][0] = x;
        m_Sample[m_iCount - m_iSkip][1] = y;
      }
      ++m_iCount;
      return false;
    }
    // The first sample after the retained ones takes the point; the rest of
    // the touch is ignored until the pen is lifted.
    if (m_bWait)
      return false;
    AverageSamples(px, py);
    m_Point.xy[m_iCollected][0] = px;
    m_Point.xy[m_iCollected][1] = py;
    ++m_iCollected;
    collected = m_iCollected;
    mode = m_iMode;
    last = m_iCollected == m_iTarget;
    if (last) {
      if (mode == MODE_SIDEKEY)
        InterpolateKeys(m_Point);
      // The finished points are copied while the lock is held, so Save works on a snapshot without
      // holding m_lock.
      finished = m_Point;
    } else {
      m_bWait = true;
    }
  }

  CConsoleLog::Printf("(%f, %f )\n", px, py);
  // The software is advised after every point, the last one included.
  CAppServices::Get().AdviseSoftware("fin");
  if (!last)
    return false;
  if (!Save(mode, collected, finished))
    CConsoleLog::Printf("**Mavrent**Orient: %d points measured but not "
                        "saved; Config/config.xml keeps its previous values\n",
                        collected);
  // The conversion is reloaded whether or not Save succeeded; after a failed save it reads the
  // values config.xml still holds.
  CAppServices::Get().ReloadConversion();
  return true;
}

// Rearms AddPoint for the next touch without losing the points collected so far or the target.
void COrientProcess::ClearPara() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_iCount = 0;
  m_bWait = false;
}

void COrientProcess::InterpolateKeys(Points &points) {
  // A and B are the ends of the first strip, C and D of the second; each
  // strip gets 18 evenly spaced keys, both ends included. Ends that were
  // not measured are zero.
  const double a[2] = {points.xy[0][0], points.xy[0][1]};
  const double b[2] = {points.xy[1][0], points.xy[1][1]};
  const double c[2] = {points.xy[2][0], points.xy[2][1]};
  const double d[2] = {points.xy[3][0], points.xy[3][1]};
  // Example: with 18 keys there are 17 steps, so key i is A + (B - A) * i / 17; i = 0 gives A and
  // i = 17 gives B.
  const int steps = kKeysPerStrip - 1;
  for (int i = 0; i < kKeysPerStrip; ++i)
    for (int axis = 0; axis < 2; ++axis) {
      points.xy[i][axis] = a[axis] + (b[axis] - a[axis]) * i / steps;
      points.xy[kKeysPerStrip + i][axis] =
          c[axis] + (d[axis] - c[axis]) * i / steps;
    }
}

bool COrientProcess::Save(int mode, int count, const Points &points) const {
  // Side-key mode checks and writes all kKeyPoints interpolated entries, whatever count was
  // measured.
  const int stored = mode == MODE_SIDEKEY ? kKeyPoints : count;
  // A bad orientation must never replace a good calibration.
  for (int i = 0; i < stored; ++i)
    if (!std::isfinite(points.xy[i][0]) || !std::isfinite(points.xy[i][1])) {
      CConsoleLog::Printf("**Mavrent**Orient: point %d is not a number\n", i);
      return false;
    }

  const std::string section = Local(m_strWorkType);
  if (mode == MODE_SIDEKEY)
    for (int i = 0; i < kKeyPoints; ++i)
      CConsoleLog::Printf("(%f, %f)\n", points.xy[i][0], points.xy[i][1]);

  {
    SettingsFile file;
    if (!file.IsOpen())
      return false;
    bool written;
    if (mode == MODE_SIDEKEY) {
      written = file.WritePoints(section, Settings::kHotkeys, points.xy);
    } else {
      written =
          file.WriteCalibration(section, Local(m_strSection), count, points.xy);
    }
    if (!written || !file.Save())
      return false;
  }

  if (mode == MODE_CALIBRATION) {
    for (int i = 0; i < count; ++i)
      CConsoleLog::Printf("(%f, %f)\n", points.xy[i][0], points.xy[i][1]);
    usleep(500);
  }
  return true;
}

int COrientProcess::GetMode() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_iMode;
}

int COrientProcess::GetTarget() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_iTarget;
}

int COrientProcess::GetCollected() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_iCollected;
}

int COrientProcess::GetSampleSize() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_iSampleSize;
}

bool COrientProcess::GetPoint(int i, double &x, double &y) {
  // Bounds are checked against kKeyPoints, not against the collected count; entries not measured
  // since Start read as zero.
  if (i < 0 || i >= kKeyPoints)
    return false;
  std::lock_guard<std::mutex> hold(m_lock);
  x = m_Point.xy[i][0];
  y = m_Point.xy[i][1];
  return true;
}
