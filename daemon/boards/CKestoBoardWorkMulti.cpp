/*
 * Implements the shared work thread of the IR and DVT touch-board families, driven by a
 * MultiTouchSettings record that each board class builds from IrFamilySettings or
 * DvtFamilySettings and overrides. Entry reads fixed-length reports, filters them by length, and
 * hands each to ProcessReport under m_handlerLock. ProcessReport checks the report number, parses
 * 10-byte touch blocks and routes them to orientation, tray pens, side keys, a desktop touch
 * screen or the one-user and two-user paths. Frames spanning several reports are gathered into
 * m_vTouches before tracking. m_iSlotId and m_bSlotPressed map tracked identifiers to the pointer
 * (slot 0) and to dual-touch slots.
 */
#include "boards/CKestoBoardWorkMulti.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "boards/DualSplit.h"
#include "device/CDeviceBase.h"
#include "touch/CConversionBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"
#include "touch/TrackedContacts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

namespace {

using Settings::kConfigPath;

// Little-endian 16-bit value: bytes 0x34, 0x12 give 0x1234, which is 4660.
int Le16(const unsigned char *p) {
  return p[0] | p[1] << 8;
}

} // namespace

// The slot count is clamped to 0..kMaxSlots so the slot arrays are never indexed past their end.
// Pending-report and frame counts of -1 mean no multi-report frame is in progress.
CKestoBoardWorkMulti::CKestoBoardWorkMulti(const MultiTouchSettings &settings)
    : m_settings(settings), m_bKeyPen(0), m_iTouchX{0, 0}, m_iTouchY{0, 0},
      m_iTouchState{0, 0}, m_iTouchId{0, 0}, m_iTouchW{0, 0}, m_iTouchH{0, 0},
      m_iScreenW(0), m_iScreenH(0), m_iPendingReports(-1), m_iFrameCount(-1),
      m_iBlockCount(settings.blockCount),
      m_iSlotCount(std::min(std::max(settings.slotCount, 0), kMaxSlots)),
      m_iReportLength(0), m_iFramesTracked(0), m_iLastFrameSize(0) {
  m_strWorkType = settings.workType;
  m_iDataLen = kReportLength;
  m_bToolCommands = true;
  // The tool chooser gets the record's fallback values before any settings are loaded.
  CToolChoice::Rules tools;
  tools.offWhenOffTaken = false;
  tools.fallbackValue1 = settings.fallbackValue1;
  tools.fallbackValue2 = settings.fallbackValue2;
  m_tools.SetRules(tools);
  // Every slot starts free (-1) and unpressed, which TrackTouches reads as no touch sent.
  for (int j = 0; j < kMaxSlots; ++j) {
    m_iSlotId[j] = -1;
    m_bSlotPressed[j] = 0;
  }
  m_Tracker.Reset();
}

CKestoBoardWorkMulti::~CKestoBoardWorkMulti() = default;

// --- Family records
// ------------------------------------------------------------------

MultiTouchSettings CKestoBoardWorkMulti::IrFamilySettings() {
  // The record is value-initialized, so fields not set here are zero, false or null. A null log
  // string turns that log off, as each user of one tests it before printing.
  MultiTouchSettings s{};
  s.workType = "KestoBoardWorkIRQ";
  s.reportIdCount = 0;
  const unsigned char start[] = {0x06, 0x01, 0x01, 0x1F};
  std::copy(std::begin(start), std::end(start), s.start);
  s.startLength = 4;
  s.startAtAttach = false;
  s.oneUserTouching = 7;
  s.oneUser = MultiTouchSettings::ONE_MIDPOINT;
  s.pressSize = MultiTouchSettings::SIZE_AB_HALF;
  s.pressDivisor = 1;
  s.pressScale = 8;
  s.reportDivisor = 1;
  s.penTray = true;
  s.splitStep = true;
  s.blockTouching = 7;
  s.blockCount = 6;
  s.slotCount = 16;
  s.frame = MultiTouchSettings::FRAME_COUNT_SIX;
  s.countByte = 61;
  s.screenTest = MultiTouchSettings::SCREEN_INCLUSIVE;
  s.pointerAnyFree = false;
  s.sendSsup = true;
  s.classify = MultiTouchSettings::CLASSIFY_SCALED;
  s.classifyDivisor = 1;
  s.classifyScale = 8;
  s.orientReturnLog = true;
  s.keyPen = true;
  return s;
}

