// Enumeration of the touch screens through libudev: every hidraw device whose
// USB IDs are in a hardware-ID list, whose report descriptor declares the
// SDK's report ID and which has a USB device among its ancestors is reported
// to a callback with its sysfs path and USB serial number. Failures skip the
// device concerned; the enumeration itself reports nothing. Runs on the
// calling thread; the callback is called on it too. EnumDevicesA,
// EnumDevicesW and DeviceCallbackAdapter are declared (and exported) in
// <Lumo/LumoVarnok.h>.
#ifndef LUMO_DEVICEENUMERATION_H
#define LUMO_DEVICEENUMERATION_H

#include "HardwareID.h"

#include <Lumo/LumoVarnok.h>

#include <cstddef>

namespace LumoVarnok {

// Walks a report descriptor as HID short items (a prefix byte whose low two
// bits give 0, 1, 2 or 4 data bytes) and tells whether a Report ID item
// (prefix 0x85) carries reportId. Never reads beyond size.
bool ReportDescriptorDeclaresReportID(const unsigned char *descriptor,
                                      size_t size, unsigned char reportId);

} // namespace LumoVarnok

#endif // LUMO_DEVICEENUMERATION_H
