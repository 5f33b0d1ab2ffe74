/*
 * Reads 24-byte two-pen reports from the camera device on the work thread and dispatches each one,
 * under m_handlerLock, to orientation, the pen buttons, side keys or pointer handling by mode. The
 * first pen drives the pointer. In the two-user modes the second pen is sent as the second user,
 * either split at the screen middle or tracked with CTouchTracker identifiers kept in m_iTId and
 * m_iSId. SetSearchRegion tells the device which image area to search, widening it to the whole
 * frame for an orientation and narrowing it back afterwards.
 */
#include "boards/CKestoBoardWorkLT.h"

#include "app/CConsoleLog.h"
#include "boards/DualSplit.h"
#include "camera/CProcessImage.h"
#include "device/CDeviceBase.h"
#include "touch/CConversionBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"

#include <chrono>
#include <cstring>
#include <string>

namespace {

const char kWorkType[] = "KestoBoardWorkLT";

const SinglePointSettings kSettings = {
    kWorkType,
    nullptr,
    0,
    -1,
    {0, 0},
    0,
    false, // plain pointer actions
    false, // the side-key process acts on "front" and "back"
    false,
    false,
    false,
    (1u << START_DUAL) | (1u << START_DUAL_SPLIT) | (1u << SHUTDOWN_DUAL) |
        (1u << WORK_RECT),
    false, // the camera has no split commands
};

} // namespace

CKestoBoardWorkLT::CKestoBoardWorkLT()
    : CKestoBoardWorkSingle(kSettings),
      m_pTracker(std::make_unique<CTouchTracker>()) {
  // The camera report is 24 bytes. Orientation pauses are zero because this board ends an
  // orientation at once. m_iMid starts at -1, the value SHUTDOWN_DUAL also restores.
  m_iDataLen = kReportLength;
  m_iOrientShowMs = 0;
  m_iOrientSettleMs = 0;
  m_iMid = -1;
}

CKestoBoardWorkLT::~CKestoBoardWorkLT() {
  CConsoleLog::Line("$########in CKestoBoardWorkLT::~CKestoBoardWorkLT()");
}

// Returns a copy taken under the handler lock, so a caller on another thread never sees a report
// half-written by ParseData.
CKestoBoardWorkLT::Report CKestoBoardWorkLT::GetReport() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return m_report;
}

// Copies the raw bytes straight over Report, so the six fields are read in host byte order as tx,
// ty, tState, sx, sy, sState. With no buffer the previous report stays. It always succeeds, so
// every full read is processed.
bool CKestoBoardWorkLT::ParseData() {
  static_assert(sizeof(Report) == kReportLength, "24-byte report");
  if (m_pData)
    std::memcpy(&m_report, m_pData, sizeof m_report);
  return true;
}

void CKestoBoardWorkLT::SetSearchRegion(bool wholeFrame) {
  if (!m_pDev)
    return;
  // The defaults are the whole camera frame, and the work area replaces them only when asked and a
  // conversion exists. GetWorkArea fills the values in right, left, top, bottom order.
  int right = CProcessImage::kWidth, left = 0, top = 0,
      bottom = CProcessImage::kHeight;
  if (!wholeFrame && m_pConversion)
    m_pConversion->GetWorkArea(right, left, top, bottom);
  m_pDev->SetImageParam(CProcessImage::PackPair(right, left),
                        CProcessImage::PackPair(top, bottom));
}

wxThread::ExitCode CKestoBoardWorkLT::Entry() {
  // Without a device or buffer the thread idles until it is stopped rather than returning at once.
  if (!m_pDev || !m_pData) {
    CConsoleLog::Line("**KestoLog**LT::Entry()>> no device: nothing to read "
                      "until the thread is stopped");
    WaitForStopRequest();
    return 0;
  }
  {
    // Before the first read the search region is narrowed to the work area and the side-key sizes
    // are loaded, under the lock that commands also take.
    std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
    SetSearchRegion(false);
    if (m_pSidekey)
      m_pSidekey->Load(); // key sizes
  }
  while (!TestDestroy() && m_iOrientMode != MODE_STOP) {
    std::memset(m_pData, 0, m_iDataLen);
    // The camera device waits for a report; a read that came back at once
    // without one is followed by a pause rather than asked again at once,
    // one that waited goes straight to the next.
    const auto readStart = std::chrono::steady_clock::now();
    if (ReadData(m_pData, m_iDataLen) != m_iDataLen) {
      PauseAfterFailedRead(readStart, kIdleMs);
      continue;
    }
    // The lock is taken only after a full read, so a command thread is never kept waiting by a
    // read that blocks.
    std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
    if (ParseData())
      Process();
  }
  return 0;
}

