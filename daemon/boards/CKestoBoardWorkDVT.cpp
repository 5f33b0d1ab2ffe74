#include "boards/CKestoBoardWorkDVT.h"

#include "HopTrace.h"
#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "device/CDeviceBase.h"
#include "touch/CConversionBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"
#include "touch/TrackedContacts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kWorkType[] = "KestoBoardWorkDVT";
// The touch screen's 64-byte reports.
constexpr int kReportLength = 64;

// Dual touch events for the software's touch (slot 1).
enum { DUAL_SLOT = 1, DUAL_DOWN = 0, DUAL_MOVE = 1, DUAL_UP = 2 };

} // namespace

CKestoBoardWorkDVT::CKestoBoardWorkDVT()
    : m_iTouchX{0, 0}, m_iTouchY{0, 0}, m_iTouchState{0, 0}, m_iScreenW(0),
      m_iScreenH(0), m_iPointerId(-1), m_iSecondaryId(-1), m_bSecondaryDown(0),
      m_iSecondaryX(0), m_iSecondaryY(0), m_bOrientLifted(false),
      m_bReleaseLogged(false), m_eTouchKind(TOUCH_UP), m_iKeyUser(1) {
  m_strWorkType = kWorkType;
  m_iDataLen = kReportLength;
  m_bToolCommands = true;
  CToolChoice::Rules tools;
  tools.offWhenOffTaken = false;
  m_tools.SetRules(tools);
  m_Tracker.Reset();
}

CKestoBoardWorkDVT::~CKestoBoardWorkDVT() = default;

// --- Attach and settings
// --------------------------------------------------------

bool CKestoBoardWorkDVT::AttachDevice(CDeviceBase *device) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (!LoadDriverSet())
    return false;
  if (!CKestoBoardWorkBase::AttachDevice(device))
    return false;
  if (m_pMouse)
    m_pMouse->GetScreenSize(m_iScreenW, m_iScreenH);
  return true;
}

bool CKestoBoardWorkDVT::LoadDriverSet() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  m_tools.Load(kWorkType);
  CConsoleLog::Printf("**Mavrent**VALUE1>>%d  VALUE2>>%d  m_bGesture>>%d\n",
                      m_tools.Value1(), m_tools.Value2(), m_tools.Gesture());
  return true;
}

// --- The device (the loop reads none)
// ---------------------------------------------

bool CKestoBoardWorkDVT::CheckData() {
  return true;
}

int CKestoBoardWorkDVT::GetDataType() {
  return DATA_NONE;
}

bool CKestoBoardWorkDVT::ParseData() {
  for (int c = 0; c < 2; ++c) {
    m_iTouchX[c] = m_snapshot.x[c];
    m_iTouchY[c] = m_snapshot.y[c];
    m_iTouchState[c] = m_snapshot.down[c];
  }
  return true;
}

int CKestoBoardWorkDVT::ReadData(unsigned char *buffer, int length) {
  return m_pDev ? m_pDev->ReadRaw(buffer, length) : -1;
}

int CKestoBoardWorkDVT::WriteData(const unsigned char *buffer, int length) {
  return m_pDev ? m_pDev->WriteRaw(buffer, length) : -1;
}

int CKestoBoardWorkDVT::WakeDevice() {
  if (!m_pDev)
    return -1;
  unsigned char start[kReportLength] = {0x05, 0x01, 0x01, 0x1F};
  return m_pDev->WriteRaw(start, sizeof start);
}

// --- The loop
// -----------------------------------------------------------------------

void CKestoBoardWorkDVT::OnStopRequested() {
  g_SdkTouchState.WakeReaders();
}

