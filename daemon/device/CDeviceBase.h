// A board's device as a work thread sees it, whatever the transport: reads
// of one report with a time-out, writes, the wake command and closing.
//
// The concrete classes (HID, serial bridge, camera) derive from it and are
// made by CreateDevice (DeviceFactory.h) from the board's DeviceInfo.
// Calling order: construct, Open, Init, optionally DetectType, then Read /
// Write (and Wake while reads keep failing), Close, destroy. Close may be
// called after a failed or partial Open and more than once.
//
// Threads: one thread at a time uses a device: the one that attaches the
// board (Open, Init, DetectType), then the work thread that owns it.
#ifndef CDEVICEBASE_H
#define CDEVICEBASE_H

#include "device/DeviceInfo.h"

#include <cstdint>
#include <functional>

class CDeviceBase {
public:
  // Every device class waits this long for a report.
  static constexpr int kReadTimeoutMs = 500;
  // DetectType gives up after this long without an answer it knows.
  static constexpr int kDetectTypeLimitMs = 5000;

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
  // Ends a Read that is waiting (or the next one) at once with 0, for a
  // stop request; devices whose reads end on their own time-out ignore it.
  virtual void CancelRead() {}
  // Prints "devInfo.pDevPath:" and the other path; true when both devices
  // have the same path (never when either has none).
  virtual bool IsSamePath(const DeviceInfo &other);
  // Board types 30, 31 and 32 stand for a board whose kind is not known
  // yet: asks the board (wake, then one 8-byte answer) and turns the type
  // into the one the answer names, setting m_bPen. Every other type returns
  // true at once with m_bPen cleared.
  //
  // Ends with false on a read error, on a stop request (stopRequested
  // returning true, checked before every attempt) and when no known answer
  // came within the detection limit.
  virtual bool DetectType(const std::function<bool()> &stopRequested = {});
  // The search region of a camera board as two packed pairs of 32-bit
  // values: a = right (low half) and left (high half), b = top (low) and
  // bottom (high), in camera pixels. Nothing for the other kinds.
  virtual void SetImageParam(int64_t a, int64_t b);

  int GetReadTimeout() const { return m_iReadTimeout; }
  const DeviceInfo &GetInfo() const { return m_info; }
  int GetType() const { return m_info.type; }
  // The detection limit of this device (tests shorten it).
  void SetDetectTypeLimit(int milliseconds) { m_iDetectLimitMs = milliseconds; }

  bool m_bPen = false;  // the board reports pen data (set by type detection)
  bool m_bOpen = false; // opened and initialised

protected:
  DeviceInfo m_info;
  int m_iReadTimeout = kReadTimeoutMs;

private:
  int m_iDetectLimitMs = kDetectTypeLimitMs;
};

#endif // CDEVICEBASE_H