void CKestoBoardWorkLT::Process() {
  // Orientation modes take every report, and modes other than normal drop them. DropUntilLift,
  // given whether a pen is down, may discard the report. Button states 8 and 9 come before side
  // keys, which come before pointer handling.
  const int mode = m_iOrientMode;
  if (mode == MODE_ORIENT || mode == MODE_SIDEKEY) {
    OnOrient();
    return;
  }
  if (mode != MODE_NORMAL || DropUntilLift(TDown() || SDown()))
    return;
  if (m_report.tState == 8 || m_report.sState == 8) {
    OnFrontKey();
    CConsoleLog::Line("前键....");
    return;
  }
  if (m_report.tState == 9 || m_report.sState == 9) {
    OnBackKey();
    CConsoleLog::Line("后键....");
    return;
  }
  CConsoleLog::Printf("(%d, %d)\n", m_report.tState, m_report.sState);
  if (CheckSideKey())
    return;
  if (m_bDualFull)
    OnDualFull();
  else if (m_bDualSplit)
    OnDualSplit();
  else
    OnTouch();
}

// Each pen in state 1 or 2 is converted to the screen and looked up among the side keys, and the
// first one on a key consumes the report. State 1 presses the key once; state 2 clears the owner's
// key-down flag.
bool CKestoBoardWorkLT::CheckSideKey() {
  if (!m_pSidekey || !m_pConversion)
    return false;
  const struct {
    int x, y, state;
  } pens[2] = {{m_report.tx, m_report.ty, m_report.tState},
               {m_report.sx, m_report.sy, m_report.sState}};
  for (const auto &pen : pens) {
    if (pen.state != 1 && pen.state != 2)
      continue;
    int screen[2];
    if (!m_pConversion->ConvertTo(pen.x, pen.y, screen))
      continue;
    const int key = m_pSidekey->FindKey(screen[0], screen[1]);
    if (key < 0)
      continue;
    const int user = KeyOwner(key);
    if (pen.state == 2)
      KeyDown(user) = 0;
    else
      PressKeyOnce(key, user);
    return true;
  }
  return false;
}

void CKestoBoardWorkLT::OnTouch() {
  // With neither pen down the first user is released; S alone still moves the pointer through
  // OnPressT.
  if (TDown()) {
    // With both pens down the first pen works the pointer.
    m_dX = m_report.tx;
    m_dY = m_report.ty;
    OnPressT();
  } else if (SDown()) {
    m_dX = m_report.sx;
    m_dY = m_report.sy;
    OnPressT();
  } else {
    OnReleaseT();
  }
}

void CKestoBoardWorkLT::OnPressT() {
  int screen[2];
  // A point the conversion cannot map drops the report, leaving the pointer where it was.
  if (!m_pConversion || !m_pConversion->ConvertTo(m_dX, m_dY, screen))
    return;
  m_lScreenPt = PackScreenPoint(screen[0], screen[1]);
  ActPointer(m_lScreenPt, PointerAction::Drag);
}

void CKestoBoardWorkLT::OnReleaseT() {
  ReleaseFirstUser();
}

void CKestoBoardWorkLT::OnPressS() {
  int screen[2];
  if (!m_pConversion || !m_pConversion->ConvertTo(m_dXS, m_dYS, screen))
    return;
  PressSecondUser(PackScreenPoint(screen[0], screen[1]));
}

void CKestoBoardWorkLT::OnReleaseS() {
  ReleaseSecondUser();
}

void CKestoBoardWorkLT::OnDualSplit() {
  if (!m_pConversion)
    return;
  const int mid = SplitMiddle();
  const bool t = TDown(), s = SDown();
  if (!t && !s) {
    // Nobody touches: both users are let go.
    OnReleaseT();
    OnReleaseS();
    return;
  }
  // Pen A and B of the decision: with one pen down it is A.
  const int32_t *pen[2] = {&m_report.tx, &m_report.sx};
  // pen[i][0] and pen[i][1] are a pen's x and y, as y follows x in Report. For example, only S
  // down gives a = 1, so A is S's point, touching, and B is T's last point, marked lifted.
  int a = 0, b = 1;
  if (!t) {
    a = 1;
    b = 0;
  }
  SplitInput in;
  in.mid = mid;
  in.xA = ScreenPointX(m_pConversion->Convert(pen[a][0], pen[a][1]));
  in.xB = ScreenPointX(m_pConversion->Convert(pen[b][0], pen[b][1]));
  in.touchingA = true;
  in.touchingB = t && s;
  in.liftedA = false;
  in.liftedB = !(t && s);
  ApplySplitDecision(DecideSplit(in), pen[a][0], pen[a][1], pen[b][0],
                     pen[b][1]);
}