wxThread::ExitCode CKestoBoardWorkDVT::Entry() {
  CConsoleLog::Line("DVT  Entry,,,,,,,,,,,,,,,,,,");
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(kHoldPassPeriodUs);
  const auto stopped = [this] {
    return TestDestroy() || m_iOrientMode == MODE_STOP;
  };

  // No report is taken for new before the first one arrives.
  uint32_t processed = g_SdkTouchState.Snapshot().sequence - 1;
  Clock::time_point next = Clock::now();
  while (!stopped()) {
    // Every report in turn, then the latest again while nothing new comes.
    SdkTouchSnapshot report;
    const bool fresh = g_SdkTouchState.ReportAfter(processed, report);
    // A contact that was down in the report before is sure to report again
    // (it moves or lifts): it is waited for even when it comes late.
    const uint32_t certain = m_snapshot.DownContacts();
    if (fresh && !report.Whole() && NeedsWholeFrame()) {
      g_SdkTouchState.WaitForWholeFrame(report.sequence, certain, stopped);
      g_SdkTouchState.ReportAfter(processed, report);
    }
    const uint32_t expected = fresh ? ExpectedTouchContacts() : 0;
    if (expected && (report.contacts & expected) != expected) {
      g_SdkTouchState.WaitForContacts(report.sequence, certain & expected,
                                      expected, stopped);
      g_SdkTouchState.ReportAfter(processed, report);
    }
    if (!fresh)
      report = g_SdkTouchState.Snapshot();
    if (!report.received) {
      processed = report.sequence;
      g_SdkTouchState.WaitForNewer(report.sequence, stopped);
      next = Clock::now();
      continue;
    }
    processed = report.sequence;

    PassEnd end;
    bool settled;
    long toRightClick = -1;
    {
      std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
      const unsigned long sent = m_pMouse ? m_pMouse->EventsSent() : 0;
      m_snapshot = report;
      if (fresh)
        HopTrace::FrameTaken(report.scanTime);
      end = Pass(fresh);
      settled = !m_pMouse || m_pMouse->EventsSent() == sent;
      if (!settled && end == PASS_PACED)
        end = SmoothOntoPen(settled, next, period);
      if (settled && end == PASS_PACED && m_pMouse)
        toRightClick = m_pMouse->ActionsToRightClick(
            m_lScreenPt, PointerAction::HoldDrag, PointerMotion::Plain);
    }
    if (TakeOrientationEnd()) {
      FinishOrientation();
      // The reports of the pauses (the pen still on the last target, its
      // lift) belong to the orientation: they are not played back as a
      // click once it has ended. The loop goes on from the latest report.
      processed = g_SdkTouchState.Snapshot().sequence - 1;
      next = Clock::now();
      continue;
    }
    if (end == PASS_WAIT_REPORT && ExpectedTouchContacts() != 0) {
      // The touch screen got the report's frame as far as it had come; a
      // contact of the same report that comes after it is sent too.
      if (g_SdkTouchState.WaitForNewerOrAmended(report.sequence,
                                                report.contacts, stopped))
        processed = report.sequence - 1;
      next = Clock::now();
    } else if (end == PASS_WAIT_REPORT) {
      g_SdkTouchState.WaitForNewer(report.sequence, stopped);
      next = Clock::now();
    } else if (!settled) {
      // Fixed deadlines: a late pass is made up at once, so the passes of
      // a held press keep their rate whatever one pass costs. A new report
      // ends the wait and is handled at once; its own pass leaves the
      // deadline where it was, so the hold is still counted in passes.
      if (!fresh)
        next += period;
      g_SdkTouchState.WaitForNewerUntil(report.sequence, stopped, next);
    } else if (toRightClick < 0) {
      // The pointer has reached the pen and a still hold can no longer
      // right-click (the pen moved away from where it went down, or the
      // press has clicked already): nothing happens until the next report.
      g_SdkTouchState.WaitForNewer(report.sequence, stopped);
      next = Clock::now();
    } else {
      // Nothing to show until the finger moves or the hold is long enough:
      // sleep until the pass that right-clicks (a report ends it early) and
      // make the passes up on waking, so the hold is still counted in
      // passes.
      next += period;
      if (next > Clock::now())
        g_SdkTouchState.WaitForNewerUntil(report.sequence, stopped,
                                          next + (toRightClick - 1) * period);
    }
  }
  return 0;
}

CKestoBoardWorkDVT::PassEnd
CKestoBoardWorkDVT::SmoothOntoPen(bool &settled,
                                  std::chrono::steady_clock::time_point &next,
                                  std::chrono::microseconds period) {
  // The smoothing moves the pointer part of the way to the pen on every
  // pass. The passes that bring it the rest of the way run now, one after
  // another, and their motions go to X in one flush: the pointer is on the
  // pen as soon as the report is handled, and the thread wakes once per
  // report instead of once per pass. Each pass takes the next deadline, so
  // a hold still counts its passes in time.
  CMouseCtrlBase::ActionScope together(*m_pMouse);
  PassEnd end = PASS_PACED;
  for (int i = 0; i < kMaxSmoothingPasses && !settled && end == PASS_PACED;
       ++i) {
    const unsigned long sent = m_pMouse->EventsSent();
    end = Pass(false);
    settled = m_pMouse->EventsSent() == sent;
    next += period;
  }
  return end;
}

