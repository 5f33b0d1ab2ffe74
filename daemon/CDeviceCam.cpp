#include "CDeviceCam.h"

#include "CConsoleLog.h"

bool CDeviceCam::Open() {
  // A camera without a node would "open" and then read nothing for ever.
  if (!m_info.pDevPath) {
    CConsoleLog::Line("[Server]camera board without a video node: not opened");
    return false;
  }
  CConsoleLog::Printf("[Server]camera board %s: no capture available, not "
                      "opened\n",
                      m_info.pDevPath);
  return false;
}

int CDeviceCam::Read(void *, int) {
  return -1;
}
