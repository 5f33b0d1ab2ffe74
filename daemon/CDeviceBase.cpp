/*
 * Default raw reads and writes return -1; Wake sends its fixed command through the subclass's
 * Write.
 */
#include "CDeviceBase.h"

#include "CConsoleLog.h"

int CDeviceBase::ReadRaw(void *, int) { return -1; }

int CDeviceBase::WriteRaw(const void *, int) {
  CConsoleLog::Line("base.........");
  return -1;
}

// Its result is whatever the derived Write returns: bytes written, or negative on error.
int CDeviceBase::Wake() {
  static const unsigned char kWake[8] = {0xCE, 0, 0, 0, 0, 0, 0, 0};
  return Write(kWake, sizeof kWake);
}