MultiTouchSettings CKestoBoardWorkMulti::DvtFamilySettings() {
  // Unlike the IR record, this one accepts only report number 1 and sends its start command at
  // attach.
  MultiTouchSettings s{};
  s.workType = "KestoBoardWorkDVTQ";
  s.reportIds[0] = 1;
  s.reportIdCount = 1;
  const unsigned char start[] = {0x02, 0x01, 0x01};
  std::copy(std::begin(start), std::end(start), s.start);
  s.startLength = 3;
  s.startAtAttach = true;
  s.oneUserTouching = 7;
  s.oneUser = MultiTouchSettings::ONE_MIDPOINT;
  // A second contact of status 1 adds to the press size, so it must not
  // end the press.
  s.aloneUnlessBTouching = true;
  s.pressSize = MultiTouchSettings::SIZE_AB_QUARTER;
  s.pressDivisor = 10;
  s.pressScale = 1;
  s.reportDivisor = 1;
  s.pressSideKey = true;
  s.splitStep = false;
  s.blockTouching = 7;
  s.blockCount = 4;
  s.slotCount = 4;
  s.frame = MultiTouchSettings::FRAME_ONE_REPORT;
  s.screenTest = MultiTouchSettings::SCREEN_INCLUSIVE;
  s.sendSsup = true;
  s.classify = MultiTouchSettings::CLASSIFY_SCALED;
  s.classifyDivisor = 10;
  s.classifyScale = 1;
  s.driverSetLog = "VALUE1=%d VALUE2=%d m_bGesture=%d\n";
  s.driverSetLogsSource = true;
  s.entryLogsLimit = true;
  s.dumpReports = true;
  s.orientStepLog = "ONORIENT";
  s.dualStepLog = "onfull................";
  s.oneUserStepLog = "oncommon................";
  s.orientDvtLogs = true;
  return s;
}

// --- Attach and settings
// --------------------------------------------------------

std::vector<unsigned char> CKestoBoardWorkMulti::StartCommand() const {
  // The start bytes sit at the front of a zeroed report-length buffer. startLength is capped at
  // the array's size, so a record cannot copy past it.
  std::vector<unsigned char> command(kReportLength, 0);
  const int n = std::min<int>(m_settings.startLength, sizeof m_settings.start);
  std::copy(m_settings.start, m_settings.start + n, command.begin());
  return command;
}

bool CKestoBoardWorkMulti::AttachDevice(CDeviceBase *device) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (!LoadDriverSet()) {
    // The thread owns the device from the attach on, whatever its result.
    m_pDev = device;
    return false;
  }
  // The base attach must succeed before the screen size is read. That size bounds the on-screen
  // tests of OnPressT and CollectFrame.
  if (!CKestoBoardWorkBase::AttachDevice(device))
    return false;
  if (m_pMouse)
    m_pMouse->GetScreenSize(m_iScreenW, m_iScreenH);
  // m_bKeyPen is read from the settings file under the record's work type, the same value
  // SIDEKEY_FLAG rereads.
  if (m_settings.keyPen)
    m_bKeyPen = SettingsFile().Read(m_settings.workType, Settings::kKeyPen);
  if (!m_settings.startAtAttach)
    return true;
  // The board must take the start command before it reports; one that
  // keeps refusing it is given up after a bounded number of attempts
  // instead of holding the attaching thread for ever.
  const std::vector<unsigned char> start = StartCommand();
  // Up to kStartAttempts writes are made with kStartRetryMs between them and no pause before the
  // first. Only a full-length write counts.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(kStartRetryMs));
    if (WriteData(start.data(), kReportLength) == kReportLength)
      return true;
  }
  CConsoleLog::Printf("start command refused %d times\n", kStartAttempts);
  return false;
}

bool CKestoBoardWorkMulti::LoadDriverSet() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  // The record's work type names the settings section the tool chooser reads.
  const char *section = m_settings.workType;
  m_tools.Load(section);
  if (m_settings.driverSetLogsSource) {
    CConsoleLog::Line(kConfigPath);
    CConsoleLog::Line(section);
  }
  // driverSetLog is a printf format given value 1, value 2 and the gesture value in that order.
  if (m_settings.driverSetLog)
    CConsoleLog::Printf(m_settings.driverSetLog, m_tools.Value1(),
                        m_tools.Value2(), m_tools.Gesture());
  return true;
}

void CKestoBoardWorkMulti::GetToolLimits(int &value1, int &value2,
                                         int &gesture) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  value1 = m_tools.Value1();
  value2 = m_tools.Value2();
  gesture = m_tools.Gesture();
}

// --- The device
// ---------------------------------------------------------------------

int CKestoBoardWorkMulti::ReadData(unsigned char *buffer, int length) {
  // Returns -1 with no device, which Entry counts as a failed read.
  return m_pDev ? m_pDev->ReadRaw(buffer, length) : -1;
}

int CKestoBoardWorkMulti::WriteData(const unsigned char *buffer, int length) {
  return m_pDev ? m_pDev->WriteRaw(buffer, length) : -1;
}

