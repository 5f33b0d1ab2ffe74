/*
 * Maps a DeviceInfo's access kind to a newly allocated device object owned by the caller; any
 * unknown kind yields null.
 */
#include "device/DeviceFactory.h"

#include "device/CDeviceCam.h"
#include "device/CDeviceCom.h"
#include "device/CDeviceHid.h"

CDeviceBase *CreateDevice(const DeviceInfo &info) {
  switch (info.kind) {
  case kDeviceKindHid:
    return new CDeviceHid(info);
  case kDeviceKindSerialBridge:
    return new CDeviceCom(info);
  case kDeviceKindCamera:
    return new CDeviceCam(info);
  default:
    return nullptr;
  }
}
