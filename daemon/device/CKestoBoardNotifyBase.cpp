#include "device/CKestoBoardNotifyBase.h"

#include "boards/BoardTypes.h"

#include "app/CConsoleLog.h"
#include "app/Settings.h"
#include "device/CBoardAttachTarget.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// Global/sort/kar tells the whiteboard software whether a board is attached.
void MarkBoardInConfig(int value) {
  SettingsFile file;
  if (file.IsOpen()) {
    file.Write(Settings::kGlobal, Settings::kBoardAttached, value);
    file.Save();
  }
}

} // namespace

CKestoBoardNotifyBase::CKestoBoardNotifyBase(CBoardAttachTarget &target)
    : wxThread(wxTHREAD_DETACHED), m_iDeviceCount(0), m_brun(false),
      m_target(target), m_pEnded(std::make_shared<EndLatch>()),
      m_pStop(std::make_shared<StopSignal>()) {}

CKestoBoardNotifyBase::StopSignal::StopSignal()
    : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CKestoBoardNotifyBase::StopSignal::~StopSignal() {
  if (fd >= 0)
    close(fd);
}

void CKestoBoardNotifyBase::StopSignal::Raise() {
  if (fd < 0)
    return;
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

CKestoBoardNotifyBase::~CKestoBoardNotifyBase() {
  std::lock_guard<std::mutex> lock(m_pEnded->mutex);
  m_pEnded->ended = true;
  m_pEnded->cv.notify_all();
}

void CKestoBoardNotifyBase::DeleteAndWait() {
  // The object may be gone as soon as Delete has been called: keep the latch.
  std::shared_ptr<EndLatch> latch = m_pEnded;
  std::shared_ptr<StopSignal> stop = m_pStop;
  if (Delete() != wxTHREAD_NO_ERROR)
    return;
  // TestDestroy answers true from here on: wake the loop to see it.
  stop->Raise();
  std::unique_lock<std::mutex> lock(latch->mutex);
  latch->cv.wait(lock, [&] { return latch->ended; });
}

bool CKestoBoardNotifyBase::RegisterDevice(int vid, int pid, int kind, int type,
                                           int baud) {
  DeviceInfo info;
  info.vid = vid;
  info.pid = pid;
  info.kind = kind;
  info.type = type;
  info.baud = baud;
  m_devices.push_back(info);
  ++m_iDeviceCount;
  return true;
}

const DeviceInfo *CKestoBoardNotifyBase::FindSupported(int pid, int vid) const {
  for (const DeviceInfo &d : m_devices)
    if (d.pid == pid && d.vid == vid)
      return &d;
  return nullptr;
}

bool CKestoBoardNotifyBase::OnAdd(DeviceInfo &deviceInfo) {
  std::lock_guard<std::mutex> lock(m_attachMutex);
  CConsoleLog::Line("have dev insert.......");
  if (deviceInfo.type == kBoardTypeOptical) {
    MarkBoardInConfig(1);
    m_target.StartReceiver();
    // Give the receiver a head start before the work thread polls its state.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (m_target.CreateWorkThread(kBoardTypeOptical))
      m_brun = true;
  } else if (m_target.AttachBoard(deviceInfo)) {
    // A board from the configuration's extra boards, on its own device.
    MarkBoardInConfig(1);
    m_brun = true;
  }
  if (m_brun)
    m_attachedPath = deviceInfo.pDevPath ? deviceInfo.pDevPath : "";
  return m_brun;
}

namespace {

// The USB device of a USB interface's sysfs path (".../1-1/1-1:1.0" ->
// ".../1-1"); any other path as it is.
std::string UsbDeviceOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0)
    return path;
  if (path.find(':', slash) == std::string::npos)
    return path;
  return path.substr(0, slash);
}

} // namespace

bool CKestoBoardNotifyBase::IsBoardPath(const std::string &attachedPath,
                                        const std::string &removedPath) {
  if (attachedPath.empty() || removedPath.empty())
    return false;
  return attachedPath == removedPath ||
         UsbDeviceOf(attachedPath) == UsbDeviceOf(removedPath);
}

int CKestoBoardNotifyBase::OnRemove(DeviceInfo &deviceInfo) {
  {
    std::lock_guard<std::mutex> lock(m_attachMutex);
    const std::string removed = deviceInfo.pDevPath ? deviceInfo.pDevPath : "";
    if (!IsBoardPath(m_attachedPath, removed)) {
      CConsoleLog::Printf("removed device is not the board: %s\n",
                          removed.c_str());
      return 0;
    }
    CConsoleLog::Line(" dev out.........");
    m_target.DestroyWorkThread();
    m_attachedPath.clear();
  }
  m_brun = false;
  return 0;
}

void CKestoBoardNotifyBase::Enumerate(const char * /*subsystem*/) {}
