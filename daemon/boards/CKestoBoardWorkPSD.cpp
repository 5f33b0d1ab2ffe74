#include "boards/CKestoBoardWorkPSD.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "boards/CKestoBoardWorkPS.h"
#include "device/CDeviceBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"

#include <chrono>
#include <cstring>

namespace {

constexpr unsigned char kFirstPen = 0xAA;
constexpr unsigned char kSecondPen = 0xEE;

const SinglePointSettings kSettings = {
    "KestoBoardWorkPSD",
    CKestoBoardWorkPS::kKeyCodes,
    2 * CKestoBoardWorkPS::kFirstPenKeys,
    2,
    {CKestoBoardWorkPS::EVENT_TIMED_PRESS, CKestoBoardWorkPS::EVENT_PRESS},
    2,
    true,  // smoothPointer
    false, // trayKeysMovePointer
    false, // moveAfterRelease
    true,  // eraserWaitsForSoftware
    false, // toolOnlyInNormalMode (the loop classifies only then)
    (1u << START_DUAL_SPLIT) | (1u << SHUTDOWN_DUAL) | (1u << WORK_RECT),
    true, // splitBoardCommands
};

} // namespace

CKestoBoardWorkPSD::CKestoBoardWorkPSD()
    : CKestoBoardWorkSingle(kSettings), m_iDataType(DATA_NONE),
      m_bTimedRelease(false) {
  m_bToolCommands = true;
}

CKestoBoardWorkPSD::~CKestoBoardWorkPSD() {
  CAppServices::Get().CloseDualSocket();
}

// --- Reports -----------------------------------------------------------------

int CKestoBoardWorkPSD::GetDataType() {
  const unsigned char head = m_pData[0];
  if (head != kFirstPen && head != kSecondPen)
    return DATA_NONE;
  const int second = head == kSecondPen ? 1 : 0;
  switch (m_pData[2]) {
  case CKestoBoardWorkPS::EVENT_PRESS:
    return DATA_PRESS_T + second;
  case CKestoBoardWorkPS::EVENT_RELEASE:
    return DATA_RELEASE_T + second;
  case CKestoBoardWorkPS::EVENT_TOOL_SIZE:
    return DATA_PEN_MODE + second;
  case CKestoBoardWorkPS::EVENT_TIMED_PRESS:
    return DATA_8 + second;
  default:
    return DATA_NONE;
  }
}

bool CKestoBoardWorkPSD::ParseData() {
  m_dY = Axis12(m_pData[3], m_pData[4]);
  m_dX = Axis12(m_pData[5], m_pData[6]);
  return true;
}

// --- The loop ----------------------------------------------------------------

wxThread::ExitCode CKestoBoardWorkPSD::Entry() {
  if (!m_pDev || !m_pData) {
    CConsoleLog::Line("**KestoLog**PSD::Entry()>> no device: nothing to read "
                      "until the thread is stopped");
    WaitForStopRequest();
    return 0;
  }
  const bool pen = m_pDev->m_bPen;
  // Once per process, from the first device's read time-out.
  static const int limit = LostBoardLimit(m_pDev->GetReadTimeout());
  const int timeout = m_pDev->GetReadTimeout();
  CAppServices &app = CAppServices::Get();

  bool present = true;
  int failures = 0;
  while (!TestDestroy() && m_iOrientMode != MODE_STOP) {
    std::memset(m_pData, 0, m_iDataLen);
    const auto readStart = std::chrono::steady_clock::now();
    const int r = ReadData(m_pData, m_iDataLen);
    if (r != m_iDataLen) {
      // A time-out goes straight to the next read; a read that failed at
      // once waits 1 ms while the board is there and the read time-out once
      // it is reported lost (a node that has gone fails at once).
      PauseAfterFailedRead(readStart, present ? 1 : timeout);
      ++failures;
      if (failures > limit)
        WakeDevice();
      if (failures == 3 * limit) {
        app.SendConnectToSoft(false);
        present = false;
        CAppServices::Get().SetSoftStarted(false);
      }
      continue;
    }

    std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
    if (!present) {
      app.SendConnectToSoft(true);
      present = true;
    }
    failures = 0;
    if (!CheckData() || !ParseData() || DropUntilLift(ReportTouching()))
      continue;
    const int type = GetDataType();
    m_iDataType = type;
    if (m_iOrientMode != MODE_NORMAL)
      OnOrient();
    else if (type == DATA_NONE && pen)
      HandleKeyCode();
    else if (type == DATA_PEN_MODE || type == DATA_7)
      ClassifyTool(m_pData[4] * 256 + m_pData[5]);
    else if (!SideKeyCheck(type)) {
      if (m_bDualSplit)
        OnDualSplit();
      else
        OnTouch();
    }
  }
  return 0;
}