// Sends the start command again, whether or not it went out at attach. Entry calls this before its
// first read.
int CKestoBoardWorkMulti::WakeDevice() {
  if (!m_pDev)
    return -1;
  const std::vector<unsigned char> start = StartCommand();
  return WriteData(start.data(), kReportLength);
}

// --- Reports
// ------------------------------------------------------------------------

bool CKestoBoardWorkMulti::CheckData() {
  if (!m_pData)
    return false;
  // A record with no report numbers accepts every report; otherwise the first byte must match one
  // of at most two.
  if (m_settings.reportIdCount == 0)
    return true;
  for (int i = 0; i < m_settings.reportIdCount && i < 2; ++i)
    if (m_pData[0] == m_settings.reportIds[i])
      return true;
  return false;
}

int CKestoBoardWorkMulti::GetDataType() {
  return DATA_NONE;
}

CKestoBoardWorkMulti::TouchBlock CKestoBoardWorkMulti::Block(int i) const {
  TouchBlock block;
  // Block i begins after the report-number byte, at 1 + 10 * i, so block 2 spans bytes 21 to 30
  // with x in bytes 23 and 24. A block running past m_iDataLen, a negative index or a missing
  // buffer gives a default TouchBlock.
  const int at = 1 + kBlockLength * i;
  if (!m_pData || i < 0 || at + kBlockLength > m_iDataLen)
    return block;
  const unsigned char *p = m_pData + at;
  block.status = p[0];
  block.id = p[1];
  block.x = Le16(p + 2);
  block.y = Le16(p + 4);
  block.width = Le16(p + 6);
  block.height = Le16(p + 8);
  return block;
}

bool CKestoBoardWorkMulti::ParseData() {
  // Only the first two blocks feed the A and B touch fields; frame assembly reads the further
  // blocks itself.
  for (int b = 0; b < 2; ++b) {
    const TouchBlock block = Block(b);
    m_iTouchX[b] = block.x;
    m_iTouchY[b] = block.y;
    m_iTouchState[b] = block.status;
    m_iTouchId[b] = block.id;
    m_iTouchW[b] = block.width;
    m_iTouchH[b] = block.height;
  }
  return true;
}

// --- The loop
// -----------------------------------------------------------------------

wxThread::ExitCode CKestoBoardWorkMulti::Entry() {
  if (!m_pDev || !m_pData) {
    CConsoleLog::Line("no device: nothing to read until the thread is "
                      "stopped");
    WaitForStopRequest();
    return 0;
  }
  // The device's read timeout also sets how long the loop waits once reads keep failing.
  const int timeout = m_pDev->GetReadTimeout();
  if (m_settings.entryLogsLimit)
    CConsoleLog::Printf("ggg:%d\n", LostBoardLimit(timeout));
  if (m_settings.entryLogBefore)
    CConsoleLog::Line(m_settings.entryLogBefore);
  WakeDevice();
  if (m_settings.entryLogAfter)
    CConsoleLog::Line(m_settings.entryLogAfter);

  int failures = 0;
  while (!TestDestroy() && m_iOrientMode != MODE_STOP) {
    std::memset(m_pData, 0, m_iDataLen);
    const auto readStart = std::chrono::steady_clock::now();
    const int r = ReadData(m_pData, m_iDataLen);
    if (r <= 0) {
      // A board that is gone fails every read at once: after a few such
      // reads the loop waits as long as a read would, so it never spins. A
      // time-out ends that run; having waited already, it goes straight to
      // the next read, so an idle board's next report is never held up.
      failures = r < 0 ? failures + 1 : 0;
      PauseAfterFailedRead(readStart,
                           failures > kFastRetries ? timeout : kRetryPauseMs);
      continue;
    }
    failures = 0;
    // AcceptLength lets a board drop reports of the wrong length before any state changes.
    if (!AcceptLength(r))
      continue;
    {
      std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
      m_iReportLength = r;
      ProcessReport();
    }
    // The orientation end is taken and finished outside the lock, after the report's processing is
    // done.
    if (TakeOrientationEnd())
      FinishOrientation();
  }
  return 0;
}

void CKestoBoardWorkMulti::LogReport() {
  std::string line;
  // Three characters and the terminator fit in 4 bytes for each byte dumped.
  char hex[4];
  for (int i = 0; i < m_iDataLen; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", m_pData[i]);
    line += hex;
  }
  line += "\n\n";
  CConsoleLog::Write(line);
}

