#include "touch/CMouseCtrlBase.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "touch/SaturatingInt.h"
#include "touch/ScreenPoint.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Pause between the steps of the right click.
constexpr useconds_t kRightClickPauseUs = 500;

// Second user: a tap lasts at most this many stationary reports, and two
// taps closer than this in time make a double tap.
constexpr int kTapMaxStill = 20;
constexpr int64_t kDoubleTapMs = 499;

// Writes a constant console line without building a string.
template <std::size_t N> void WriteLine(const char (&text)[N]) {
  CConsoleLog::Write(text, N - 1);
}

// The process-wide two-stage filter of MouseActionSmooth, shared by every
// pointer-control object; its own lock serialises the objects' threads.
class CSmoothFilter {
public:
  static CSmoothFilter &Get() {
    static CSmoothFilter filter;
    return filter;
  }

  void Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_first.primed = m_second.primed = false;
  }

  // Stage 1 (weight 0.2 for the new point), then stage 2 (weight 0.5).
  void Apply(int &x, int &y) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_first.primed) {
      m_first = {true, x, y};
      return;
    }
    m_first.x = TruncToInt(0.2 * x + 0.8 * m_first.x);
    m_first.y = TruncToInt(0.2 * y + 0.8 * m_first.y);
    x = m_first.x;
    y = m_first.y;
    const double w = 0.5;
    if (!m_second.primed) {
      m_second = {true, x, y};
      return;
    }
    m_second.x = TruncToInt(w * x + (1 - w) * m_second.x);
    m_second.y = TruncToInt(w * y + (1 - w) * m_second.y);
    x = m_second.x;
    y = m_second.y;
  }

private:
  struct Stage {
    bool primed;
    int x, y;
  };
  std::mutex m_lock;
  Stage m_first{false, 0, 0};  // under m_lock
  Stage m_second{false, 0, 0}; // under m_lock
};

} // namespace

CMouseCtrlBase::ActionScope::ActionScope(CMouseCtrlBase &ctrl)
    : m_guard(ctrl.m_lock), m_ctrl(ctrl) {
  ++m_ctrl.m_iActionDepth;
}

CMouseCtrlBase::ActionScope::~ActionScope() {
  if (--m_ctrl.m_iActionDepth == 0)
    m_ctrl.Flush();
}

CMouseCtrlBase::CMouseCtrlBase(const wxString &workType)
    : m_strWorkType(workType) {}

CMouseCtrlBase::~CMouseCtrlBase() = default;

int64_t CMouseCtrlBase::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool CMouseCtrlBase::IsPressed() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_bPressed;
}

void CMouseCtrlBase::ResetSmoothFilter() {
  CSmoothFilter::Get().Reset();
}

void CMouseCtrlBase::LoadLimits() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const SettingsFile file;
  if (!file.IsOpen()) {
    m_iLimitCount = Settings::kLimitCountUnreadable;
    m_iLimitMove = Settings::kLimitMoveUnreadable;
    m_fRC1 = Settings::kSmoothRC1.def;
    m_fRC2 = Settings::kSmoothRC2.def;
    return;
  }
  const std::string section = m_strWorkType.ToStdString();
  // A missing element or attribute switches the limits off (0). Each weight
  // on its own: missing, unreadable or non-finite -> its default.
  m_iLimitCount = file.Read(section, Settings::kLimitCount);
  m_iLimitMove = file.Read(section, Settings::kLimitMove);
  m_fRC1 = file.Read(section, Settings::kSmoothRC1);
  m_fRC2 = file.Read(section, Settings::kSmoothRC2);
}

void CMouseCtrlBase::Press(int x, int y) {
  m_iDownX = m_iLastX = x;
  m_iDownY = m_iLastY = y;
  MoveTo(x, y);
  LeftDown();
  m_bPressed = true;
  m_bMoveLogged = false;
}

void CMouseCtrlBase::RightClickSequence() {
  // Each step reaches the server before the pause that follows it.
  LeftUp();
  Flush();
  usleep(kRightClickPauseUs);
  RightDown();
  Flush();
  usleep(kRightClickPauseUs);
  RightUp();
}

