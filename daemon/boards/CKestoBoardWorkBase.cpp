/*
 * Implements the base work thread: its lifetime count, the attaching and detaching of the device
 * and its four companions, the base read loop, the end of an orientation, and the commands and
 * side-key handling shared by the families. Entry reads fixed-length reports and counts failed
 * reads toward waking the device and reporting the board lost. For each report that passes the
 * check, it takes m_handlerLock, decodes the report and dispatches it to the virtual handler of
 * its kind. A process-wide count under s_liveMutex lets the application wait for every object's
 * destruction. A per-object stop flag and condition variable end each pause as soon as Delete
 * asks, and OnExit holds the thread until that request.
 */
#include "boards/CKestoBoardWorkBase.h"

#include "Linux/PointerControlFactory.h"
#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "boards/BoardTypes.h"
#include "boards/DualSplit.h"
#include "device/CDeviceBase.h"
#include "touch/CConversionBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"
#include "touch/ScreenPoint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// A null buffer, from a conversion to the locale's multibyte encoding that failed, becomes an
// empty string.
std::string Local(const wxString &text) {
  const wxScopedCharBuffer bytes = text.mb_str();
  return bytes.data() ? std::string(bytes.data()) : std::string();
}

} // namespace

std::mutex CKestoBoardWorkBase::s_liveMutex;
std::condition_variable CKestoBoardWorkBase::s_allEnded;
int CKestoBoardWorkBase::s_iLive = 0;

// m_iDataLen starts at 8, the length the base CheckData needs; AttachDevice sizes m_pData from it.
CKestoBoardWorkBase::CKestoBoardWorkBase()
    : wxThread(wxTHREAD_DETACHED), m_pMouse(nullptr), m_pDev(nullptr),
      m_pConversion(nullptr), m_pOrient(nullptr), m_pSidekey(nullptr), m_dX(0),
      m_dY(0), m_lScreenPt(0), m_pData(nullptr), m_iDataLen(8), m_bKeyDownT(0),
      m_bKeyDownS(0), m_iOrientMode(MODE_NORMAL), m_bDualFull(false),
      m_bDualSplit(false), m_uOrientStarts(0), m_bStopRequested(false) {
  // The count rises under s_liveMutex, so WaitUntilAllEnded sees each object from its construction
  // on.
  std::lock_guard<std::mutex> hold(s_liveMutex);
  ++s_iLive;
}

CKestoBoardWorkBase::~CKestoBoardWorkBase() {
  DetachDevice();
  m_keyCodes.clear();
  // The last step: whoever waits for the thread's end may go on.
  std::lock_guard<std::mutex> hold(s_liveMutex);
  // The decrement comes after DetachDevice, so a waiter woken at zero never finds a device still
  // open.
  if (--s_iLive == 0)
    s_allEnded.notify_all();
}

// --- Thread end
// ---------------------------------------------------------------

bool CKestoBoardWorkBase::WaitUntilAllEnded(int timeoutMs) {
  std::unique_lock<std::mutex> lock(s_liveMutex);
  // A negative time-out means no limit.
  if (timeoutMs < 0) {
    s_allEnded.wait(lock, [] { return s_iLive == 0; });
    return true;
  }
  // wait_for with a predicate returns the predicate's value: false when the time ran out with
  // threads still alive.
  return s_allEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [] { return s_iLive == 0; });
}

int CKestoBoardWorkBase::LiveCount() {
  std::lock_guard<std::mutex> hold(s_liveMutex);
  return s_iLive;
}

void CKestoBoardWorkBase::OnDelete() {
  // Runs on the deleting thread after TestDestroy has turned true. The
  // thread cannot end before OnExit has seen the request under m_stopMutex:
  // holding it here keeps the object alive until the last touch of it
  // below.
  std::lock_guard<std::mutex> hold(m_stopMutex);
  // The flag is set under m_stopMutex, so a thread between its predicate check and its wait cannot
  // miss the notify.
  m_bStopRequested = true;
  OnStopRequested();
  m_stopWake.notify_all();
}

void CKestoBoardWorkBase::OnExit() {
  WaitForStopRequest();
}