void CKestoBoardWorkMulti::ProcessReport() {
  if (m_settings.dumpReports)
    LogReport();
  // A report is dropped when its number is wrong or parsing fails, or when DropUntilLift, given
  // whether anything touches, asks for it.
  if (!CheckData() || !ParseData() || DropUntilLift(AnyTouching()))
    return;
  const int mode = m_iOrientMode;
  if (mode == MODE_ORIENT || mode == MODE_SIDEKEY) {
    // Orientation reports go to OnOrient only when OrientReport accepts them, and never reach the
    // pointer.
    if (!OrientReport(mode))
      return;
    if (m_settings.orientStepLog)
      CConsoleLog::Line(m_settings.orientStepLog);
    OnOrient();
    return;
  }
  if (mode != MODE_NORMAL)
    return;
  // Tray pens and side keys come before touches, and each consumes the report it handles.
  if (m_settings.penTray && PenTray())
    return;
  if (SideKeys())
    return;
  if (!TouchReport())
    return;
  if (m_pMouse && m_pMouse->TakesTouchFrames()) {
    // A touch screen for the desktop: every contact of each frame.
    FrameToTouchScreen();
    return;
  }
  // Full mode, and split mode in records without splitStep, track every touch. Split mode with
  // splitStep divides the screen between A and B.
  if (m_bDualFull || (m_bDualSplit && !m_settings.splitStep)) {
    OnDualFull();
    if (m_settings.dualStepLog)
      CConsoleLog::Line(m_settings.dualStepLog);
  } else if (m_bDualSplit) {
    OnDualSplit();
  } else {
    OnTouch();
    if (m_settings.oneUserStepLog)
      CConsoleLog::Line(m_settings.oneUserStepLog);
  }
}

bool CKestoBoardWorkMulti::PenTray() {
  const char *name = nullptr;
  // Block A's status 10 to 13 is a pen taken from the tray, and status 13 sends a different name
  // when m_bKeyPen is set. Any other status leaves the report to the touch paths.
  switch (m_iTouchState[0]) {
  case 10:
    name = "bpen";
    break;
  case 11:
    name = "rpen";
    break;
  case 12:
    name = "gpen";
    break;
  case 13:
    name = m_bKeyPen ? "eare" : "lpen";
    break;
  default:
    return false;
  }
  if (m_pSidekey)
    m_pSidekey->SendKey(name, true);
  return true;
}

// --- Side keys
// ----------------------------------------------------------------------

bool CKestoBoardWorkMulti::CheckSideKey() {
  return CheckSideKeyOf(0);
}

bool CKestoBoardWorkMulti::CheckSideKeyOf(int b) {
  if (!m_pSidekey)
    return false;
  // b & 1 keeps the index to 0 or 1. A report on a key is consumed whatever its status: 0 clears
  // the owner's key-down flag, 7 presses the key once, and others do nothing.
  const int key = m_pSidekey->FindKey(m_iTouchX[b & 1], m_iTouchY[b & 1]);
  if (key < 0)
    return false;
  const int user = KeyOwner(key);
  const int status = m_iTouchState[b & 1];
  if (status == 0)
    KeyDown(user) = 0;
  else if (status == 7)
    PressKeyOnce(key, user);
  return true;
}

bool CKestoBoardWorkMulti::OnSideKey(int x, int y, int /*user*/) {
  // The user argument is ignored; pressSideKeyHeld is passed on to PressSideKey.
  return PressSideKey(x, y, m_settings.pressSideKeyHeld);
}

// --- One user
// -----------------------------------------------------------------------

void CKestoBoardWorkMulti::OnTouch() {
  // Status oneUserTouching marks a contact as touching, and any case that does not press releases.
  // For example, with ONE_MIDPOINT, A at (100, 200) and B at (300, 401) both touching put the
  // pointer at (200, 300), the halves rounded down by integer division.
  const int touching = m_settings.oneUserTouching;
  const bool a = m_iTouchState[0] == touching;
  const bool b = m_iTouchState[1] == touching;
  switch (m_settings.oneUser) {
  case MultiTouchSettings::ONE_MIDPOINT:
    // A alone presses at its own point when B has status 0, or, in records with
    // aloneUnlessBTouching, when B is present but not touching.
    if (a &&
        (m_iTouchState[1] == 0 || (m_settings.aloneUnlessBTouching && !b))) {
      m_dX = m_iTouchX[0];
      m_dY = m_iTouchY[0];
      OnPressT();
      return;
    }
    if (a && b) {
      m_dX = (m_iTouchX[0] + m_iTouchX[1]) / 2;
      m_dY = (m_iTouchY[0] + m_iTouchY[1]) / 2;
      OnPressT();
      return;
    }
    break;
  case MultiTouchSettings::ONE_A:
    if (a) {
      m_dX = m_iTouchX[0];
      m_dY = m_iTouchY[0];
      OnPressT();
      return;
    }
    break;
  case MultiTouchSettings::ONE_A_ALONE:
    if (a && m_iTouchState[1] == 0) {
      m_dX = m_iTouchX[0];
      m_dY = m_iTouchY[0];
      OnPressT();
      return;
    }
    break;
  }
  OnReleaseT();
}

