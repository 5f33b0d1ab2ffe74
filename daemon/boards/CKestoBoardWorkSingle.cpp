/*
 * Shared behaviour of the single-point pen boards, built from the SinglePointSettings record each
 * board passes in. The record fills the key-code map, the pointer motion and the served two-user
 * commands. ConvertPoint caches the screen point in m_lScreenPt, which release and the tray keys
 * reuse. OrientSample feeds orientation points and finishes the orientation with the handler lock
 * released. ClassifyTool turns tool sizes into tool messages using the thresholds that LoadToolSet
 * reads on attach, and LoadTraySet picks the tray-key commands. The helpers expect the loop to
 * hold m_handlerLock exactly once, since HandlerLockRelease unlocks it only once.
 */
#include "boards/CKestoBoardWorkSingle.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "touch/CConversionBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

// Indexed by the FRONT and BACK values of config.xml; the 11 entries match kTrayCommandCount, and
// several indices share "pend".
const char *const kTrayCommands[CKestoBoardWorkSingle::kTrayCommandCount] = {
    "anew", "save", "prev", "next", "moue", "pend",
    "earh", "pend", "pend", "pend", "pend"};

// If the multibyte conversion fails, its data is null, and the result is an empty string so that
// Printf still gets a valid pointer.
std::string Local(const wxString &text) {
  const wxScopedCharBuffer bytes = text.mb_str();
  return bytes.data() ? std::string(bytes.data()) : std::string();
}

} // namespace

// Atomic, so that SetBardWait from any thread is seen by SendBard on the work thread.
std::atomic<int> CKestoBoardWorkSingle::s_iBardWaitMs{kBardWaitMs};

// Byte 7 repeats the head because it is the exclusive-or of bytes 0 to 6: 0xDE ^ 0 ^ ... ^ 0 =
// 0xDE.
const unsigned char CKestoBoardWorkSingle::kEnterSplit[8] = {0xDE, 0, 0, 0,
                                                             0,    0, 0, 0xDE};
const unsigned char CKestoBoardWorkSingle::kLeaveSplit[8] = {0xDF, 0, 0, 0,
                                                             0,    0, 0, 0xDF};

CKestoBoardWorkSingle::CKestoBoardWorkSingle(
    const SinglePointSettings &settings)
    : m_settings(settings) {
  m_iMid = 0;
  m_uDualCommands = settings.dualCommands;
  m_strWorkType = settings.workType;
  m_eMotion =
      settings.smoothPointer ? PointerMotion::Smoothed : PointerMotion::Plain;
  // The end of an orientation: 1 s, the pointer on the last target, then
  // the wait for the pen to lift instead of a fixed pause.
  m_iOrientShowMs = kOrientShowMs;
  m_iOrientSettleMs = 0;
  m_keyCodes.clear();
  // A code listed twice keeps the later name.
  for (std::size_t i = 0; i < settings.keyCodeCount; ++i)
    m_keyCodes[settings.keyCodes[i].code] = settings.keyCodes[i].name;
}

CKestoBoardWorkSingle::~CKestoBoardWorkSingle() = default;

bool CKestoBoardWorkSingle::AttachDevice(CDeviceBase *device) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (!CKestoBoardWorkBase::AttachDevice(device))
    return false;
  // Only boards that set m_bToolCommands in their constructor load the tool thresholds here; if
  // the base attach fails, nothing is loaded.
  return !m_bToolCommands || LoadDriverSet();
}

bool CKestoBoardWorkSingle::LoadDriverSet() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return LoadToolSet();
}

const char *CKestoBoardWorkSingle::TrayCommand(int index) {
  // Index 11, one past the table, gives null.
  if (index < 0 || index >= kTrayCommandCount)
    return nullptr;
  return kTrayCommands[index];
}

unsigned char CKestoBoardWorkSingle::XorOf(const unsigned char *bytes,
                                           int count) {
  unsigned char x = 0;
  for (int i = 0; i < count; ++i)
    x ^= bytes[i];
  return x;
}

wxString CKestoBoardWorkSingle::GetFrontCommand() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return m_strFront;
}

wxString CKestoBoardWorkSingle::GetBackCommand() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return m_strBack;
}

void CKestoBoardWorkSingle::GetToolLimits(int &eraser, int &mouse,
                                          int &gesture) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  eraser = m_tools.Value1();
  mouse = m_tools.Value2();
  gesture = m_tools.Gesture();
}

// --- Pointer -----------------------------------------------------------------

