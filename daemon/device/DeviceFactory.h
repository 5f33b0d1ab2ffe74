// The device factory: builds a board's device object from its DeviceInfo,
// chosen by the access kind.
#ifndef DEVICEFACTORY_H
#define DEVICEFACTORY_H

#include "device/DeviceInfo.h"

class CDeviceBase;

// Kind 1 -> CDeviceHid, 2 -> CDeviceCom, 3 -> CDeviceCam, any other kind
// -> null. The device copies the record (its own copy of the path) and is
// not opened. The caller owns it. Any thread.
CDeviceBase *CreateDevice(const DeviceInfo &info);

#endif // DEVICEFACTORY_H