int64_t CKestoBoardWorkMulti::ConvertPoint() {
  // Without a conversion the last screen point is returned unchanged.
  if (m_pConversion)
    m_lScreenPt = m_pConversion->Convert(m_dX, m_dY);
  return m_lScreenPt;
}

void CKestoBoardWorkMulti::OnPressT() {
  // In records with pressSideKey, a press on a side key is taken by the key and never reaches the
  // pointer.
  if (m_settings.pressSideKey &&
      OnSideKey(static_cast<int>(m_dX), static_cast<int>(m_dY), 0))
    return;
  if (!m_pConversion)
    return;
  const int64_t point = m_pConversion->Convert(m_dX, m_dY);
  if (m_settings.pressInsideOnly) {
    const int x = ScreenPointX(point), y = ScreenPointY(point);
    // The strict test also ignores a point on the screen edge, at 0 or at the width or height.
    if (!(x > 0 && x < m_iScreenW && y > 0 && y < m_iScreenH))
      return; // off the screen: the report is ignored
  }
  m_lScreenPt = point;
  // Tools are skipped when inactive, or in records with noToolInDual while a two-user mode runs.
  const bool tools =
      m_tools.Active() && !(m_settings.noToolInDual && DualMode());
  const auto drag = [this](int64_t p) { ActPointer(p, PointerAction::Drag); };
  if (!tools) {
    drag(point);
    return;
  }
  // The first two reports of a press are held back while the tool is
  // chosen; the third tells the software and replays them.
  m_tools.PressPoint(
      point, [this] { PressTool(); }, drag);
}

void CKestoBoardWorkMulti::PressTool() {
  // The size is A's (width + height) / 2, widened by B for two records. For example, with
  // SIZE_AB_QUARTER, A at 40 by 40 and B at 20 by 20 with B status 1 give (80 + 40) / 4 = 30. A
  // pressDivisor of 10 then gives 3, sent as 3 / reportDivisor and 3 * pressScale.
  int sum = m_iTouchW[0] + m_iTouchH[0];
  int size = sum / 2;
  switch (m_settings.pressSize) {
  case MultiTouchSettings::SIZE_A:
    break;
  case MultiTouchSettings::SIZE_AB_HALF:
    if (m_iTouchState[1] == 7)
      size = (sum + m_iTouchW[1] + m_iTouchH[1]) / 2;
    break;
  case MultiTouchSettings::SIZE_AB_QUARTER:
    if (m_iTouchState[1] == 1)
      size = (sum + m_iTouchW[1] + m_iTouchH[1]) / 4;
    break;
  }
  // Divisors below 1 are treated as 1, so a zeroed record never divides by zero.
  const int divided = size / std::max(m_settings.pressDivisor, 1);
  if (m_settings.pressValueLog)
    CConsoleLog::Printf(m_settings.pressValueLog, divided);
  m_tools.ChooseForPress(divided / std::max(m_settings.reportDivisor, 1),
                         divided * m_settings.pressScale,
                         m_settings.toolNeedsSoftware, false);
}

void CKestoBoardWorkMulti::OnReleaseT() {
  if (m_settings.releaseLogs)
    CConsoleLog::Line("OnReleaseT");
  // Any partial orientation point is dropped, the key-down flag cleared, the pointer released at
  // its last screen point and the tool's press ended.
  if (m_pOrient)
    m_pOrient->ClearPara();
  m_bKeyDownT = 0;
  ActPointer(m_lScreenPt, PointerAction::Release);
  m_tools.PressEnded();
}

void CKestoBoardWorkMulti::OnPressS() {
  if (m_pConversion && m_pMouse)
    PressSecondUser(m_pConversion->Convert(m_dXS, m_dYS));
}

void CKestoBoardWorkMulti::OnReleaseS() {
  if (m_settings.releaseLogs)
    CConsoleLog::Line("OnReleaseS");
  ReleaseSecondUser();
}

// --- Two users: the split screen
// -------------------------------------------------