int64_t CKestoBoardWorkSingle::ConvertPoint() {
  // Without a conversion the previous screen point is returned unchanged.
  if (m_pConversion)
    m_lScreenPt = m_pConversion->Convert(m_dX, m_dY);
  return m_lScreenPt;
}

void CKestoBoardWorkSingle::ReleaseFirstUser() {
  if (m_pOrient)
    m_pOrient->ClearPara();
  // Clearing the key-down flag lets the tray keys fire on the next press. The release goes to the
  // last converted point, without converting again.
  m_bKeyDownT = 0;
  ActPointer(m_lScreenPt, PointerAction::Release);
}

// --- Orientation -------------------------------------------------------------

bool CKestoBoardWorkSingle::ReportPressed() const {
  // A pressByte outside the report, or no buffer, reads as not pressed.
  if (!m_pData || m_settings.pressByte < 0 ||
      m_settings.pressByte >= m_iDataLen)
    return false;
  const unsigned char value = m_pData[m_settings.pressByte];
  // At most two codes are compared, whatever pressCodeCount says.
  for (int i = 0; i < m_settings.pressCodeCount && i < 2; ++i)
    if (value == m_settings.pressCodes[i])
      return true;
  return false;
}

void CKestoBoardWorkSingle::OrientSample() {
  const int mode = m_iOrientMode;
  if ((mode != MODE_ORIENT && mode != MODE_SIDEKEY) || !m_pOrient)
    return;
  // AddPoint is true only once the last point has been taken.
  if (!m_pOrient->AddPoint(BoardX(), BoardY()))
    return;
  CConsoleLog::Line("....return true");
  OrientationTaken(mode);
  // The end runs here, in the handler; its pauses leave commands and
  // timers free to run.
  HandlerLockRelease unlocked(m_handlerLock);
  FinishOrientation();
}

bool CKestoBoardWorkSingle::PressOutsideNormalMode() {
  const int mode = m_iOrientMode;
  if (mode == MODE_ORIENT || mode == MODE_SIDEKEY) {
    OrientSample();
    return true;
  }
  // In any other non-normal mode the press is swallowed.
  return mode != MODE_NORMAL;
}

void CKestoBoardWorkSingle::ShowOrientationTarget() {
  ActPointer(ConvertPoint(), PointerAction::Move);
}

bool CKestoBoardWorkSingle::WaitForOrientationLift() {
  // The pen still held on the last target is not a touch: its reports are
  // dropped until it lifts (or a read fails, which leaves no press code in
  // the zeroed buffer), or until the board's limit.
  const int limitMs = m_iOrientLiftLimitMs;
  // The deadline is fixed once; a limit of 0 means the wait never times out.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!StopRequested() && !TestDestroy()) {
    if (limitMs > 0 && std::chrono::steady_clock::now() >= deadline) {
      CConsoleLog::Line("orientation: the pen did not lift in time");
      return false;
    }
    // A failed read leaves the zeroed buffer, which reads as not pressed unless 0 is one of the
    // press codes.
    std::memset(m_pData, 0, m_iDataLen);
    ReadData(m_pData, m_iDataLen);
    if (!ReportPressed())
      return true;
  }
  return false;
}

bool CKestoBoardWorkSingle::ReportTouching() const {
  return ReportPressed();
}

// --- Settings ----------------------------------------------------------------

bool CKestoBoardWorkSingle::LoadTraySet(int withoutElement,
                                        int withoutAttribute) {
  const char *section = m_settings.workType;
  // Without the file or the element FRONT and BACK read as 0.
  int isDefault = withoutElement, front = 0, back = 0;
  {
    const SettingsFile file;
    if (file.Has(section, Settings::kTraySetElement)) {
      isDefault =
          file.Read(section, Settings::kTrayIsDefault, withoutAttribute);
      front = file.Read(section, Settings::kTrayFront);
      back = file.Read(section, Settings::kTrayBack);
    }
  }

  // A value other than 0 or 1, such as -1 for a missing attribute, keeps the current commands.
  if (isDefault == 1) {
    m_strFront = "elfc";
    m_strBack = "elbc";
  } else if (isDefault == 0) {
    // Indices from the file are looked up; one outside the table leaves
    // both commands as they were.
    const char *frontCmd = TrayCommand(front);
    const char *backCmd = TrayCommand(back);
    // Both indices must be valid: front 3 with back 11 changes neither command.
    if (frontCmd && backCmd) {
      m_strFront = frontCmd;
      m_strBack = backCmd;
    }
  }
  CConsoleLog::Printf("front:%s back:%s\n", Local(m_strFront).c_str(),
                      Local(m_strBack).c_str());
  // The side-key process gets the commands even when they did not change.
  if (m_pSidekey) {
    m_pSidekey->SetFrontCmd(m_strFront);
    m_pSidekey->SetBackCmd(m_strBack);
  }
  return true;
}