bool CKestoBoardWorkBase::SleepUnlessStopped(int ms) {
  std::unique_lock<std::mutex> lock(m_stopMutex);
  // True when the full time passed, false as soon as a stop is requested, even one made before the
  // call.
  return !m_stopWake.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return m_bStopRequested.load(); });
}

bool CKestoBoardWorkBase::SleepUntilUnlessStopped(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_stopMutex);
  return !m_stopWake.wait_until(lock, deadline,
                                [this] { return m_bStopRequested.load(); });
}

bool CKestoBoardWorkBase::PauseAfterFailedRead(
    std::chrono::steady_clock::time_point readStart, int paceMs) {
  // Example with a pace of 1 ms: a read that failed after 0.2 ms sleeps 0.8 ms. With a pace equal
  // to the read time-out, a read that waited out that time-out finds now at or past next and
  // returns at once.
  const auto next = readStart + std::chrono::milliseconds(paceMs);
  if (std::chrono::steady_clock::now() >= next)
    return !m_bStopRequested;
  return SleepUntilUnlessStopped(next);
}

void CKestoBoardWorkBase::WaitForStopRequest() {
  std::unique_lock<std::mutex> lock(m_stopMutex);
  m_stopWake.wait(lock, [this] { return m_bStopRequested.load(); });
}

// --- Attach and detach
// ----------------------------------------------------------

CConversionBase *CKestoBoardWorkBase::BuildConversion() {
  // The caller owns the result. Without pointer control the screen is given as 0 x 0. The screen
  // size is set before Update, in the order both AttachDevice and ReloadConversion get from here.
  CConversionBase *conversion =
      CreateConversion(m_strWorkType, Settings::kCalibrationElement);
  // The targets are laid out on the screen the pointer moves on.
  int width = 0, height = 0;
  if (m_pMouse)
    m_pMouse->GetScreenSize(width, height);
  conversion->InitScreen(width, height);
  conversion->Update();
  return conversion;
}

void CKestoBoardWorkBase::WriteCurrentRun(bool attached) {
  // Records the running work type in the global section (empty once detached). On attach it also
  // sets kHadHand to 0 in that type's section.
  SettingsFile file;
  if (!file.IsOpen())
    return; // unreadable: the companions use their own defaults
  const std::string type = Local(m_strWorkType);
  file.Write(Settings::kGlobal, Settings::kCurrentRun,
             attached ? type.c_str() : "");
  if (attached)
    file.Write(type, Settings::kHadHand, 0);
  file.Save();
}

bool CKestoBoardWorkBase::AttachDevice(CDeviceBase *device) {
  // The companions are built under m_handlerLock, so no command or timer sees them half built. A
  // null device still gets every companion; Entry then finds no device and waits for the stop.
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  m_pDev = device;
  CConsoleLog::Printf("m_pDev%p\n", static_cast<void *>(device));
  CConsoleLog::Printf("---------------------m_strWorkType: %s\n",
                      Local(m_strWorkType).c_str());

  // Pointer control first: it knows the size of the screen that the
  // conversion lays its targets out on.
  m_pMouse = CreatePointerControl(m_strWorkType);
  m_pMouse->LoadLimits();
  m_pConversion = BuildConversion();
  m_pOrient = new COrientProcess(m_strWorkType);
  m_pSidekey = new CSidekeyProcess(false, m_strWorkType);
  m_pSidekey->Load();
  m_pSidekey->SetPointer(m_pMouse, &m_lScreenPt);

  WriteCurrentRun(true);

  delete[] m_pData;
  // Any earlier buffer is freed first. The new one is zero-filled and at least 1 byte long, so an
  // m_iDataLen of 0 or less still leaves a usable pointer.
  m_pData = new unsigned char[m_iDataLen > 0 ? m_iDataLen : 1]();
  return true;
}

