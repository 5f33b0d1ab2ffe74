// An open touch screen: its hidraw node and the USB serial number read when it
// was opened. Open, close and the serial number; the feature reports and the
// input-report loop are in FeatureReport.h and InterruptReader.h. A device
// handle carries no lock: any thread may use it, but the caller serialises
// what must not overlap. The operations are declared (and exported) in
// <Lumo/LumoVarnok.h>; this adds the record behind a handle.
#ifndef LUMO_DEVICECONTEXT_H
#define LUMO_DEVICECONTEXT_H

#include <Lumo/LumoVarnok.h>

#include <string>

namespace LumoVarnok {

// The record behind a device handle.
struct _DeviceContext {
  int fd = -1; // the hidraw node, opened read/write
  // The USB serial number; c_str() is the sequence with its terminating 0.
  std::wstring serial;
};

// OpenDeviceA/W open any hidraw device with a USB device among its
// ancestors; the hardware-ID lists and the report descriptor are not
// consulted.

} // namespace LumoVarnok

#endif // LUMO_DEVICECONTEXT_H
