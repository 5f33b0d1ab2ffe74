// A HID board, through hidapi's hidraw backend.
//
// Open takes the hidraw node under the device's sysfs path when there is
// one, so that a board with several interfaces never opens the wrong one,
// and otherwise the first HID device with the board's vendor and product.
// Read and Write carry one report behind a 2-byte output header chosen from
// the board type by Init; ReadRaw and WriteRaw pass reports as they are.
#ifndef CDEVICEHID_H
#define CDEVICEHID_H

#include "device/CDeviceBase.h"

typedef struct hid_device_ hid_device;

class CDeviceHid final : public CDeviceBase {
public:
  // Longest report body Read and Write carry (the header comes on top).
  static constexpr int kMaxReportLength = 48;
  static constexpr int kHeaderLength = 2;

  explicit CDeviceHid(const DeviceInfo &info) : CDeviceBase(info) {}
  // Gives back a handle that was never closed, without a console line.
  ~CDeviceHid() override;

  // Prints "**Mavrent**Open CDeviceHid>>" and the result (0/1); on success
  // also "open hid <product id, hex> successfully!".
  bool Open() override;
  // Marks the device ready and picks the output header: 02 08 for board
  // types 0, 1, 2, 4, 25, 26 and 30 to 32, 02 10 for types 6 and 7. Other
  // types get none: Write refuses them. False when Open did not succeed.
  bool Init() override;
  void Close() override;
  // Reads one report of up to len + 2 bytes (500 ms time-out). A report of
  // more than len + 1 bytes gives its len bytes after the header and returns
  // len; a shorter one copies nothing and returns its length (0 on a
  // time-out). -1 on an error, when not ready, or for len above
  // kMaxReportLength.
  int Read(void *buf, int len) override;
  // Sends the header followed by len bytes as one report; returns the bytes
  // of buf written, -1 on an error, when not ready, for a board type without
  // a header, or for len above kMaxReportLength.
  int Write(const void *buf, int len) override;
  int ReadRaw(void *buf, int len) override;
  int WriteRaw(const void *buf, int len) override;

private:
  bool Ready() const { return m_pHandle && m_bOpen; }

  hid_device *m_pHandle = nullptr; // null when closed
  unsigned char m_header[kHeaderLength] = {0, 0};
  bool m_bHasHeader = false;
};

#endif // CDEVICEHID_H