void CKestoBoardWorkBase::DetachDevice() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  // The settings file is written only when something was attached, so destroying a thread that
  // never attached, or detaching twice, leaves it alone.
  if (m_pData || m_pMouse || m_pDev)
    WriteCurrentRun(false);

  if (m_pDev) {
    m_pDev->Close();
    delete m_pDev;
    m_pDev = nullptr;
  }
  // A press still held (unplug, exit) is let go: the X server must never
  // keep button 1 down for a thread that is gone.
  if (m_pMouse && m_pMouse->IsPressed())
    m_pMouse->MouseAction(m_lScreenPt, PointerAction::Release);
  // The side-key process stops pointing at the pointer control and the screen point before that
  // pointer control is freed.
  if (m_pSidekey)
    m_pSidekey->SetPointer(nullptr, nullptr);
  delete m_pMouse;
  m_pMouse = nullptr;
  delete m_pConversion;
  m_pConversion = nullptr;
  delete m_pOrient;
  m_pOrient = nullptr;
  delete m_pSidekey;
  m_pSidekey = nullptr;

  delete[] m_pData;
  m_pData = nullptr;
}

void CKestoBoardWorkBase::ReloadConversion() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  // The new conversion is built before the old one is freed, so holders of m_handlerLock never see
  // m_pConversion null or dangling.
  CConversionBase *fresh = BuildConversion();
  delete m_pConversion;
  m_pConversion = fresh;
}

// --- The end of an orientation
// ---------------------------------------------------------------

void CKestoBoardWorkBase::OrientationTaken(int mode) {
  m_bOrientEndDue = true;
  m_iOrientEndMode = mode;
  // Snapshot of the start count, compared in FinishOrientation to tell whether another orientation
  // began during the pauses.
  m_uOrientEndStart = m_uOrientStarts;
}

bool CKestoBoardWorkBase::TakeOrientationEnd() {
  // Read-and-clear, so each due end is finished once.
  const bool due = m_bOrientEndDue;
  m_bOrientEndDue = false;
  return due;
}

void CKestoBoardWorkBase::FinishOrientation() {
  // Cleared here too, for families that call FinishOrientation from their handler without
  // TakeOrientationEnd.
  m_bOrientEndDue = false;
  // A stop during any pause returns at once, so neither the calibration nor the mode changes.
  if (m_iOrientShowMs > 0 && !SleepUnlessStopped(m_iOrientShowMs))
    return;
  {
    std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
    ShowOrientationTarget();
  }
  if (m_iOrientSettleMs > 0 && !SleepUnlessStopped(m_iOrientSettleMs))
    return;
  const bool lifted = WaitForOrientationLift();
  if (StopRequested())
    return;
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  ApplyOrientation(m_iOrientEndMode);
  // An orientation started during the pauses goes on.
  if (m_uOrientStarts == m_uOrientEndStart)
    m_iOrientMode = MODE_NORMAL;
  m_bDropUntilLift = !lifted;
}

void CKestoBoardWorkBase::ShowOrientationTarget() {
  if (!m_pConversion || !m_pMouse)
    return;
  // The pointer moves without a button to the screen point of the last board point m_dX, m_dY.
  m_lScreenPt = m_pConversion->Convert(m_dX, m_dY);
  m_pMouse->MouseAction(m_lScreenPt, PointerAction::Move);
}

void CKestoBoardWorkBase::ApplyOrientation(int mode) {
  // Only MODE_ORIENT and MODE_SIDEKEY have an effect; any other mode does nothing.
  if (mode == MODE_ORIENT && m_pConversion)
    m_pConversion->Update();
  else if (mode == MODE_SIDEKEY && m_pSidekey)
    m_pSidekey->Load(); // also lays out the keys' sizes
}

// Example: with the flag set, touching reports are dropped. The first report with no touch clears
// the flag and is processed normally.
bool CKestoBoardWorkBase::DropUntilLift(bool touching) {
  if (!m_bDropUntilLift)
    return false;
  if (touching)
    return true;
  // The lift itself goes on as usual: it ends whatever the board thinks is
  // still pressed.
  m_bDropUntilLift = false;
  return false;
}

// --- The base loop
// ---------------------------------------------------------------

int CKestoBoardWorkBase::LostBoardLimit(int readTimeoutMs) {
  // Example: a time-out of 100 ms gives 2000/100 - 1 = 19, and 500 ms gives 3. A time-out of 0 or
  // less gives 0, and a time-out above 2000 ms gives -1.
  return readTimeoutMs > 0 ? 2000 / readTimeoutMs - 1 : 0;
}