void CKestoBoardWorkMulti::OnDualSplit() {
  if (!m_pConversion)
    return;
  SplitInput in;
  in.mid = SplitMiddle();
  // Status 7 counts as touching and 0 as lifted; other statuses are neither. A block that is not
  // touching is given the x of the converted point (0, 0).
  in.touchingA = m_iTouchState[0] == 7;
  in.touchingB = m_iTouchState[1] == 7;
  in.liftedA = m_iTouchState[0] == 0;
  in.liftedB = m_iTouchState[1] == 0;
  in.xA = ScreenPointX(in.touchingA
                           ? m_pConversion->Convert(m_iTouchX[0], m_iTouchY[0])
                           : m_pConversion->Convert(0, 0));
  in.xB = ScreenPointX(in.touchingB
                           ? m_pConversion->Convert(m_iTouchX[1], m_iTouchY[1])
                           : m_pConversion->Convert(0, 0));
  ApplySplitDecision(DecideSplit(in), m_iTouchX[0], m_iTouchY[0], m_iTouchX[1],
                     m_iTouchY[1]);
}

// --- Two users: tracking
// ---------------------------------------------------------

void CKestoBoardWorkMulti::OnDualFull() {
  TrackTouches();
}

bool CKestoBoardWorkMulti::AssembleFrame(int &k, bool &first, bool &final) {
  // maxBlocks is how many whole blocks fit after the report-number byte.
  const int maxBlocks = (m_iDataLen - 1) / kBlockLength;
  switch (m_settings.frame) {
  case MultiTouchSettings::FRAME_ONE_REPORT:
    m_vTouches.clear();
    k = std::min(m_iBlockCount, maxBlocks);
    first = final = true;
    return true;
  case MultiTouchSettings::FRAME_COUNT_SIX: {
    // Up to 6 touches in one report; more in parts of 6 blocks, the first
    // part announcing count / 6 more reports.
    const int n = m_pData[m_settings.countByte];
    if (n < 7) {
      m_iPendingReports = -1;
      m_vTouches.clear();
      k = n;
      first = final = true;
      return true;
    }
    first = false;
    // Touches are cleared only at a frame's first report, so the blocks of later parts add to the
    // earlier ones.
    if (m_iPendingReports == -1) {
      m_iPendingReports = n / 6;
      m_vTouches.clear();
      first = true;
    }
    if (m_iPendingReports == 0) {
      m_iPendingReports = -1;
      k = n % 6;
      final = true;
    } else {
      --m_iPendingReports;
      k = 6;
      final = false;
    }
    return true;
  }
  case MultiTouchSettings::FRAME_TWO_PARTS: {
    // Up to 5 touches in one report; 6 to 10 in two, the second with a
    // count of 0. A count of 0 outside such a frame belongs to no frame:
    // taking it as one would lift every touch.
    const int a = m_pData[m_settings.countByte];
    if (a != 0) {
      m_vTouches.clear();
      // For example, with count 8 this report brings 5 blocks and keeps 8. The next report, with
      // count 0, brings 8 - 5 = 3 and ends the frame. Counts are capped at kMaxTwoPartFrame.
      const int count = std::min(a, kMaxTwoPartFrame);
      if (count < 6) {
        m_iFrameCount = -1;
        k = count;
        first = final = true;
      } else {
        m_iFrameCount = count;
        k = 5;
        first = true;
        final = false;
      }
      return true;
    }
    if (m_iFrameCount < 0)
      return false;
    k = m_iFrameCount - 5;
    m_iFrameCount = -1;
    first = false;
    final = true;
    return true;
  }
  }
  // An unknown frame kind collects nothing.
  return false;
}

bool CKestoBoardWorkMulti::CollectFrame(bool &first) {
  int k = 0;
  bool final = false;
  first = false;
  if (!AssembleFrame(k, first, final))
    return false;
  // An empty touch list means this report starts a frame, so the sizes of an older frame go too.
  if (m_vTouches.empty())
    m_vTouchSizes.clear(); // a new frame began
  k = std::min(k, (m_iDataLen - 1) / kBlockLength);
  for (int i = 0; i < k; ++i) {
    const TouchBlock block = Block(i);
    // Only blocks of status blockTouching are collected. Their raw point goes through
    // ConvertPoint, which also updates m_lScreenPt.
    if (block.status != m_settings.blockTouching)
      continue;
    m_dX = block.x;
    m_dY = block.y;
    const int64_t point = ConvertPoint();
    const int x = ScreenPointX(point), y = ScreenPointY(point);
    bool on = true;
    // SCREEN_INCLUSIVE keeps edge points, SCREEN_STRICT drops them, and any other value keeps
    // every point. At most kMaxFrameTouches are kept per frame.
    if (m_settings.screenTest == MultiTouchSettings::SCREEN_INCLUSIVE)
      on = x >= 0 && x <= m_iScreenW && y >= 0 && y <= m_iScreenH;
    else if (m_settings.screenTest == MultiTouchSettings::SCREEN_STRICT)
      on = x > 0 && x < m_iScreenW && y > 0 && y < m_iScreenH;
    if (on && static_cast<int>(m_vTouches.size()) < kMaxFrameTouches) {
      m_vTouches.emplace_back(x, y, 1);
      m_vTouchSizes.push_back(
          ContactExtent(block.x, block.y, block.width, block.height));
    }
  }
  return final; // otherwise the frame goes on in the next report
}

