/*
 * Decodes a two-pen board's 8-byte reports and routes them to the pointer, side-key, tray and
 * two-user handling of CKestoBoardWorkSingle. GetDataType picks the event from byte 2 and the pen
 * from the head byte. ParseData fills m_dX and m_dY, and the On handlers act on them. The first
 * pen drives the pointer. The second pen goes to PressSecondUser in dual mode and otherwise
 * behaves like the first. A protected constructor lets CKestoBoardWorkET share all of this with
 * its own record.
 */
#include "boards/CKestoBoardWorkETPD.h"

#include "app/CAppServices.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"

#include <iterator>

namespace {

// Heads of the two pens.
constexpr unsigned char kFirstPen = 0xEE;
constexpr unsigned char kSecondPen = 0xAA;

// The keys of the board frame: a front and a back row.
const BoardKeyCode kKeyCodes[] = {
    {0xFA, "anew"},   {0xDA, "anew"},   {0xFB, "save"},  {0xDB, "save"},
    {0xFC, "prev"},   {0xDC, "prev"},   {0xFD, "next"},  {0xDD, "next"},
    {0xFE, "mous"},   {0xDE, "mous"},   {0xFF, "bpen"},  {0xDF, "bpen"},
    {0xF2, "rpen"},   {0xD2, "rpen"},   {0xF3, "lpen"},  {0xD3, "lpen"},
    {0xF4, "gpen"},   {0xD4, "gpen"},   {0xF5, "eare"},  {0xD5, "eare"},
    {0xF6, "cust"},   {0xD6, "cust"},   {0xF7, "cusp"},  {0xD7, "cusp"},
    {0xF8, "orient"}, {0xD8, "orient"}, {0xF9, "board"}, {0xD9, "board"},
};

// Bit n set means command type n belongs to the two-user mode, so these enumerators must stay
// below the bit width of unsigned.
constexpr unsigned kDualCommands =
    (1u << START_DUAL) | (1u << START_DUAL_SPLIT) | (1u << SHUTDOWN_DUAL);

// The two boards differ here only in what a pen-up report does.
constexpr SinglePointSettings Settings(bool moveAfterRelease) {
  // Positional aggregate: the order must match the fields of SinglePointSettings. Both press kinds
  // are listed so the record serves either board.
  return {
      "KestoBoardWorkETPD",
      kKeyCodes,
      std::size(kKeyCodes),
      2,
      {0x51, 0x81}, // pen down or moving, either board
      2,
      false, // smoothPointer
      false, // trayKeysMovePointer
      moveAfterRelease,
      false, // eraserWaitsForSoftware
      false, // toolOnlyInNormalMode
      kDualCommands,
      false, // splitBoardCommands
  };
}

const SinglePointSettings kEtpdSettings = Settings(false);
const SinglePointSettings kEtSettings = Settings(true);

// One axis: 14 bits, counted down from 16384.
double Axis(unsigned char high, unsigned char low) {
  // Each byte loses bit 7, giving 7 bits apiece. For example, high 0x01 and low 0x02 give 16384 -
  // 128 - 2 = 16254, and the result always lies between 1 and 16384.
  return 16384 - (high & 0x7F) * 128 - (low & 0x7F);
}

} // namespace

CKestoBoardWorkETPD::CKestoBoardWorkETPD()
    : CKestoBoardWorkETPD(kEtpdSettings) {}

CKestoBoardWorkETPD::CKestoBoardWorkETPD(const SinglePointSettings &settings)
    : CKestoBoardWorkSingle(settings), m_iScreenW(0), m_iScreenH(0) {}

const SinglePointSettings &CKestoBoardWorkETPD::EtSettings() {
  return kEtSettings;
}

CKestoBoardWorkETPD::~CKestoBoardWorkETPD() {
  // Every board of this kind closes the shared two-user socket when destroyed, whether or not dual
  // mode was used.
  CAppServices::Get().CloseDualSocket();
}

bool CKestoBoardWorkETPD::AttachDevice(CDeviceBase *device) {
  // The handler lock is recursive because LoadPanelSet locks it again on the same thread.
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (!CKestoBoardWorkBase::AttachDevice(device))
    return false;
  if (m_pMouse)
    m_pMouse->GetScreenSize(m_iScreenW, m_iScreenH);
  return LoadPanelSet();
}