std::pair<int, int> CKestoBoardWorkBase::ContactExtent(double x, double y,
                                                       double width,
                                                       double height) const {
  // Example: if 10000 board units map to 1920 px across and 1080 px down, perX is 0.192 and perY
  // is 0.108. A contact 200 by 300 units is then lround(38.4) = 38 by lround(32.4) = 32, returned
  // as {38, 32}. fabs keeps mirrored axes positive.
  if (!m_pConversion || width <= 0 || height <= 0)
    return {0, 0};
  constexpr double kStretch = 10000; // board units
  const int64_t from = m_pConversion->Convert(x, y);
  const int64_t to = m_pConversion->Convert(x + kStretch, y + kStretch);
  const double perX = (ScreenPointX(to) - ScreenPointX(from)) / kStretch;
  const double perY = (ScreenPointY(to) - ScreenPointY(from)) / kStretch;
  const int w = static_cast<int>(std::lround(std::fabs(width * perX)));
  const int h = static_cast<int>(std::lround(std::fabs(height * perY)));
  return {std::max(w, h), std::min(w, h)};
}

void CKestoBoardWorkBase::ReportBoard(bool present) {
  // The software hears of both loss and return. Only a loss also clears the started state and
  // lifts every touch, under m_handlerLock.
  CAppServices::Get().SendConnectToSoft(present);
  if (!present) {
    CConsoleLog::Line("TIME_LIMIT");
    CAppServices::Get().SetSoftStarted(false);
    // A board that went quiet lifts nothing: no touch may stay down on the
    // desktop's touch screen meanwhile.
    std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
    if (m_pMouse)
      m_pMouse->LiftAllTouches();
  }
}

wxThread::ExitCode CKestoBoardWorkBase::Entry() {
  if (!m_pDev || !m_pData) {
    // Nothing to read: stay until told to stop instead of failing on every
    // pass.
    CConsoleLog::Line("**KestoLog**WorkBase::Entry()>> no device: nothing to "
                      "read until the thread is stopped");
    WaitForStopRequest();
    return 0;
  }
  // Process-wide on purpose: computed once, from the first device's
  // time-out, and kept for every board attached later.
  static const int limit = LostBoardLimit(m_pDev->GetReadTimeout());
  const bool pen = m_pDev->m_bPen;
  const int timeout = m_pDev->GetReadTimeout();
  CConsoleLog::Printf("**KestoLog**WorkBase::Entry()>>%d\n", limit);

  const BoardTraits &traits = BoardTraitsOf(m_strWorkType);
  // A board that reads on its own is neither woken nor counted; one that needs a handshake gets
  // HEAD_CHECK when it comes back.
  const bool ui = traits.readsOnItsOwn;
  const bool ir = traits.handshakeWhenBack;
  if (!ui)
    WakeDevice();

  int failures = 0;
  bool present = true;
  // The loop ends on Delete or MODE_STOP. OnExit then still waits for the stop request.
  while (!TestDestroy() && m_iOrientMode != MODE_STOP) {
    // The buffer is zeroed on each pass, so a short read leaves no bytes of the previous report.
    std::memset(m_pData, 0, m_iDataLen);
    const auto readStart = std::chrono::steady_clock::now();
    const int r = ReadData(m_pData, m_iDataLen);
    // A read shorter than m_iDataLen counts as failed, like a -1.
    if (r != m_iDataLen) {
      if (ui)
        continue;
      // Every read without a report counts towards the wake and the lost
      // report, the time-outs of an idle board too. Only a read that failed
      // at once is paced: 1 ms apart while the board is there, the read
      // time-out once it is reported lost, so a board that has gone is not
      // woken a thousand times a second.
      PauseAfterFailedRead(readStart, present ? 1 : timeout);
      ++failures;
      // Example with a limit of 19: every failed read from the 20th on wakes the device. At
      // exactly 57 the board is reported lost, once, since only a full report resets the count.
      // With a limit of 0 or less, failures starts at 1 and never equals 3 * limit, so no loss is
      // reported.
      if (failures > limit)
        WakeDevice();
      if (failures == 3 * limit) {
        ReportBoard(false);
        present = false;
      }
      continue;
    }

    failures = 0;
    {
      // The lock is taken only after the read returned, never across it.
      std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
      if (!present) {
        if (ir)
          OnCommand(HEAD_CHECK, 0);
        ReportBoard(true);
        present = true;
      }
      // Short-circuit order: a report failing CheckData or ParseData is neither dispatched nor
      // shown to DropUntilLift. ReportTouching is asked only after the report is decoded.
      if (CheckData() && ParseData() && !DropUntilLift(ReportTouching()))
        Dispatch(pen);
    }
    // Outside the lock, so commands and timers are not held up by the orientation's pauses.
    if (TakeOrientationEnd())
      FinishOrientation();
  }
  return 0;
}

