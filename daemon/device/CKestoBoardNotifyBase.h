// The hotplug monitor's platform-independent half: the table of supported
// devices and the attach/detach logic. A detached wxThread; the platform
// class enumerates and follows device events and calls OnAdd / OnRemove.
#ifndef CKESTOBOARDNOTIFYBASE_H
#define CKESTOBOARDNOTIFYBASE_H

#include "device/DeviceInfo.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/thread.h>

class CBoardAttachTarget;

class CKestoBoardNotifyBase : public wxThread {
public:
  // target: the application, told to start and stop the board's work.
  explicit CKestoBoardNotifyBase(CBoardAttachTarget &target);
  ~CKestoBoardNotifyBase() override;

  // Appends a supported device (no path) to the table. Called on the
  // application's thread after the thread was created and before it runs.
  bool RegisterDevice(int vid, int pid, int kind, int type, int baud);

  // Attaches a board of type 20: marks it in config.xml, starts the receiver
  // and, 10 ms later, the work thread. A board of another type (one added
  // by the configuration) is attached on its own device by the target's
  // AttachBoard and then marked. Returns whether a board is attached.
  // Hotplug thread.
  virtual bool OnAdd(DeviceInfo &deviceInfo);
  // Detaches the attached board when the device that went away is the
  // board: its path, or another interface of the same USB device. The
  // removal of any other device (a memory stick, a mouse) leaves the board
  // working. Hotplug thread.
  virtual int OnRemove(DeviceInfo &deviceInfo);
  // Whether a removed device's path belongs to the board attached on
  // attachedPath: equal paths, or two interfaces of one USB device
  // (".../1-1/1-1:1.0" and ".../1-1/1-1:1.1"), or the USB device itself.
  static bool IsBoardPath(const std::string &attachedPath,
                          const std::string &removedPath);
  // Scans the present devices of one subsystem; nothing here.
  virtual void Enumerate(const char *subsystem);

  // Asks the thread to stop and returns once it has ended and freed itself
  // (a detached thread's Delete does not wait). Main thread, at exit.
  void DeleteAndWait();

  bool IsBoardAttached() const { return m_brun; }
  int DeviceCount() const { return m_iDeviceCount; }

protected:
  // Readable once DeleteAndWait has asked the thread to stop: a loop that
  // sleeps in poll adds it to its descriptors and ends when it turns
  // readable. -1 when no descriptor could be made.
  int StopFd() const { return m_pStop->fd; }

  // First table entry with this product and vendor, or null.
  const DeviceInfo *FindSupported(int pid, int vid) const;

  int m_iDeviceCount;
  std::vector<DeviceInfo> m_devices;
  // Hotplug thread writes it inside the attach mutex; any thread may read it.
  std::atomic<bool> m_brun;
  std::mutex m_attachMutex;
  // The path the attached board came with; inside the attach mutex.
  std::string m_attachedPath;

private:
  // Set by the destructor, which runs on the thread as its last step.
  struct EndLatch {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
  };

  // An eventfd raised by DeleteAndWait. Shared, like the latch, because the
  // thread may free itself as soon as Delete has been called.
  struct StopSignal {
    StopSignal();
    ~StopSignal();
    void Raise();
    int fd;
  };

  CBoardAttachTarget &m_target;
  std::shared_ptr<EndLatch> m_pEnded;
  std::shared_ptr<StopSignal> m_pStop;
};

#endif // CKESTOBOARDNOTIFYBASE_H