void CKestoBoardWorkLT::OnDualFull() {
  if (!m_pConversion)
    return;
  m_touches.clear();
  struct {
    int x, y;
    bool down;
    int screen[2];
  } pens[2] = {{m_report.tx, m_report.ty, TDown(), {0, 0}},
               {m_report.sx, m_report.sy, SDown(), {0, 0}}};
  // A pen that is up or cannot be converted is marked not down, so the button lookup below skips
  // it.
  for (auto &pen : pens) {
    if (pen.down && m_pConversion->ConvertTo(pen.x, pen.y, pen.screen))
      m_touches.emplace_back(pen.screen[0], pen.screen[1], 1);
    else
      pen.down = false;
  }
  // The tracker gives each point an identifier carried across reports, and state 0 marks a touch
  // that has lifted.
  m_pTracker->Track(m_touches);
  // Lifts are handled first, so an identifier freed here can be given out again in the same
  // report.
  for (const CTouchPoint &p : m_touches) {
    if (p.m_iState != 0)
      continue;
    if (p.m_iId == m_iTId) {
      OnReleaseT();
      m_iTId = -1;
    } else if (p.m_iId == m_iSId) {
      OnReleaseS();
      m_iSId = -1;
    }
  }
  // T is assigned before S, so when both are free the earlier touch in m_touches goes to T.
  // Neither user may take the other's identifier.
  if (m_iTId == -1)
    for (const CTouchPoint &p : m_touches)
      if (p.m_iState == 1 && p.m_iId != m_iSId) {
        m_iTId = p.m_iId;
        break;
      }
  if (m_iSId == -1)
    for (const CTouchPoint &p : m_touches)
      if (p.m_iState == 1 && p.m_iId != m_iTId) {
        m_iSId = p.m_iId;
        break;
      }
  CConsoleLog::Printf("**Mavrent**size>> %d\n",
                      static_cast<int>(m_touches.size()));
  for (const CTouchPoint &p : m_touches) {
    if (p.m_iState != 1)
      continue;
    const int64_t point = PackScreenPoint(static_cast<int32_t>(p.SmoothX()),
                                          static_cast<int32_t>(p.SmoothY()));
    if (p.m_iId == m_iTId) {
      m_lScreenPt = point;
      // The pointer's pen: the pen buttons click where it is.
      for (const auto &pen : pens)
        if (pen.down && p.m_dX == pen.screen[0] && p.m_dY == pen.screen[1]) {
          m_dX = pen.x;
          m_dY = pen.y;
        }
      ActPointer(point, PointerAction::Drag);
    } else if (p.m_iId == m_iSId) {
      PressSecondUser(point);
    }
  }
}

void CKestoBoardWorkLT::OnOrient() {
  const int mode = m_iOrientMode;
  if (!m_pOrient || !m_pConversion)
    return;
  if (TDown()) {
    m_dX = m_report.tx;
    m_dY = m_report.ty;
    CConsoleLog::Line("1");
  } else if (SDown()) {
    m_dX = m_report.sx;
    m_dY = m_report.sy;
    CConsoleLog::Line("2");
  } else {
    CConsoleLog::Line("0");
    m_pOrient->ClearPara();
    return;
  }
  // Orientation records points from BoardX and BoardY, while side-key orientation records the
  // converted screen point.
  const int64_t screen = m_pConversion->Convert(m_dX, m_dY);
  const int x = mode == MODE_ORIENT ? BoardX() : ScreenPointX(screen);
  const int y = mode == MODE_ORIENT ? BoardY() : ScreenPointY(screen);
  if (!m_pOrient->AddPoint(x, y))
    return;
  // The camera board ends at once: no pauses, no wait for the lift here
  // (the pen's later reports are dropped until it lifts).
  OrientationTaken(mode);
  // FinishOrientation runs with the handler lock released for its whole duration.
  HandlerLockRelease unlocked(m_handlerLock);
  FinishOrientation();
}

void CKestoBoardWorkLT::ApplyOrientation(int mode) {
  CKestoBoardWorkSingle::ApplyOrientation(mode);
  SetSearchRegion(false);
}

void CKestoBoardWorkLT::OnStopRequested() {
  // Runs on the deleting thread while the device is still attached: the
  // thread object (and its device) stays until the request has been seen.
  if (m_pDev)
    m_pDev->CancelRead();
}

void CKestoBoardWorkLT::OnFrontKey() {
  TrayFrontKey();
}

void CKestoBoardWorkLT::OnBackKey() {
  TrayBackKey();
}

bool CKestoBoardWorkLT::LoadPanelSet() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  // The camera board takes the default commands unless ETPANSET says
  // otherwise.
  return LoadTraySet(1, 1);
}

bool CKestoBoardWorkLT::OnCommand(int type, int value) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  bool result = true;
  switch (type) {
  // ORIENT_STOP with value 0 returns to normal mode, restores the work-area search region and
  // reloads the side keys. Any other value changes nothing but still returns true.
  case ORIENT_STOP:
    if (value == 0) {
      m_iOrientMode = MODE_NORMAL;
      SetSearchRegion(false);
      if (m_pSidekey)
        m_pSidekey->Load();
    }
    return true;
  case ORIENT_START:
  case SIDEKEY_ORIENT:
    // An orientation may be anywhere in the picture.
    result = CKestoBoardWorkBase::OnCommand(type, value);
    if (result)
      SetSearchRegion(true);
    return result;
  case PEN_SET:
    return LoadPanelSet();
  // DualCommand's return is ignored, so the split middle is reset whether or not it handled the
  // command.
  case SHUTDOWN_DUAL:
    DualCommand(type, value, result);
    m_iMid = -1;
    return result;
  default:
    // Commands the dual handling does not take go on to the base class.
    if (DualCommand(type, value, result))
      return result;
    return CKestoBoardWorkBase::OnCommand(type, value);
  }
}