void CKestoBoardWorkBase::Dispatch(bool pen) {
  // Any kind other than 0 to 9, DATA_NONE included, takes the default branch and reaches the key
  // codes only on a pen board.
  switch (static_cast<unsigned>(GetDataType())) {
  case DATA_PRESS_T:
    OnPressT();
    break;
  case DATA_PRESS_S:
    OnPressS();
    break;
  case DATA_RELEASE_T:
    OnReleaseT();
    break;
  case DATA_RELEASE_S:
    OnReleaseS();
    break;
  case DATA_FRONT_KEY:
    OnFrontKey();
    break;
  case DATA_BACK_KEY:
    OnBackKey();
    break;
  case DATA_PEN_MODE:
    OnPenMode();
    break;
  case DATA_7:
    OnData7();
    break;
  case DATA_8:
    OnData8();
    break;
  case DATA_9:
    OnData9();
    break;
  default:
    if (pen)
      HandleKeyCode();
    break;
  }
}

// --- Defaults of the virtual operations
// -----------------------------------------

void CKestoBoardWorkBase::SetOption(int) {}

bool CKestoBoardWorkBase::CheckData() {
  if (!m_pData || m_iDataLen < 8)
    return false;
  // Example: for bytes AA 01 02 03 00 00 00, the XOR is AA ^ 01 ^ 02 ^ 03 = AA, so byte 7 must be
  // AA. Only the first 8 bytes are checked.
  if (m_pData[0] != 0xEE && m_pData[0] != 0xAA)
    return false;
  unsigned char x = 0;
  for (int i = 0; i < 7; ++i)
    x ^= m_pData[i];
  return m_pData[7] == x;
}

int CKestoBoardWorkBase::ReadData(unsigned char *buffer, int length) {
  // Without a device this returns -1, which Entry counts as a failed read.
  return m_pDev ? m_pDev->Read(buffer, length) : -1;
}

int CKestoBoardWorkBase::WriteData(const unsigned char *buffer, int length) {
  if (!m_pDev) {
    CConsoleLog::Line("m_pDev = NULL");
    return -1;
  }
  return m_pDev->Write(buffer, length);
}

int CKestoBoardWorkBase::WakeDevice() {
  return m_pDev ? m_pDev->Wake() : -1;
}

bool CKestoBoardWorkBase::LoadDriverSet() {
  return false;
}
bool CKestoBoardWorkBase::LoadPanelSet() {
  return false;
}
void CKestoBoardWorkBase::OnOrient() {}
void CKestoBoardWorkBase::OnTouch() {}
void CKestoBoardWorkBase::OnDualFull() {}
void CKestoBoardWorkBase::OnDualSplit() {}
void CKestoBoardWorkBase::OnPressT() {}
void CKestoBoardWorkBase::OnPressS() {}
void CKestoBoardWorkBase::OnReleaseT() {}
void CKestoBoardWorkBase::OnReleaseS() {}
void CKestoBoardWorkBase::OnFrontKey() {}
void CKestoBoardWorkBase::OnBackKey() {}
void CKestoBoardWorkBase::OnPenMode() {}
void CKestoBoardWorkBase::OnData7() {}
void CKestoBoardWorkBase::OnData9() {}
void CKestoBoardWorkBase::OnData8() {}

