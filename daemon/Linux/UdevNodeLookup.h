// Finds the device node that the kernel made for a USB board, through
// libudev: the hidraw node of a HID board, the tty of a serial bridge.
#ifndef UDEVNODELOOKUP_H
#define UDEVNODELOOKUP_H

#include <string>

// The node ("/dev/...") of the first device of `subsystem` that lies under
// devPath, the device's path as udev reports it ("/devices/..."; a leading
// "/sys" is accepted too). With none there and vid and pid not negative:
// the first device of the subsystem whose USB device has these identifiers.
// Empty when nothing matches. Any thread.
std::string FindDeviceNode(const char *subsystem, const char *devPath,
                           int vid = -1, int pid = -1);

#endif // UDEVNODELOOKUP_H
