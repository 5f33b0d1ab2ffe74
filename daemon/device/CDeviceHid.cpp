/*
 * Wraps one hidapi handle. Open resolves the board's sysfs path to a hidraw node, Init picks a
 * 2-byte header from the board type, and Read and Write strip or prepend that header so callers
 * see only the report body. ReadRaw and WriteRaw skip the header but share the readiness check.
 */
#include "device/CDeviceHid.h"

#include "Linux/UdevNodeLookup.h"
#include "app/CConsoleLog.h"

#include <hidapi.h>
#include <wx/log.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

// hidapi wants hid_init before its first use, and hid_init is not safe to
// run on two threads at once.
void InitHidApi() {
  static std::once_flag once;
  std::call_once(once, [] { hid_init(); });
}

bool ValidLength(const void *buf, int len) {
  return buf && len >= 0 && len <= CDeviceHid::kMaxReportLength;
}

} // namespace

CDeviceHid::~CDeviceHid() {
  if (m_pHandle)
    hid_close(m_pHandle);
}

bool CDeviceHid::Open() {
  if (!m_pHandle) {
    InitHidApi();
    const std::string node = m_info.pDevPath
                                 ? FindDeviceNode("hidraw", m_info.pDevPath)
                                 : std::string();
    // An empty node means either no path or no hidraw node under it. It falls back to the first
    // device with the board's vendor and product.
    m_pHandle = node.empty()
                    ? hid_open(static_cast<unsigned short>(m_info.vid),
                               static_cast<unsigned short>(m_info.pid), nullptr)
                    : hid_open_path(node.c_str());
  }
  // Also reached when the handle was already open, so a repeated Open logs and succeeds without
  // reopening.
  const bool ok = m_pHandle != nullptr;
  if (ok)
    CConsoleLog::Printf("open hid %x successfully!\n", m_info.pid);
  else
    wxLogMessage("open hid device failed!");
  CConsoleLog::Printf("**Mavrent**Open CDeviceHid>>%d\n", ok ? 1 : 0);
  return ok;
}

bool CDeviceHid::Init() {
  switch (m_info.type) {
  case 0:
  case 1:
  case 30:
  case 31:
  case 32:
  // The types the detection turns 30 to 32 into talk through the same
  // header when they are configured directly.
  case 2:
  case 4:
  case 25:
  case 26:
    m_header[0] = 0x02;
    m_header[1] = 0x08;
    m_bHasHeader = true;
    break;
  case 6:
  case 7:
    m_header[0] = 0x02;
    m_header[1] = 0x10;
    m_bHasHeader = true;
    break;
  default:
    m_bHasHeader = false;
    break;
  }
  // Readiness depends on the handle alone, so Init after a failed Open returns false whatever the
  // type.
  m_bOpen = m_pHandle != nullptr;
  return m_bOpen;
}

void CDeviceHid::Close() {
  m_bOpen = false;
  if (m_pHandle) {
    hid_close(m_pHandle);
    m_pHandle = nullptr;
    CConsoleLog::Line("[Server]close hid successfully!");
  }
}

int CDeviceHid::Read(void *buf, int len) {
  if (!ValidLength(buf, len) || !Ready())
    return -1;
  // Sized for the largest body plus the header and zeroed, so any len that passes the validity
  // check fits.
  unsigned char report[kMaxReportLength + kHeaderLength] = {};
  const int n = hid_read_timeout(m_pHandle, report,
                                 static_cast<size_t>(len + kHeaderLength),
                                 m_iReadTimeout);
  // For example, with len 8 a 10-byte report copies bytes 2 to 9 and returns 8, while a 9-byte
  // report returns 9 and leaves buf untouched.
  if (n > len + 1) {
    std::memcpy(buf, report + kHeaderLength, static_cast<size_t>(len));
    return len;
  }
  return n;
}

int CDeviceHid::Write(const void *buf, int len) {
  if (!ValidLength(buf, len) || !Ready() || !m_bHasHeader)
    return -1;
  unsigned char report[kMaxReportLength + kHeaderLength];
  std::memcpy(report, m_header, kHeaderLength);
  std::memcpy(report + kHeaderLength, buf, static_cast<size_t>(len));
  const int n =
      hid_write(m_pHandle, report, static_cast<size_t>(len + kHeaderLength));
  // A write shorter than the header carried none of buf. Otherwise the header's 2 bytes are
  // subtracted, so 10 written for len 8 gives 8.
  return n < kHeaderLength ? -1 : n - kHeaderLength;
}

int CDeviceHid::ReadRaw(void *buf, int len) {
  if (!buf || len < 0 || !Ready())
    return -1;
  return hid_read_timeout(m_pHandle, static_cast<unsigned char *>(buf),
                          static_cast<size_t>(len), m_iReadTimeout);
}

int CDeviceHid::WriteRaw(const void *buf, int len) {
  if (!buf || len < 0 || !Ready())
    return -1;
  return hid_write(m_pHandle, static_cast<const unsigned char *>(buf),
                   static_cast<size_t>(len));
}