bool CKestoBoardWorkBase::OnSideKey(int x, int y, int user) {
  if (!m_pSidekey)
    return false;
  const int key = m_pSidekey->FindKey(x, y);
  // A negative key means the point is on no key.
  if (key < 0)
    return false;
  // One press fires once per user; the release handlers clear the flag.
  if (user == 1 && m_bKeyDownT == 0) {
    m_pSidekey->PressKey(key, 1);
    m_bKeyDownT = 1;
  } else if (user == 2 && m_bKeyDownS == 0) {
    m_pSidekey->PressKey(key, 2);
    m_bKeyDownS = 1;
  }
  // The result is true whenever the point is on a key, even when the key already fired in this
  // press or user is neither 1 nor 2.
  return true;
}

int CKestoBoardWorkBase::KeyOwner(int key) const {
  // Example: in the split screen, keys numbered kKeysPerStrip and up belong to user 2, and the
  // rest to user 1.
  return (m_bDualSplit && key >= CSidekeyProcess::kKeysPerStrip) ? 2 : 1;
}

void CKestoBoardWorkBase::PressKeyOnce(int key, int user) {
  std::atomic<int> &down = KeyDown(user);
  if (down == 0 && m_pSidekey) {
    m_pSidekey->PressKey(key, user);
    down = 1;
  }
}

bool CKestoBoardWorkBase::PressSideKey(int x, int y, bool heldAnswers) {
  if (!m_bDualSplit) {
    if (heldAnswers && m_bKeyDownT)
      return true;
    // The qualified call bypasses any family override of OnSideKey.
    return CKestoBoardWorkBase::OnSideKey(x, y, 1);
  }
  if (!m_pSidekey)
    return false;
  const int key = m_pSidekey->FindKey(x, y);
  if (key < 0)
    return false;
  PressKeyOnce(key, KeyOwner(key));
  return true;
}

void CKestoBoardWorkBase::PressSecondUser(int64_t point) {
  // The point is remembered, so the argument-less ReleaseSecondUser lifts where the touch was last
  // sent.
  m_lScreenPtS = point;
  if (m_pMouse)
    m_pMouse->TouchAction(point, PointerAction::Drag);
}

void CKestoBoardWorkBase::ReleaseSecondUser() {
  ReleaseSecondUser(m_lScreenPtS);
}

void CKestoBoardWorkBase::ReleaseSecondUser(int64_t point) {
  m_lScreenPtS = point;
  if (m_pMouse)
    m_pMouse->TouchAction(point, PointerAction::Release);
  // Clears the second user's key flag, so the next press may fire a key.
  m_bKeyDownS = 0;
}

int CKestoBoardWorkBase::SplitMiddle() const {
  // m_iMid is read once, so the test and the returned value agree while WORK_RECT changes it.
  // Example: with -1 and a screen 1920 wide, the result is 960.
  const int mid = m_iMid;
  return mid < 1 ? m_pConversion->GetScreenWidth() / 2 : mid;
}

void CKestoBoardWorkBase::ApplySplitDecision(const SplitDecision &d, double xA,
                                             double yA, double xB, double yB) {
  const bool tPress =
      d.t == SplitDecision::PRESS_A || d.t == SplitDecision::PRESS_B;
  if (tPress) {
    const bool a = d.t == SplitDecision::PRESS_A;
    m_dX = a ? xA : xB;
    m_dY = a ? yA : yB;
    OnPressT();
  } else if (d.t == SplitDecision::RELEASE) {
    OnReleaseT();
  }
  const bool sPress =
      d.s == SplitDecision::PRESS_A || d.s == SplitDecision::PRESS_B;
  if (sPress) {
    const bool a = d.s == SplitDecision::PRESS_A;
    m_dXS = a ? xA : xB;
    m_dYS = a ? yA : yB;
    OnPressS();
  } else if (d.s == SplitDecision::RELEASE) {
    OnReleaseS();
  }
}

bool CKestoBoardWorkBase::ToolCommand(int type, int value, bool &result) {
  // Families without m_bToolCommands fall through to OnCommand's own switch.
  if (!m_bToolCommands)
    return false;
  switch (type) {
  case DRIVER_SET:
    result = LoadDriverSet();
    return true;
  case SIZE_REPORT:
    result = m_tools.SetSizeReport(value);
    return true;
  default:
    return false;
  }
}