bool CKestoBoardWorkDVT::NeedsWholeFrame() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (m_iOrientMode != MODE_NORMAL)
    return false;
  // A touch screen waits for the contacts it expects instead (see
  // ExpectedTouchContacts).
  if (m_pMouse && m_pMouse->TakesTouchFrames())
    return false;
  // The tracker compares frames: both contacts of a report must be in
  // before it moves either, or one of them would seem to stand still.
  if (m_bDualFull || m_bDualSplit)
    return true;
  // The tool is chosen from the size of every contact of the press's third
  // report; the pointer does not move while it is being chosen, so waiting
  // for that report's second contact costs nothing.
  return m_tools.Active() && m_tools.Choosing();
}

uint32_t CKestoBoardWorkDVT::ExpectedTouchContacts() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (!m_pMouse || !m_pMouse->TakesTouchFrames() ||
      m_iOrientMode != MODE_NORMAL)
    return 0;
  // The first contact, and every contact that was down in the last frame
  // (it reports again, or reports its lift): a report of one finger is
  // whole with its one call, and one of two fingers waits for both.
  return 1u | m_uTouchContactsDown;
}

CKestoBoardWorkDVT::PassEnd CKestoBoardWorkDVT::Pass(bool freshReport) {
  CheckData();
  ParseData();
  if (DropUntilLift(m_snapshot.down[0] == 1 || m_snapshot.down[1] == 1))
    return PASS_WAIT_REPORT;
  const int mode = m_iOrientMode;
  if (mode == MODE_ORIENT || mode == MODE_SIDEKEY) {
    // Each report is one orientation sample.
    if (freshReport)
      OnOrient();
    return PASS_WAIT_REPORT;
  }
  if (mode != MODE_NORMAL)
    return PASS_WAIT_REPORT;
  if (CheckSideKey())
    return PASS_WAIT_REPORT; // a key fires once a press: nothing to repeat
  if (m_pMouse && m_pMouse->TakesTouchFrames()) {
    // A touch screen for the desktop: each frame once, every contact.
    if (freshReport)
      FrameToTouchScreen();
    return PASS_WAIT_REPORT;
  }
  if (m_bDualFull || m_bDualSplit) {
    // The tracker follows real motion: each report once.
    if (freshReport)
      TrackTouches();
    return PASS_WAIT_REPORT;
  }
  // One user. While the tool is being chosen, each of the first reports
  // of the press counts once (its size is what is chosen by).
  const bool choosing = m_tools.Active() && m_tools.Choosing();
  if (m_iTouchState[0] == 1 && choosing && !freshReport)
    return PASS_WAIT_REPORT;
  OnTouch();
  return m_iTouchState[0] == 1 ? PASS_PACED : PASS_WAIT_REPORT;
}

// --- One user
// ----------------------------------------------------------------------

void CKestoBoardWorkDVT::OnTouch() {
  if (m_iTouchState[0] == 1) {
    m_dX = m_iTouchX[0];
    m_dY = m_iTouchY[0];
    m_bReleaseLogged = false;
    OnPressT();
    return;
  }
  OnReleaseT();
  // A report that came in meanwhile keeps its mark.
  g_SdkTouchState.ClearReceived(m_snapshot.sequence);
  if (!m_bReleaseLogged) {
    CConsoleLog::Line("release");
    m_bReleaseLogged = true;
  }
}

bool CKestoBoardWorkDVT::OnSideKey(int x, int y, int /*user*/) {
  // A stroke that began off the strips is never a key press.
  if (m_eTouchKind == TOUCH_STROKE)
    return false;
  return PressSideKey(x, y, true);
}

void CKestoBoardWorkDVT::OnPressT() {
  if (OnSideKey(static_cast<int>(m_dX), static_cast<int>(m_dY), 0))
    return;
  if (!m_pConversion || !m_pMouse)
    return;
  m_lScreenPt = m_pConversion->Convert(m_dX, m_dY);

  const auto drag = [this](int64_t point) {
    m_pMouse->MouseAction(point, PointerAction::HoldDrag);
  };
  if (!m_tools.Active()) {
    drag(m_lScreenPt);
    return;
  }
  m_tools.PressPoint(
      m_lScreenPt,
      [this] {
        // Only contacts that are down count: a stale size of a contact
        // lifted earlier must not turn a pen into an eraser.
        const int size = (m_snapshot.down[0] == 1 ? m_snapshot.size[0] : 0) +
                         (m_snapshot.down[1] == 1 ? m_snapshot.size[1] : 0);
        m_tools.ChooseForPress(size, 2.5 * size, true, true);
      },
      drag);
}