bool CKestoBoardWorkETPD::LoadPanelSet() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return LoadTraySet();
}

// --- Reports -----------------------------------------------------------------

int CKestoBoardWorkETPD::GetDataType() {
  const unsigned char head = m_pData[0];
  switch (m_pData[2]) {
  case KIND_PRESS:
    // A head byte other than the two pens yields DATA_NONE, so the report is dropped. The key
    // kinds below skip this test, and FirstPen filters them later.
    return head == kFirstPen    ? DATA_PRESS_T
           : head == kSecondPen ? DATA_PRESS_S
                                : DATA_NONE;
  case KIND_RELEASE:
    return head == kFirstPen    ? DATA_RELEASE_T
           : head == kSecondPen ? DATA_RELEASE_S
                                : DATA_NONE;
  case KIND_FRONT:
    return DATA_FRONT_KEY;
  case KIND_BACK:
    return DATA_BACK_KEY;
  default:
    return DATA_NONE;
  }
}

bool CKestoBoardWorkETPD::ParseData() {
  m_dX = Axis(m_pData[3], m_pData[4]);
  m_dY = Axis(m_pData[5], m_pData[6]);
  return true;
}

// --- Pens --------------------------------------------------------------------

void CKestoBoardWorkETPD::OnPressT() {
  // Presses do nothing outside normal mode, and a touch on a side key is used up by the key.
  if (PressOutsideNormalMode() || OnSideKey(BoardX(), BoardY(), 1))
    return;
  const int64_t point = ConvertPoint();
  const int x = ScreenPointX(point), y = ScreenPointY(point);
  // A point on or beyond the screen's edge does nothing.
  if (x > 0 && x < m_iScreenW && y > 0 && y < m_iScreenH)
    ActPointer(point, PointerAction::Drag);
}

void CKestoBoardWorkETPD::OnReleaseT() {
  ReleaseFirstUser();
  // Only the record with moveAfterRelease set, and only in normal mode, moves the pointer to the
  // pen-up position.
  if (m_settings.moveAfterRelease && m_iOrientMode == MODE_NORMAL)
    ActPointer(ConvertPoint(), PointerAction::Move);
}

void CKestoBoardWorkETPD::OnPressS() {
  // Outside dual mode the second pen is treated exactly like the first.
  if (!DualMode()) {
    OnPressT();
    return;
  }
  const int64_t point = ConvertPoint();
  if (!OnSideKey(BoardX(), BoardY(), 2))
    PressSecondUser(point);
}

void CKestoBoardWorkETPD::OnReleaseS() {
  if (!DualMode()) {
    OnReleaseT();
    return;
  }
  ReleaseSecondUser(ConvertPoint());
}

bool CKestoBoardWorkETPD::OnSideKey(int x, int y, int user) {
  if (!m_pSidekey)
    return false;
  const int key = m_pSidekey->FindKey(x, y);
  if (key < 0)
    return false;
  // In full dual mode keys from kKeysPerStrip on form the second pen's strip. Each pen presses
  // only its own strip, but any key touched is consumed.
  if (m_bDualFull) {
    // Each pen has its own strip.
    if (key >= CSidekeyProcess::kKeysPerStrip) {
      if (user == 2)
        PressKeyOnce(key, 2);
      return true;
    }
    if (user != 1)
      return true;
  }
  // Outside full dual mode every key press counts for user 1, whichever pen touched it.
  PressKeyOnce(key, 1);
  return true;
}

// --- Pen tray ----------------------------------------------------------------

bool CKestoBoardWorkETPD::FirstPen() const {
  return m_pData[0] == kFirstPen;
}

void CKestoBoardWorkETPD::OnFrontKey() {
  // Tray key reports from the second pen are ignored.
  if (FirstPen())
    TrayFrontKey();
}

void CKestoBoardWorkETPD::OnBackKey() {
  if (FirstPen())
    TrayBackKey();
}

// --- Commands ----------------------------------------------------------------

bool CKestoBoardWorkETPD::OnCommand(int type, int value) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  // PEN_SET reports success even when reloading the panel set fails.
  if (type == PEN_SET) {
    LoadPanelSet();
    return true;
  }
  bool result = false;
  // DualCommand returns whether it handled the type and puts its answer in result; other types
  // fall to the base.
  if (DualCommand(type, value, result))
    return result;
  return CKestoBoardWorkBase::OnCommand(type, value);
}
