// What the hotplug monitor asks of the application when a board comes and
// goes. The application object implements it; the monitor calls it on the
// hotplug thread, under its attach mutex.
#ifndef CBOARDATTACHTARGET_H
#define CBOARDATTACHTARGET_H

struct DeviceInfo;

class CBoardAttachTarget {
public:
  virtual ~CBoardAttachTarget() = default;
  virtual bool StartReceiver() = 0;
  virtual bool CreateWorkThread(int type) = 0;
  virtual bool DestroyWorkThread() = 0;
  // A board that reads its own device (any type but the optical touch
  // screen's): opens its device and starts the work thread of its type on
  // it. True when the board is attached. By default no such board can be.
  virtual bool AttachBoard(const DeviceInfo & /*deviceInfo*/) { return false; }
};

#endif // CBOARDATTACHTARGET_H