void CKestoBoardWorkBase::HandleKeyCode() {
  if (!m_pData || m_iDataLen < 3 || !m_pSidekey)
    return;
  // Byte 2 selects the key; codes missing from the map are ignored.
  const auto found = m_keyCodes.find(m_pData[2]);
  if (found != m_keyCodes.end())
    m_pSidekey->HandleKey(found->second);
}

// --- Commands and timers
// ---------------------------------------------------------

bool CKestoBoardWorkBase::StartOrientation(int count, int mode) {
  // The process is set up first and the mode published after it, so the
  // loop never feeds a point into a stale orientation.
  if (!m_pOrient || !m_pOrient->Start(count, mode))
    return false;
  // The release comes before the start count rises and the mode is published, so it still runs as
  // an ordinary release.
  ReleaseHeldPress();
  ++m_uOrientStarts;
  m_iOrientMode = mode;
  return true;
}

void CKestoBoardWorkBase::ReleaseHeldPress() {
  if (!m_pMouse || !m_pMouse->IsPressed())
    return;
  // The board's own release first, so that its press state ends too; the
  // pointer is let go whatever that release does.
  OnReleaseT();
  if (m_pMouse && m_pMouse->IsPressed())
    m_pMouse->MouseAction(m_lScreenPt, PointerAction::Release);
}

bool CKestoBoardWorkBase::DualCommand(int type, int value, bool &result) {
  // A family refuses a two-user command by clearing its bit, and that command then falls through
  // to its other handling.
  if (type < START_DUAL || type > WORK_RECT ||
      !(m_uDualCommands & (1u << type)))
    return false;
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  CAppServices &app = CAppServices::Get();
  result = true;
  switch (type) {
  case START_DUAL:
  case START_DUAL_SPLIT:
    // A port outside the TCP range would wrap to some other port.
    if (value < 1 || value > 65535) {
      CConsoleLog::Printf("dual port %d refused\n", value);
      result = false;
      return true;
    }
    // A start sets only its own flag; the other mode's flag is not cleared here.
    if (type == START_DUAL)
      m_bDualFull = true;
    else
      m_bDualSplit = true;
    OnDualStarting(type);
    app.OpenDualSocket(static_cast<unsigned short>(value));
    return true;
  case SHUTDOWN_DUAL:
    m_bDualFull = false;
    m_bDualSplit = false;
    app.CloseDualSocket();
    OnDualEnded();
    return true;
  default: // WORK_RECT
    // Stored as given; a value below 1 makes SplitMiddle use the middle of the screen.
    m_iMid = value;
    CConsoleLog::Printf("mid = %d\n", value);
    return true;
  }
}

bool CKestoBoardWorkBase::OnCommand(int type, int value) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  bool result = false;
  // Tool commands are tried first, so a family with m_bToolCommands takes DRIVER_SET and
  // SIZE_REPORT before the switch below.
  if (ToolCommand(type, value, result))
    return result;
  switch (type) {
  case ORIENT_STOP:
    // Only a value of 0 returns to normal mode; any other value changes nothing but still answers
    // true.
    if (value == 0)
      m_iOrientMode = MODE_NORMAL;
    return true;
  case ORIENT_START:
    // The value is passed to the orientation process as the point count.
    return StartOrientation(value, MODE_ORIENT);
  case SIDEKEY_ORIENT:
    return StartOrientation(value, MODE_SIDEKEY);
  case SIDEKEY_FLAG:
    if (m_pSidekey)
      m_pSidekey->LoadSoftKeyFlag();
    return true;
  default:
    return false;
  }
}

void CKestoBoardWorkBase::OnAppTimer(int which) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  // Runs under m_handlerLock like a report: a timer release never interleaves with a report's
  // handling.
  if (which == APP_TIMER_RELEASE)
    OnReleaseT();
  else if (which == APP_TIMER_SIDEKEY && m_pSidekey)
    m_pSidekey->HandleBoardKey();
}

void CKestoBoardWorkBase::ActPointer(int64_t point, PointerAction action) {
  // The family's m_eMotion decides how a drag moves the pointer.
  if (m_pMouse)
    m_pMouse->Act(point, action, m_eMotion);
}
