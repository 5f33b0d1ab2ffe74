// Shared pieces of the device-class tests: a board's DeviceInfo as the
// hotplug monitor hands it over, and the capture of the console lines printed
// meanwhile.
#ifndef TESTS_DAEMON_DEVICETESTSUPPORT_H
#define TESTS_DAEMON_DEVICETESTSUPPORT_H

#include "device/DeviceInfo.h"
#include "support/StdoutCapture.h"

#include <string>

// The record the hotplug monitor builds for a board: identifiers from the
// table entry, the path as udev reports it (without "/sys").
inline DeviceInfo BoardInfo(int vid, int pid, int kind, int type, int baud,
                            const std::string &sysPath = std::string()) {
  DeviceInfo info;
  info.vid = vid;
  info.pid = pid;
  info.kind = kind;
  info.type = type;
  info.baud = baud;
  if (!sysPath.empty())
    info.SetPath(sysPath.compare(0, 4, "/sys") == 0 ? sysPath.c_str() + 4
                                                    : sysPath.c_str());
  return info;
}

#endif
