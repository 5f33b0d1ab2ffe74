/*
 * Copies the udev strings of a device, and of its USB parent when one is given, into owned
 * optional strings, so the record outlives the udev_device handles.
 */
#include "Linux/UdevDevInfo.h"

#include <libudev.h>

namespace {
std::optional<std::string> Copy(const char *value) {
  // A null udev string becomes an empty optional, not an empty string.
  if (!value)
    return std::nullopt;
  return std::string(value);
}
} // namespace

UdevDevInfo UdevDevInfo::From(udev_device *device, udev_device *usbDevice) {
  UdevDevInfo info;
  info.action = Copy(udev_device_get_action(device));
  info.nodename = Copy(udev_device_get_devnode(device));
  info.devtype = Copy(udev_device_get_devtype(device));
  info.subsystem = Copy(udev_device_get_subsystem(device));
  info.devPath = Copy(udev_device_get_devpath(device));
  // Without a USB parent the three identifiers stay empty.
  if (usbDevice) {
    info.idProduct =
        Copy(udev_device_get_sysattr_value(usbDevice, "idProduct"));
    info.idVendor = Copy(udev_device_get_sysattr_value(usbDevice, "idVendor"));
    info.product = Copy(udev_device_get_sysattr_value(usbDevice, "product"));
  }
  return info;
}