bool CKestoBoardWorkPSD::SideKeyCheck(int type) {
  if (m_iOrientMode != MODE_NORMAL)
    return false;
  if (type != DATA_PRESS_T && type != DATA_PRESS_S && type != DATA_8 &&
      type != DATA_9)
    return false;
  return OnSideKey(BoardX(), BoardY(), 0);
}

bool CKestoBoardWorkPSD::OnSideKey(int x, int y, int /*user*/) {
  // In split mode each pen has its own strip.
  return PressSideKey(x, y, false);
}

// --- One pointer for both pens -----------------------------------------------

void CKestoBoardWorkPSD::OnTouch() {
  switch (m_iDataType) {
  case DATA_8:
  case DATA_9:
    m_bTimedRelease = true;
    m_lastTimedPress = std::chrono::steady_clock::now();
    ActPointer(ConvertPoint(), PointerAction::Drag);
    // Each timed press (re)starts the release timer.
    CAppServices::Get().PostAppEvent(APP_EVENT_RELEASE_TIMER);
    break;
  case DATA_RELEASE_T:
  case DATA_RELEASE_S:
    if (m_bTimedRelease)
      break; // the timer releases this press
    ActPointer(ConvertPoint(), PointerAction::Release);
    m_bKeyDownT = 0;
    break;
  case DATA_PRESS_T:
  case DATA_PRESS_S:
    // A plain press takes over: a timer still running finds nothing to
    // release.
    m_bTimedRelease = false;
    ActPointer(ConvertPoint(), PointerAction::Drag);
    break;
  default:
    break;
  }
}

void CKestoBoardWorkPSD::OnReleaseT() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  ActPointer(ConvertPoint(), PointerAction::Release);
  m_bKeyDownT = 0;
  ActPointer(ConvertPoint(), PointerAction::Move);
}

void CKestoBoardWorkPSD::OnAppTimer(int which) {
  if (which != APP_TIMER_RELEASE) {
    CKestoBoardWorkBase::OnAppTimer(which);
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (!m_bTimedRelease)
    return; // stopped: a plain press came after the timed one
  if (std::chrono::steady_clock::now() - m_lastTimedPress <
      std::chrono::milliseconds(kReleaseAfterMs)) {
    // A timed press came after this timer was started and the restart is
    // still on its way: that timer releases.
    CAppServices::Get().PostAppEvent(APP_EVENT_RELEASE_TIMER);
    return;
  }
  OnReleaseT();
}

// --- Split mode --------------------------------------------------------------

void CKestoBoardWorkPSD::OnDualSplit() {
  switch (m_iDataType) {
  case DATA_PRESS_T:
  case DATA_8:
    ActPointer(ConvertPoint(), PointerAction::Drag);
    break;
  case DATA_PRESS_S:
  case DATA_9:
    PressSecondUser(ConvertPoint());
    break;
  case DATA_RELEASE_T:
    m_bKeyDownT = 0;
    ActPointer(ConvertPoint(), PointerAction::Release);
    break;
  case DATA_RELEASE_S:
    ReleaseSecondUser(ConvertPoint());
    break;
  default:
    break;
  }
}

// --- Orientation -------------------------------------------------------------

void CKestoBoardWorkPSD::OnOrient() {
  switch (m_iDataType) {
  case DATA_PRESS_T:
  case DATA_PRESS_S:
  case DATA_8:
  case DATA_9:
    OrientSample();
    break;
  case DATA_RELEASE_T:
  case DATA_RELEASE_S:
    if (m_pOrient)
      m_pOrient->ClearPara();
    break;
  default:
    break;
  }
}

// --- Commands ----------------------------------------------------------------

bool CKestoBoardWorkPSD::OnCommand(int type, int value) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  bool result = false;
  if (DualCommand(type, value, result))
    return result;
  return CKestoBoardWorkBase::OnCommand(type, value);
}
