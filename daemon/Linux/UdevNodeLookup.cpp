/*
 * Enumerates one udev subsystem and chooses a node first by its position in the device tree and
 * only then by USB identifiers. Each device handle is held in a UdevDevicePtr for one loop
 * iteration.
 */
#include "Linux/UdevNodeLookup.h"

#include "Linux/UdevPtr.h"

#include <cstdlib>
#include <cstring>

namespace {

// devPath without a leading "/sys", and with no trailing slash.
std::string DevicePath(const char *devPath) {
  std::string path = devPath ? devPath : "";
  // Example: "/sys/devices/x/" becomes "/devices/x", and "/" stays as it is.
  if (path.compare(0, 5, "/sys/") == 0)
    path.erase(0, 4);
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

bool IsBelow(const char *candidate, const std::string &top) {
  // The next character must be '/', so only devices strictly below top match: under
  // "/devices/a/1-2", "/devices/a/1-2/1-2:1.0" matches but "/devices/a/1-20" does not. An empty
  // top never matches.
  return candidate && !top.empty() &&
         std::strncmp(candidate, top.c_str(), top.size()) == 0 &&
         candidate[top.size()] == '/';
}

bool HasIds(udev_device *device, int vid, int pid) {
  udev_device *usb = udev_device_get_parent_with_subsystem_devtype(
      device, "usb", "usb_device");
  if (!usb)
    return false;
  const char *v = udev_device_get_sysattr_value(usb, "idVendor");
  const char *p = udev_device_get_sysattr_value(usb, "idProduct");
  // Identifiers are read as hexadecimal, so "1a2b" gives 6699.
  return v && p && std::strtol(v, nullptr, 16) == vid &&
         std::strtol(p, nullptr, 16) == pid;
}

} // namespace

std::string FindDeviceNode(const char *subsystem, const char *devPath, int vid,
                           int pid) {
  UdevContextPtr udev(udev_new());
  if (!udev || !subsystem)
    return std::string();
  UdevEnumeratePtr enumerate(udev_enumerate_new(udev.get()));
  if (!enumerate)
    return std::string();
  udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
  udev_enumerate_scan_devices(enumerate.get());

  const std::string top = DevicePath(devPath);
  std::string byIds;
  for (udev_list_entry *entry = udev_enumerate_get_list_entry(enumerate.get());
       entry; entry = udev_list_entry_get_next(entry)) {
    UdevDevicePtr device(udev_device_new_from_syspath(
        udev.get(), udev_list_entry_get_name(entry)));
    if (!device)
      continue;
    const char *node = udev_device_get_devnode(device.get());
    if (!node)
      continue;
    // A device under devPath ends the search at once; an identifier match is only remembered, and
    // the first one is kept.
    if (IsBelow(udev_device_get_devpath(device.get()), top))
      return node;
    if (byIds.empty() && vid >= 0 && pid >= 0 && HasIds(device.get(), vid, pid))
      byIds = node;
  }
  return byIds;
}