void CKestoBoardWorkMulti::FrameToTouchScreen() {
  if (!m_pConversion)
    return;
  // Status 0 on A clears the key-down flag even when the frame is not yet complete.
  if (m_iTouchState[0] == 0)
    m_bKeyDownT = 0;
  bool first = false;
  if (!CollectFrame(first))
    return;
  // The whole frame goes to the desktop at once, and the lists are then emptied for the next
  // frame.
  m_pMouse->TouchFrame(TrackedContacts(m_Tracker, m_vTouches, m_vTouchSizes));
  m_vTouches.clear();
  m_vTouchSizes.clear();
}

void CKestoBoardWorkMulti::TrackTouches() {
  if (!m_pConversion)
    return;
  CAppServices &app = CAppServices::Get();
  bool touching = true;
  // With A at status 0 the key flag and tool choice are reset, and no press is classified for this
  // frame.
  if (m_iTouchState[0] == 0) {
    m_bKeyDownT = 0;
    m_tools.AllLifted();
    touching = false;
  }
  bool first = false;
  if (!CollectFrame(first))
    return;

  ++m_iFramesTracked;
  m_iLastFrameSize = static_cast<int>(m_vTouches.size());
  m_Tracker.Track(m_vTouches);
  // Only a frame's first report supplies a press size, from A's width and height; later parts pass
  // 0.
  const int size = first ? (m_iTouchW[0] + m_iTouchH[0]) / 2 : 0;

  // Slots 1 .. m_iSlotCount - 1 of a touch; -1 when none holds it.
  const auto heldSlot = [this](int id) {
    for (int j = 1; j < m_iSlotCount; ++j)
      if (m_iSlotId[j] == id)
        return j;
    return -1;
  };
  // A free pointer slot goes to a touching contact not held by another slot. With pointerAnyFree
  // it can be any such contact, otherwise only the frame's first.
  if (m_iSlotId[0] == -1) {
    const std::size_t candidates =
        m_settings.pointerAnyFree ? m_vTouches.size()
                                  : std::min<std::size_t>(1, m_vTouches.size());
    for (std::size_t i = 0; i < candidates; ++i) {
      const CTouchPoint &touch = m_vTouches[i];
      // A touch already lifted is not given the pointer only to let go.
      if (touch.m_iState == 1 && heldSlot(touch.m_iId) < 0) {
        m_iSlotId[0] = touch.m_iId;
        break;
      }
    }
  }
  if (m_settings.trackLogs)
    CConsoleLog::Printf("mouseid: %d----%d\n", m_iSlotId[0],
                        m_iSlotCount > 1 ? m_iSlotId[1] : -1);
  // Classification runs on each complete frame while A touches. In records with
  // classifyWholeFramesOnly it runs only when the frame began in this report.
  if (touching && (first || !m_settings.classifyWholeFramesOnly))
    ClassifyPress(size);

  for (const CTouchPoint &touch : m_vTouches) {
    const int x = static_cast<int>(touch.SmoothX());
    const int y = static_cast<int>(touch.SmoothY());
    // The pointer's touch drags, or on lift releases and frees slot 0, sending ssup in records
    // with sendSsup. It never also takes a dual slot.
    if (touch.m_iId == m_iSlotId[0]) {
      m_lScreenPt = PackScreenPoint(x, y);
      if (touch.m_iState == 1) {
        ActPointer(m_lScreenPt, PointerAction::Drag);
      } else {
        if (m_settings.pointerLiftLog)
          CConsoleLog::Line(m_settings.pointerLiftLog);
        OnReleaseT();
        if (m_settings.sendSsup)
          CToolChoice::SendTool("ssup");
        m_iSlotId[0] = -1;
      }
      continue;
    }
    int j = heldSlot(touch.m_iId);
    if (j < 0) {
      // A lifted touch that never had a slot was never sent: nothing to
      // end. A new touch takes the first free slot; with none free it is
      // not sent at all.
      if (touch.m_iState != 1)
        continue;
      for (int s = 1; s < m_iSlotCount && j < 0; ++s)
        if (m_iSlotId[s] == -1)
          j = s;
      if (j < 0)
        continue;
    }
    // A slot's first report sends DUAL_DOWN and later ones DUAL_MOVE; the lift sends DUAL_UP and
    // frees the slot.
    int event;
    if (touch.m_iState == 1) {
      m_iSlotId[j] = touch.m_iId;
      event = m_bSlotPressed[j] ? DUAL_MOVE : DUAL_DOWN;
      m_bSlotPressed[j] = 1;
    } else {
      m_iSlotId[j] = -1;
      m_bSlotPressed[j] = 0;
      event = DUAL_UP;
    }
    app.SendDualTouch(j, event, x, y);
    if (m_settings.trackLogs)
      CConsoleLog::Printf("*******ID: %d  st: %d  x: %d  y: %d\n", j, event, x,
                          y);
  }
  // The lists are emptied after each tracked frame, so the next report starts a new one.
  m_vTouches.clear();
  m_vTouchSizes.clear();
}

