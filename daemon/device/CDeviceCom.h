// A board behind a USB-to-serial bridge (cp210x family).
//
// Open finds and opens the bridge's tty; Init sets the line: 8 data bits,
// no parity, one stop bit, receiver on, modem lines ignored, no hardware
// flow control, at the speed of the device info's baud field. Reads wait
// until the requested bytes have arrived or the read time-out has passed.
#ifndef CDEVICECOM_H
#define CDEVICECOM_H

#include "device/CDeviceBase.h"

#include <memory>

class CCp210xPort;

class CDeviceCom final : public CDeviceBase {
public:
  // The control flags Init keeps from the line's own (AND) and sets (OR),
  // in Linux termios values: the character size, stop-bit, receiver,
  // parity, modem-line and hardware flow-control bits are replaced by
  // CS8 | CREAD | CLOCAL; the speed bits and HUPCL are kept as read.
  static constexpr unsigned kKeepFlags = 0x7ffff40fu;
  static constexpr unsigned kSetFlags = 0x8b0u;

  explicit CDeviceCom(const DeviceInfo &info);
  // Closes a port that was never closed, without a console line.
  ~CDeviceCom() override;

  bool Open() override;
  // False when the device was not opened or the line settings (the speed
  // among them) cannot be applied; the device then stays not ready.
  bool Init() override;
  // Prints "[Server].........com closed!" when a port was open.
  void Close() override;
  // Before Init: prints "[Server]can not read:com not open or init" and
  // returns -2.
  int Read(void *buf, int len) override;
  // Before Init: prints "[Server]can not write:com not open or init" and
  // returns -1.
  int Write(const void *buf, int len) override;

private:
  std::unique_ptr<CCp210xPort> m_pPort; // null when closed
};

#endif // CDEVICECOM_H
