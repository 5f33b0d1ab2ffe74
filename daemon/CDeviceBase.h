// A board's device as a work thread sees it, whatever the transport: reads
// of one report with a time-out, writes, the wake command and closing.
//
// The concrete classes (HID, serial bridge, camera) derive from it. Calling
// order: construct, Open, Init, then Read / Write (and Wake while reads keep
// failing), Close, destroy. The work thread that owns the device is its only
// user.
#ifndef CDEVICEBASE_H
#define CDEVICEBASE_H

#include "DeviceInfo.h"

class CDeviceBase {
public:
  // Every device class waits this long for a report.
  static constexpr int kReadTimeoutMs = 500;

  explicit CDeviceBase(const DeviceInfo &info) : m_info(info) {}
  virtual ~CDeviceBase() = default;
  CDeviceBase(const CDeviceBase &) = delete;
  CDeviceBase &operator=(const CDeviceBase &) = delete;

  virtual bool Open() = 0;
  virtual bool Init() = 0;
  virtual void Close() = 0;
  // Bytes read (one report), 0 on a time-out, negative on an error.
  virtual int Read(void *buf, int len) = 0;
  // Bytes written, negative on an error.
  virtual int Write(const void *buf, int len) = 0;
  virtual int ReadRaw(void *buf, int len);
  virtual int WriteRaw(const void *buf, int len);
  // Writes the 8-byte wake command CE 00 00 00 00 00 00 00.
  virtual int Wake();

  int GetReadTimeout() const { return m_iReadTimeout; }
  const DeviceInfo &GetInfo() const { return m_info; }

  bool m_bPen = false;  // the board reports pen data (set by type detection)
  bool m_bOpen = false; // opened and initialised

protected:
  DeviceInfo m_info;
  int m_iReadTimeout = kReadTimeoutMs;
};

#endif // CDEVICEBASE_H
