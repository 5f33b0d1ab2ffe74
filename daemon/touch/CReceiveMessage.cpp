#include "touch/CReceiveMessage.h"

#include "HopTrace.h"
#include "app/CConsoleLog.h"
#include "touch/CSdkSession.h"
#include "touch/SdkTouchState.h"

#include <Lumo/Lumo.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

std::mutex CReceiveMessage::s_runningMutex;
std::condition_variable CReceiveMessage::s_allEnded;
int CReceiveMessage::s_iRunning = 0;

namespace {

// Enumeration callback: collects each touch screen's sysfs path.
void CollectPath(void *user, const char *path, const wchar_t * /*serial*/) {
  if (!path)
    return;
  static_cast<std::vector<std::string> *>(user)->push_back(path);
  CConsoleLog::Line(path);
}

// Truncates toward zero. The values come from the device: one that is not a
// number or lies outside the int range (a damaged report) is clamped instead
// of being converted with an undefined result.
int32_t Truncate(float value) {
  if (std::isnan(value))
    return 0;
  if (value >= 2147483647.0f)
    return INT32_MAX;
  if (value <= -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

} // namespace

CReceiveMessage::CReceiveMessage()
    : wxThread(wxTHREAD_DETACHED), m_pDevice(nullptr), m_pManager(nullptr),
      m_ulTicket(CSdkSession::Get().OpeningTicket()) {
  // Counted from construction, so that a waiter at exit also waits for a
  // receiver that has been made but not yet scheduled.
  std::lock_guard<std::mutex> lock(s_runningMutex);
  ++s_iRunning;
}

CReceiveMessage::~CReceiveMessage() {
  g_SdkTouchState.received = 0;
  std::lock_guard<std::mutex> lock(s_runningMutex);
  --s_iRunning;
  s_allEnded.notify_all();
}

void CReceiveMessage::OnExit() {}

wxThread::ExitCode CReceiveMessage::Entry() {
  CConsoleLog::Line("0.......enter message entry...................");
  CSdkSession &session = CSdkSession::Get();
  {
    std::lock_guard<std::mutex> hold(session.Mutex());
    // Ended before it began (the board has gone again, or the daemon is
    // stopping): what a later attach may have opened meanwhile stays.
    if (session.IsCancelledLocked(m_ulTicket))
      return 0;
    // Whatever an earlier attach opened is given back before the touch
    // screen is opened again.
    session.ReleaseLocked();
  }

  const std::vector<std::string> paths = FindTouchScreens();
  if (paths.empty()) {
    CConsoleLog::Line("no device found");
    return 0;
  }
  std::lock_guard<std::mutex> hold(session.Mutex());
  // The board went away or the daemon is stopping since this receiver was
  // started: the touch screen found meanwhile is not opened. (Once it is
  // open, a detach waits for the mutex and then releases it as usual.)
  if (session.IsCancelledLocked(m_ulTicket))
    return 0;
  if (LumoOpenTouchScreenA(paths.front().c_str(), &m_pDevice) != 0) {
    m_pDevice = nullptr;
    CConsoleLog::Line("open device defeat");
    return 0;
  }
  // Read as the touch screen's identity check; the number is not used.
  wchar_t serial[1024 / sizeof(wchar_t)];
  LumoGetTouchScreenSerialNumber(m_pDevice, serial, sizeof serial, nullptr);

  if (LumoCreateCallbackManager(&m_pManager, m_pDevice) != 0) {
    m_pManager = nullptr;
    LumoCloseTouchScreen(m_pDevice);
    m_pDevice = nullptr;
    CConsoleLog::Line("create callback manager defeat");
    return 0;
  }
  // From here the session owns both, whatever happens next.
  session.AdoptLocked(m_pDevice, m_pManager);
  if (LumoRegisterRawtouchCallback(m_pManager, rawTouchReceived, nullptr) !=
      0) {
    CConsoleLog::Line("register callback defeat");
    session.ReleaseLocked();
    return 0;
  }
  // A data mode that cannot be set (the controller stays busy, refuses, does
  // not answer or goes away meanwhile) is said on the console, but the touch
  // screen stays open: a controller already in that mode, or one that
  // answers late, still streams its touches. An unplug releases it as usual.
  if (LumoSetTouchScreenDataMode(m_pDevice, kDataMode) != 0)
    CConsoleLog::Line("set data mode defeat");
  // The device and the callback stay open; this thread has nothing more to
  // do and ends, so it never keeps the daemon from exiting.
  return 0;
}

std::vector<std::string> CReceiveMessage::FindTouchScreens() {
  // The board's USB interface is announced a moment before the kernel has
  // made its hidraw node: look again for a short while before giving up.
  // The wait between two looks holds no lock, and a detach or a stop ends it
  // at once.
  CSdkSession &session = CSdkSession::Get();
  std::vector<std::string> paths;
  for (int attempt = 1;; ++attempt) {
    LumoEnumTouchScreensA(CollectPath, &paths);
    if (!paths.empty() || attempt >= kEnumerateAttempts)
      break;
    if (!session.WaitBeforeRetry(
            m_ulTicket, std::chrono::milliseconds(kEnumerateRetryMs)) ||
        TestDestroy())
      break;
  }
  return paths;
}

void CReceiveMessage::rawTouchReceived(void * /*user*/, const void *record) {
  const _TouchPoint *point = static_cast<const _TouchPoint *>(record);
  if (point && HopTrace::On())
    HopTrace::Note(HopTrace::kCallbackEntered, point->scanTime);
  if (point) {
    // Summed in 64 bits: two clamped halves cannot overflow the sum.
    const int64_t size =
        int64_t(Truncate(point->width)) + int64_t(Truncate(point->height));
    g_SdkTouchState.Publish(
        point->contactId, point->tip, Truncate(point->x), Truncate(point->y),
        static_cast<int32_t>(size > INT32_MAX
                                 ? INT32_MAX
                                 : (size < INT32_MIN ? INT32_MIN : size)),
        point->scanTime);
  } else {
    g_SdkTouchState.Publish(-1, -1, 0, 0, 0);
  }
  // No pause: the record gathers the contacts of one report into one frame
  // and keeps the frames a slow reader has not taken yet, so the dispatcher
  // need not be held back for the work thread to see every contact.
}

void CReceiveMessage::StopAll() {
  CSdkSession::Get().CancelOpenings();
}

void CReceiveMessage::WaitUntilAllEnded() {
  std::unique_lock<std::mutex> lock(s_runningMutex);
  s_allEnded.wait(lock, [] { return s_iRunning == 0; });
}

int CReceiveMessage::RunningCount() {
  std::lock_guard<std::mutex> lock(s_runningMutex);
  return s_iRunning;
}