bool CKestoBoardWorkSingle::LoadToolSet() {
  m_tools.Load(m_settings.workType);
  CConsoleLog::Printf("**Mavrent**m_iEara>>%d m_iMouse>>%d m_bGesture>>%d\n",
                      m_tools.Value1(), m_tools.Value2(), m_tools.Gesture());
  return true;
}

// --- Messages to the software ------------------------------------------------

void CKestoBoardWorkSingle::ClassifyTool(int size) {
  if (m_settings.toolOnlyInNormalMode && m_iOrientMode != MODE_NORMAL)
    return;
  if (m_tools.SizeReport()) {
    CToolChoice::AdviseSize(size);
    return;
  }
  // With gesture 0, and not in size-report mode, no tool message is sent.
  if (m_tools.Gesture() == 0)
    return;
  // The pen is the largest size here: above both thresholds.
  const int eraser = m_tools.Value1(), mouse = m_tools.Value2();
  // With eraser 100 and mouse 200, a size of 250 is the pen, 150 the mouse, and 100 or less the
  // eraser.
  if (size > eraser) {
    CToolChoice::Tell(size > mouse ? CToolChoice::TOOL_PEN
                                   : CToolChoice::TOOL_MOUSE,
                      false, false);
    return;
  }
  if (!m_settings.eraserWaitsForSoftware) {
    CToolChoice::Tell(CToolChoice::TOOL_ERASER, false, false);
    return;
  }
  // "earh" goes out first; if the software has not started, it is asked to start, and the lock is
  // released for the wait so that commands and timers can run.
  CToolChoice::SendTool("earh");
  if (!CAppServices::Get().IsSoftStarted()) {
    CAppServices::Get().PostAppEvent(APP_EVENT_START_SOFTWARE);
    HandlerLockRelease unlocked(m_handlerLock);
    SleepUnlessStopped(kEraserStartMs);
  }
}

bool CKestoBoardWorkSingle::SendBard() {
  // Returning false without waiting makes TrayFrontKey click where the pen is.
  if (!CAppServices::Get().IsSoftStarted())
    return false;
  CAppServices::Get().SendToSoftware("bard", 4);
  SleepUnlessStopped(s_iBardWaitMs);
  return true;
}

// --- Pen tray ----------------------------------------------------------------

void CKestoBoardWorkSingle::TrayFrontKey() {
  // Once per press: ReleaseFirstUser clears the flag again.
  if (m_bKeyDownT)
    return;
  // The flag is cleared first, so only an answer during this key's bard wait keeps the click away.
  CAppServices::Get().SetInBoardFrame(false);
  ConvertPoint();
  if (m_settings.trayKeysMovePointer) {
    ActPointer(m_lScreenPt, PointerAction::Move);
    CToolChoice::SendTool(Local(m_strFront).c_str());
  } else if (m_pSidekey) {
    m_pSidekey->HandleKey("front");
  }
  // Inside its board frame the software takes the key itself ("InBoardFrm"
  // during the wait); elsewhere the key clicks where the pen is.
  if (!SendBard() || !CAppServices::Get().IsInBoardFrame())
    ActPointer(m_lScreenPt, PointerAction::Click);
  m_bKeyDownT = 1;
}

void CKestoBoardWorkSingle::TrayBackKey() {
  if (m_bKeyDownT)
    return;
  CAppServices::Get().SetInBoardFrame(false);
  if (m_settings.trayKeysMovePointer)
    ActPointer(ConvertPoint(), PointerAction::Move);
  SendBard();
  if (m_pSidekey)
    m_pSidekey->HandleKey("back");
  m_bKeyDownT = 1;
}

// --- Two users ---------------------------------------------------------------

void CKestoBoardWorkSingle::OnDualStarting(int type) {
  // START_DUAL only logs; any other start writes kEnterSplit, but only for boards that take split
  // commands.
  if (type == START_DUAL)
    CConsoleLog::Line("type == START_DUAL");
  else if (m_settings.splitBoardCommands)
    WriteData(kEnterSplit, sizeof kEnterSplit);
}

void CKestoBoardWorkSingle::OnDualEnded() {
  if (m_settings.splitBoardCommands)
    WriteData(kLeaveSplit, sizeof kLeaveSplit);
}