bool CMouseCtrlBase::IsStill(int x, int y, bool longHold) const {
  const long dx = std::labs(static_cast<long>(x) - m_iDownX);
  const long dy = std::labs(static_cast<long>(y) - m_iDownY);
  if (longHold)
    return dx <= m_iLimitMove + 3 && dy <= m_iLimitMove + 3;
  return dx < m_iLimitMove && dy < m_iLimitMove;
}

long CMouseCtrlBase::StillLimit(bool longHold, PointerMotion motion) const {
  // The plain motion waits three times LIMIT_COUNT still passes (32 times
  // for the long hold); the smoothed and filtered ones LIMIT_COUNT itself.
  return motion == PointerMotion::Plain
             ? static_cast<long>(longHold ? 32 : 3) * m_iLimitCount
             : static_cast<long>(m_iLimitCount);
}

long CMouseCtrlBase::ActionsToRightClick(int64_t point, PointerAction action,
                                         PointerMotion motion) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const bool longHold = action == PointerAction::HoldDrag;
  if ((action != PointerAction::Drag && !longHold) || !m_bPressed ||
      m_bRightDone || m_iLimitCount <= 0 || !HoldRightClicks() ||
      !IsStill(ScreenPointX(point), ScreenPointY(point), longHold))
    return -1;
  // The click comes with the action that takes the count past the limit.
  const long left = StillLimit(longHold, motion) - m_MiceDotCount + 1;
  return left > 1 ? left : 1;
}

void CMouseCtrlBase::ExponentialMove(int x, int y) {
  // Single precision, as the weights are stored.
  const float nx =
      static_cast<float>(x) * m_fRC1 + static_cast<float>(m_iLastX) * m_fRC2;
  const float ny =
      static_cast<float>(y) * m_fRC1 + static_cast<float>(m_iLastY) * m_fRC2;
  const int sx = TruncToInt(nx);
  const int sy = TruncToInt(ny);
  // Once the smoothed point has settled on a still pen, the pointer is
  // already there: nothing more is sent until the pen moves.
  if (sx == m_iLastX && sy == m_iLastY)
    return;
  m_iLastX = sx;
  m_iLastY = sy;
  MoveTo(m_iLastX, m_iLastY);
}

void CMouseCtrlBase::ActionClick() {
  LeftDown();
  LeftUp();
}

void CMouseCtrlBase::ActionRePress() {
  if (m_bPressed) {
    LeftUp();
    LeftDown();
  }
}

bool CMouseCtrlBase::Takes(PointerMotion motion, PointerAction action) {
  // The smoothed motion knows the plain press, release, clicks and move;
  // the filtered one also the re-press; only the plain one forgets a press
  // and counts a long hold.
  const int last = motion == PointerMotion::Plain      ? 7
                   : motion == PointerMotion::Filtered ? 5
                                                       : 4;
  const int n = static_cast<int>(action);
  return n >= 0 && n <= last;
}

void CMouseCtrlBase::MouseAction(int64_t point, PointerAction action) {
  Act(point, action, PointerMotion::Plain);
}

void CMouseCtrlBase::MouseActionSmooth(int64_t point, PointerAction action) {
  Act(point, action, PointerMotion::Smoothed);
}

void CMouseCtrlBase::MouseActionFiltered(int64_t point, PointerAction action) {
  Act(point, action, PointerMotion::Filtered);
}

void CMouseCtrlBase::Act(int64_t point, PointerAction action,
                         PointerMotion motion) {
  ActionScope scope(*this);
  if (!Takes(motion, action))
    return;
  const int x = ScreenPointX(point), y = ScreenPointY(point);
  switch (action) {
  case PointerAction::Drag:
  case PointerAction::HoldDrag:
    if (!m_bPressed)
      Press(x, y);
    else
      Drag(x, y, action == PointerAction::HoldDrag, motion);
    break;
  case PointerAction::Release:
    Release(motion);
    break;
  case PointerAction::RightClick:
    RightClickSequence();
    break;
  case PointerAction::Click:
    ActionClick();
    break;
  case PointerAction::Move:
    MoveTo(x, y);
    break;
  case PointerAction::RePress:
    ActionRePress();
    break;
  case PointerAction::Forget:
    m_bPressed = false;
    m_bRightDone = false;
    break;
  }
}