void CKestoBoardWorkDVT::OnReleaseT() {
  if (m_pOrient)
    m_pOrient->ClearPara();
  m_bKeyDownT = 0;
  if (m_pMouse)
    m_pMouse->MouseAction(m_lScreenPt, PointerAction::Release);
  m_tools.PressEnded();
}

bool CKestoBoardWorkDVT::CheckSideKey() {
  if (m_iTouchState[0] != 1) {
    // Every lift ends the touch, on a strip or not; the caller releases the
    // pointer, so button 1 never stays down after a lift on a strip.
    if (m_eTouchKind == TOUCH_KEY)
      KeyDown(m_iKeyUser) = 0;
    m_eTouchKind = TOUCH_UP;
    return false;
  }
  if (m_eTouchKind == TOUCH_UP) {
    // Only a touch that goes down on a strip is a key press: a stroke that
    // began elsewhere stays a stroke wherever it goes.
    const int key =
        m_pSidekey ? m_pSidekey->FindKey(m_iTouchX[0], m_iTouchY[0]) : -1;
    if (key < 0) {
      m_eTouchKind = TOUCH_STROKE;
      return false;
    }
    m_eTouchKind = TOUCH_KEY;
    m_iKeyUser = KeyOwner(key);
    PressKeyOnce(key, m_iKeyUser);
  }
  return m_eTouchKind == TOUCH_KEY;
}

// --- Two users
// ----------------------------------------------------------------------

void CKestoBoardWorkDVT::ClassifyPress(int size) {
  m_tools.ClassifyNewPress(size, 3 * size, 3 * size, false);
}

void CKestoBoardWorkDVT::FrameToTouchScreen() {
  if (!m_pConversion)
    return;
  m_vTouches.clear();
  std::vector<std::pair<int, int>> sizes;
  m_uTouchContactsDown = 0;
  for (int c = 0; c < 2; ++c) {
    if (m_snapshot.down[c] != 1)
      continue;
    m_uTouchContactsDown |= 1u << c;
    const int64_t point =
        m_pConversion->Convert(m_snapshot.x[c], m_snapshot.y[c]);
    m_vTouches.emplace_back(ScreenPointX(point), ScreenPointY(point), 1, 0, 0);
    // The contact's size is its width plus its height in board units:
    // half of it on each axis.
    const double half = m_snapshot.size[c] / 2.0;
    sizes.push_back(
        ContactExtent(m_snapshot.x[c], m_snapshot.y[c], half, half));
  }
  m_pMouse->TouchFrame(TrackedContacts(m_Tracker, m_vTouches, sizes));
  if (m_uTouchContactsDown == 0) {
    m_bKeyDownT = 0;
    // A report that came in meanwhile keeps its mark.
    g_SdkTouchState.ClearReceived(m_snapshot.sequence);
  }
}