void CKestoBoardWorkMulti::ClassifyPress(int size) {
  // With CLASSIFY_RATIO, size 100 passes 100, about 7 and 10. With CLASSIFY_SCALED, divisor 10 and
  // scale 1 turn size 50 into 5, 5, 5, while divisor 1 and scale 8 turn size 5 into 5, 40, 40.
  switch (m_settings.classify) {
  case MultiTouchSettings::CLASSIFY_NONE:
    return;
  case MultiTouchSettings::CLASSIFY_RATIO:
    m_tools.ClassifyNewPress(size, 0.07 * size, 0.1 * size, true);
    return;
  case MultiTouchSettings::CLASSIFY_SCALED: {
    const int divided = size / std::max(m_settings.classifyDivisor, 1);
    const int value = divided * m_settings.classifyScale;
    m_tools.ClassifyNewPress(divided, value, value, true);
    return;
  }
  }
}

// --- Orientation
// ------------------------------------------------------------------

void CKestoBoardWorkMulti::OnOrient() {
  // Only block A's point is used, and a report without a touch clears the orientation's partial
  // point.
  if (!m_pOrient)
    return;
  if (m_settings.orientDvtLogs)
    CConsoleLog::Printf("x=%d,y=%d,s=%x\n", m_iTouchX[0], m_iTouchY[0],
                        m_iTouchState[0]);
  if (!OrientTouching()) {
    if (m_settings.orientDvtLogs)
      CConsoleLog::Line("m_is[0] == 0x00...");
    m_pOrient->ClearPara();
    return;
  }
  if (m_settings.orientDvtLogs) {
    CConsoleLog::Line("orient ing...");
    CConsoleLog::Printf("x=%d,y=%d\n", m_iTouchX[0], m_iTouchY[0]);
  }
  m_dX = m_iTouchX[0];
  m_dY = m_iTouchY[0];
  const int mode = m_iOrientMode;
  // Entry picks up the taken orientation with TakeOrientationEnd after ProcessReport returns.
  if ((mode == MODE_ORIENT || mode == MODE_SIDEKEY) &&
      m_pOrient->AddPoint(m_iTouchX[0], m_iTouchY[0])) {
    if (m_settings.orientDvtLogs)
      CConsoleLog::Printf("m_state ==%d\n", mode);
    if (m_settings.orientReturnLog || m_settings.orientDvtLogs)
      CConsoleLog::Line("....return true");
    // The pauses run in FinishOrientation, outside the handler lock.
    OrientationTaken(mode);
  }
}

void CKestoBoardWorkMulti::ShowOrientationTarget() {
  // Moves the pointer to the converted m_dX, m_dY without pressing.
  ActPointer(ConvertPoint(), PointerAction::Move);
}

bool CKestoBoardWorkMulti::AnyTouching() const {
  // A touch in A or B, or one that passes the orientation test, counts, so DropUntilLift is told a
  // touch is down while any of them is.
  const int touching = m_settings.oneUserTouching;
  return OrientTouching() || m_iTouchState[0] == touching ||
         m_iTouchState[1] == touching;
}

// --- Commands
// -----------------------------------------------------------------------

bool CKestoBoardWorkMulti::OnCommand(int type, int value) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  switch (type) {
  case SIDEKEY_FLAG:
    // Only records with keyPen take SIDEKEY_FLAG; the others pass it on to the dual and base
    // handling.
    if (!m_settings.keyPen)
      break;
    CConsoleLog::Printf("before bKeyPen=%d\n", m_bKeyPen);
    if (m_pSidekey)
      m_pSidekey->LoadSoftKeyFlag();
    m_bKeyPen = SettingsFile().Read(m_settings.workType, Settings::kKeyPen);
    CConsoleLog::Printf("bKeyPen=%d\n", m_bKeyPen);
    return true;
  default:
    break;
  }
  bool result = false;
  // Dual commands are tried before the base class.
  if (DualCommand(type, value, result))
    return result;
  return CKestoBoardWorkBase::OnCommand(type, value);
}