void CMouseCtrlBase::Drag(int x, int y, bool longHold, PointerMotion motion) {
  // A still pen counts toward the right click; the long hold allows a few
  // more pixels of tremor and needs many more passes.
  if (IsStill(x, y, longHold)) {
    ++m_MiceDotCount;
  } else if (longHold && !m_bMoveLogged) {
    // Once per press, not on every moving report.
    WriteLine(" m_MiceDotCount don't ++  ......\n");
    m_bMoveLogged = true;
  }
  if (m_MiceDotCount > StillLimit(longHold, motion) && !m_bRightDone &&
      m_iLimitCount > 0 && HoldRightClicks()) {
    m_bRightDone = true;
    m_MiceDotCount = 0;
    if (longHold)
      WriteLine(" enter  RButton()......\n");
    RightClickSequence();
  }
  switch (motion) {
  case PointerMotion::Plain:
    ExponentialMove(x, y);
    break;
  case PointerMotion::Smoothed:
    CSmoothFilter::Get().Apply(x, y);
    MoveTo(x, y);
    break;
  case PointerMotion::Filtered:
    FilteredMotion(x, y);
    break;
  }
}

void CMouseCtrlBase::Release(PointerMotion motion) {
  m_MiceDotCount = 0;
  if (m_bPressed) {
    LeftUp();
    m_bPressed = false;
    if (motion == PointerMotion::Smoothed)
      ResetSmoothFilter();
    m_lLastUpTime = NowMs();
  }
  m_bRightDone = false;
  switch (motion) {
  case PointerMotion::Plain:
    WriteLine(" MouseAction 00000000000  ......\n");
    break;
  case PointerMotion::Smoothed:
    break;
  case PointerMotion::Filtered:
    m_iSmoothStage = 0;
    m_iPrimeCount = 0;
    m_iPairStage = 0;
    m_iSampleIndex = 0;
    break;
  }
}

void CMouseCtrlBase::FilteredMotion(int x, int y) {
  if (m_iPrimeCount <= 0) {
    ++m_iPrimeCount;
    MoveTo(x, y);
    ++m_iSampleIndex;
    return;
  }
  if (m_iSampleIndex == 1) {
    m_iAnchorX = x;
    m_iAnchorY = y;
  }
  if (m_iSampleIndex == 10) {
    // Still when the window moved less than 20 pixels per axis.
    m_iSampleIndex = 0;
    const long dx = static_cast<long>(x) - m_iAnchorX;
    const long dy = static_cast<long>(y) - m_iAnchorY;
    m_iStillMode = (dx >= -19 && dx <= 19 && dy >= -19 && dy <= 19) ? 1 : 0;
  }
  if (m_iStillMode != 1) {
    m_iPairStage = 0;
    ThreePointSmooth(x, y);
  } else {
    // While still, only every fourth sample moves the pointer, to the
    // per-axis larger of the group's first and fourth samples.
    switch (m_iPairStage) {
    case 0:
      m_iPairFirstX = x;
      m_iPairFirstY = y;
      m_iPairStage = 1;
      break;
    case 1:
    case 2:
      ++m_iPairStage;
      break;
    default: {
      m_iPairLastX = x;
      m_iPairLastY = y;
      auto combine = [](long long a, long long b) {
        return TruncToInt(static_cast<double>((a + b) / 2) +
                          static_cast<double>(std::llabs(a - b) / 2));
      };
      m_iMidX = combine(m_iPairFirstX, m_iPairLastX);
      m_iMidY = combine(m_iPairFirstY, m_iPairLastY);
      ThreePointSmooth(m_iMidX, m_iMidY);
      m_iPairStage = 0;
      break;
    }
    }
  }
  ++m_iSampleIndex;
}

