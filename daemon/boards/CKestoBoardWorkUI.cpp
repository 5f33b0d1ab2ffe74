#include "boards/CKestoBoardWorkUI.h"

#include "app/Settings.h"
#include "device/CDeviceBase.h"
#include "touch/CConversionBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"

#include <chrono>
#include <cmath>

namespace {

const char kWorkType[] = "KestoBoardWorkUI";
constexpr unsigned char kReportKind = 3;
constexpr unsigned char kBadByte5 = 0xA0;
constexpr int kShift = 0x4000;
// Slightly below a quarter of pi: the board's own turn.
constexpr double kTurn = 0.7853975;

const SinglePointSettings kSettings = {
    kWorkType, nullptr,
    0, // no key codes
    6,         {CKestoBoardWorkUI::EVENT_PRESS, 0},
    1,
    false, // smoothPointer
    true,  // trayKeysMovePointer
    false, // moveAfterRelease
    false, // eraserWaitsForSoftware
    false, // toolOnlyInNormalMode
    0,     // no two-user mode
    false, // splitBoardCommands
};

int Little16(const unsigned char *bytes) {
  return bytes[0] | bytes[1] << 8;
}

} // namespace

std::atomic<double> CKestoBoardWorkUI::s_dPreviousY{0};

CKestoBoardWorkUI::CKestoBoardWorkUI()
    : CKestoBoardWorkSingle(kSettings), m_dRawX(0), m_dRawY(0),
      m_bSpeedFirst(false), m_iFailedReads(0) {}

void CKestoBoardWorkUI::ResetPreviousY(double y) {
  s_dPreviousY = y;
}

bool CKestoBoardWorkUI::AttachDevice(CDeviceBase *device) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  m_bSpeedFirst = SettingsFile().Read(kWorkType, Settings::kSpeedFirst) != 0;
  if (!CKestoBoardWorkBase::AttachDevice(device))
    return false;
  return LoadPanelSet();
}

bool CKestoBoardWorkUI::LoadPanelSet() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return LoadTraySet();
}

// --- Reports -----------------------------------------------------------------

int CKestoBoardWorkUI::ReadData(unsigned char *buffer, int length) {
  if (!m_pDev)
    return -1;
  const auto readStart = std::chrono::steady_clock::now();
  const int r = m_pDev->ReadRaw(buffer, length);
  if (r == length) {
    m_iFailedReads = 0;
    return r;
  }
  // The loop retries this board's failed reads at once: the pause is here.
  // A read that waited for its time-out needs none; one that failed at once
  // waits 1 ms, and the read time-out once the failures look like a board
  // that has gone (its node fails at once).
  ++m_iFailedReads;
  PauseAfterFailedRead(readStart, m_iFailedReads > kFailuresBeforeSlowRetry
                                      ? m_pDev->GetReadTimeout()
                                      : 1);
  return r;
}

bool CKestoBoardWorkUI::CheckData() {
  return m_pData && m_iDataLen >= 8 && m_pData[0] == kReportKind &&
         m_pData[5] != kBadByte5;
}

int CKestoBoardWorkUI::GetDataType() {
  switch (m_pData[6]) {
  case EVENT_PRESS:
    return DATA_PRESS_T;
  case EVENT_RELEASE:
    return DATA_RELEASE_T;
  case EVENT_FRONT:
    return DATA_FRONT_KEY;
  case EVENT_BACK:
    return DATA_BACK_KEY;
  default:
    return DATA_NONE;
  }
}

void CKestoBoardWorkUI::Turn(double x, double y, double &outX, double &outY) {
  if (x == 0 && y == 0) {
    outX = outY = 0;
    return;
  }
  const double r = std::sqrt(x * x + y * y);
  // atan2 gives the quarter turn of x = 0 with the sign of y, and the same
  // angle as atan(y / x) for x > 0; the board's X is never negative.
  const double a = kTurn - std::atan2(y, x);
  outX = std::sin(a) * r;
  outY = std::cos(a) * r;
}

bool CKestoBoardWorkUI::ParseData() {
  const double x = Little16(m_pData + 1);
  const double y = Little16(m_pData + 3) - kShift;
  m_dRawX = x;
  m_dRawY = y;
  const double previous = s_dPreviousY.exchange(y);

  const bool accepted = [&] {
    if (m_bSpeedFirst && x < 2200)
      return true;
    const int quality = m_pData[7];
    const double jump = std::fabs(previous - y);
    return x < 2048 || (quality >= 32 && jump < 512) ||
           (quality >= 80 && jump < 1000);
  }();
  if (!accepted)
    return false;
  Turn(x, y, m_dX, m_dY);
  return true;
}

// --- Pen ---------------------------------------------------------------------

void CKestoBoardWorkUI::OnPressT() {
  ConvertPoint();
  if (PressOutsideNormalMode())
    return;
  // Smoothing weights by the distance from the board's middle row.
  const float rc1 = static_cast<float>(0.4 - std::fabs(m_dRawY) * 0.3 / 9500);
  if (m_pMouse)
    m_pMouse->SetWeights(rc1, 1 - rc1);
  if (!OnSideKey(BoardX(), BoardY(), 1))
    ActPointer(m_lScreenPt, PointerAction::Drag);
}

void CKestoBoardWorkUI::OnReleaseT() {
  ReleaseFirstUser();
}

void CKestoBoardWorkUI::OnFrontKey() {
  TrayFrontKey();
}

void CKestoBoardWorkUI::OnBackKey() {
  TrayBackKey();
}

bool CKestoBoardWorkUI::OnCommand(int type, int value) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  switch (type) {
  case PEN_SET:
    LoadPanelSet();
    return true;
  case SET_SPEED:
    if (value == 0 || value == 1)
      m_bSpeedFirst = value == 1;
    return true;
  default:
    return CKestoBoardWorkBase::OnCommand(type, value);
  }
}