void CKestoBoardWorkDVT::TrackTouches() {
  if (!m_pConversion || !m_pMouse)
    return;
  CAppServices &app = CAppServices::Get();
  m_vTouches.clear();
  bool touching = true;
  if (m_snapshot.down[0] == 0 && m_snapshot.down[1] == 0) {
    m_bKeyDownT = 0;
    m_tools.AllLifted();
    touching = false;
  }
  if (m_bSecondaryDown == 0)
    m_iSecondaryId = -1;

  int size = 0;
  if (m_snapshot.down[0] == 1)
    size = m_snapshot.size[0];
  else if (m_snapshot.down[1] == 1)
    size = m_snapshot.size[1];
  for (int c = 0; c < 2; ++c) {
    if (m_snapshot.down[c] != 1)
      continue;
    const int64_t point =
        m_pConversion->Convert(m_snapshot.x[c], m_snapshot.y[c]);
    m_vTouches.emplace_back(ScreenPointX(point), ScreenPointY(point), 1, 0, 0);
  }
  m_Tracker.Track(m_vTouches);

  if (m_iPointerId == -1 && !m_vTouches.empty()) {
    if (SecondaryIsLeftAlone()) {
      EndSecondaryStream();
      return;
    }
    m_iPointerId = m_vTouches.front().m_iId;
  }
  if (touching)
    ClassifyPress(size);

  const int count = static_cast<int>(m_vTouches.size());
  for (int i = 0; i < count; ++i) {
    const CTouchPoint &touch = m_vTouches[i];
    const int x = static_cast<int>(touch.SmoothX());
    const int y = static_cast<int>(touch.SmoothY());
    if (touch.m_iId == m_iPointerId) {
      m_lScreenPt = PackScreenPoint(x, y);
      if (touch.m_iState == 1) {
        if (m_iHandOver == 1) {
          m_pMouse->MouseAction(m_lScreenPt, PointerAction::Forget);
          m_iHandOver = -1;
        }
        m_pMouse->MouseAction(m_lScreenPt, PointerAction::Drag);
      } else {
        m_pMouse->MouseAction(m_lScreenPt, PointerAction::Release);
        if (count == 2 && m_vTouches[1].m_iState == 1) {
          m_iPointerId = -1;
        } else {
          OnReleaseT();
          g_SdkTouchState.ClearReceived(m_snapshot.sequence);
          CToolChoice::SendTool("ssup");
          m_iPointerId = -1;
        }
      }
    } else if (touch.m_iId == m_iSecondaryId || m_iSecondaryId == -1) {
      int event;
      if (touch.m_iState == 1) {
        m_iSecondaryId = touch.m_iId;
        event = m_bSecondaryDown ? DUAL_MOVE : DUAL_DOWN;
        m_bSecondaryDown = 1;
      } else {
        m_iSecondaryId = -1;
        m_bSecondaryDown = 0;
        event = DUAL_UP;
      }
      if (m_vTouches.front().m_iState != 0) {
        app.SendDualTouch(DUAL_SLOT, event, x, y);
      } else {
        // The pointer's touch was just lifted: the software's stream ends
        // and the pointer takes this touch with a fresh press.
        m_iSecondaryId = -1;
        m_bSecondaryDown = 0;
        m_iHandOver = 1;
        app.SendDualTouch(DUAL_SLOT, DUAL_UP, x, y);
      }
      m_iSecondaryX = x;
      m_iSecondaryY = y;
    }
  }
  // The pointer's touch has just lifted and the software's touch goes on
  // alone: its stream ends now, in this frame, and the touch takes the
  // pointer with the next frame.
  if (m_iPointerId == -1 && SecondaryIsLeftAlone())
    EndSecondaryStream();
}

bool CKestoBoardWorkDVT::SecondaryIsLeftAlone() const {
  return m_iSecondaryId != -1 && !m_vTouches.empty() &&
         m_vTouches.front().m_iId == m_iSecondaryId &&
         m_vTouches.front().m_iState == 1;
}

void CKestoBoardWorkDVT::EndSecondaryStream() {
  // The stream ends where it was last sent.
  m_iSecondaryId = -1;
  OnReleaseT();
  CAppServices::Get().SendDualTouch(DUAL_SLOT, DUAL_UP, m_iSecondaryX,
                                    m_iSecondaryY);
  m_bSecondaryDown = 0;
}

// --- Orientation
// ------------------------------------------------------------------

void CKestoBoardWorkDVT::OnOrient() {
  if (!m_pOrient)
    return;
  if (m_iTouchState[0] == 0) {
    m_eTouchKind = TOUCH_UP; // the next touch is judged afresh
    m_pOrient->ClearPara();
    if (!m_bOrientLifted) {
      CConsoleLog::Line("....m_pOrient->ClearPara();");
      m_bOrientLifted = true;
    }
    return;
  }
  m_bOrientLifted = false;
  m_dX = m_iTouchX[0];
  m_dY = m_iTouchY[0];
  const int mode = m_iOrientMode;
  if ((mode == MODE_ORIENT || mode == MODE_SIDEKEY) &&
      m_pOrient->AddPoint(m_iTouchX[0], m_iTouchY[0])) {
    OrientationTaken(mode);
  }
}

// --- Commands
// -----------------------------------------------------------------------

bool CKestoBoardWorkDVT::OnCommand(int type, int value) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  bool result = false;
  if (DualCommand(type, value, result))
    return result;
  return CKestoBoardWorkBase::OnCommand(type, value);
}