void CMouseCtrlBase::ThreePointSmooth(int x, int y) {
  const double w = 0.5;
  const double k = (1 - w) / 2;
  switch (m_iSmoothStage) {
  case 0:
    m_iOutX = x;
    m_iOutY = y;
    m_iPrevX1 = m_iPrevX2 = x;
    m_iPrevY1 = m_iPrevY2 = y;
    m_iSmoothStage = 1;
    break;
  case 1:
    m_iOutX = TruncToInt(w * x + (1 - w) * m_iPrevX2);
    m_iOutY = TruncToInt(w * y + (1 - w) * m_iPrevY2);
    m_iPrevX1 = x;
    m_iPrevY1 = y;
    m_iSmoothStage = 2;
    break;
  default:
    m_iOutX = TruncToInt(w * x + k * m_iPrevX1 + k * m_iPrevX2);
    m_iOutY = TruncToInt(w * y + k * m_iPrevY1 + k * m_iPrevY2);
    m_iPrevX2 = m_iPrevX1;
    m_iPrevX1 = m_iOutX;
    m_iPrevY2 = m_iPrevY1;
    m_iPrevY1 = m_iOutY;
    break;
  }
  MoveTo(m_iOutX, m_iOutY);
}

void CMouseCtrlBase::TouchAction(int64_t point, PointerAction action) {
  ActionScope scope(*this);
  const int x = ScreenPointX(point), y = ScreenPointY(point);
  CAppServices &app = CAppServices::Get();
  switch (action) {
  case PointerAction::Drag: {
    if (!m_bSPressed) {
      m_iSDownX = m_iSX = x;
      m_iSDownY = m_iSY = y;
      app.SendDualPoint(1, x, y);
      app.SendDualPoint(0, x, y);
      m_bSPressed = true;
      break;
    }
    m_bSTap = true;
    const long dx = std::labs(static_cast<long>(x) - m_iSDownX);
    const long dy = std::labs(static_cast<long>(y) - m_iSDownY);
    if (dx < m_iLimitMove && dy < m_iLimitMove)
      ++m_iSCount;
    else
      m_bSTap = false;
    if (m_iSCount > kTapMaxStill)
      m_bSTap = false;
    if (m_iSCount > m_iLimitCount && !m_bSLongHold && m_iLimitCount > 0) {
      m_bSLongHold = true;
      m_iSCount = 0;
    }
    const float nx =
        static_cast<float>(x) * m_fRC1 + static_cast<float>(m_iSX) * m_fRC2;
    const float ny =
        static_cast<float>(y) * m_fRC1 + static_cast<float>(m_iSY) * m_fRC2;
    m_iSX = TruncToInt(nx);
    m_iSY = TruncToInt(ny);
    app.SendDualPoint(1, m_iSX, m_iSY);
    break;
  }
  case PointerAction::Release: {
    if (!m_bSPressed)
      break;
    m_bSPressed = false;
    m_bSLongHold = false;
    m_iSCount = 0;
    app.SendDualPoint(2, m_iSX, m_iSY);
    if (m_bSTap) {
      const int64_t now = NowMs();
      const long near = 4L * m_iLimitMove;
      if (now - m_lLastUpTime <= kDoubleTapMs && m_bSLastTap) {
        if (std::labs(static_cast<long>(m_iSLastTapX) - m_iSDownX) < near &&
            std::labs(static_cast<long>(m_iSLastTapY) - m_iSDownY) < near)
          app.SendDualPoint(3, x, y);
      } else {
        WriteLine("single click\n");
      }
      m_bSLastTap = true;
      m_lLastUpTime = now;
      m_iSLastTapX = m_iSDownX;
      m_iSLastTapY = m_iSDownY;
    }
    m_bSTap = false;
    break;
  }
  case PointerAction::Click:
    app.SendDualPoint(0, x, y);
    app.SendDualPoint(2, x, y);
    break;
  case PointerAction::Move:
    app.SendDualPoint(1, x, y);
    break;
  default:
    break;
  }
}
