/*
 * Drives a board behind a cp210x bridge. Open creates the port once, and a repeated Open keeps the
 * existing one. Init reads the line's control flags, swaps the framing bits for CS8 | CREAD |
 * CLOCAL and applies them with the configured baud. Read and Write refuse until Init has
 * succeeded. The static asserts tie the header's numeric masks to the termios constants, so a
 * platform with other flag values fails to compile.
 */
#include "device/CDeviceCom.h"

#include "Linux/CCp210xPort.h"
#include "app/CConsoleLog.h"

#include <termios.h>

// The masks are the Linux flag values they stand for.
static_assert((~static_cast<unsigned>(CSIZE | CSTOPB | CREAD | PARENB | PARODD |
                                      CLOCAL | CRTSCTS)) ==
                  CDeviceCom::kKeepFlags,
              "kKeepFlags clears the character size, stop bits, receiver, "
              "parity, modem-line and flow-control bits");
static_assert(static_cast<unsigned>(CS8 | CREAD | CLOCAL) ==
                  CDeviceCom::kSetFlags,
              "kSetFlags is CS8 | CREAD | CLOCAL");

CDeviceCom::CDeviceCom(const DeviceInfo &info) : CDeviceBase(info) {}

CDeviceCom::~CDeviceCom() = default;

bool CDeviceCom::Open() {
  if (m_pPort)
    return true;
  auto port = std::make_unique<CCp210xPort>();
  if (!port->Open(m_info.vid, m_info.pid, m_info.pDevPath))
    return false;
  m_pPort = std::move(port);
  return true;
}

bool CDeviceCom::Init() {
  // Cleared before anything else, so a failed re-initialisation leaves the device not ready and
  // later reads return -2.
  m_bOpen = false;
  if (!m_pPort)
    return false;
  m_pPort->SetIFC(1);
  tcflag_t flags = 0;
  if (!m_pPort->GetTermios(flags))
    return false;
  // Keeping the read flags first preserves the speed bits and HUPCL; only the framing, receiver,
  // modem-line and flow-control bits are replaced.
  flags = (flags & kKeepFlags) | kSetFlags;
  if (!m_pPort->SetTermios(flags, m_info.baud)) {
    CConsoleLog::Printf("[Server]com line settings refused (baud %d)\n",
                        m_info.baud);
    return false;
  }
  m_bOpen = true;
  return true;
}

void CDeviceCom::Close() {
  m_bOpen = false;
  if (m_pPort) {
    m_pPort.reset();
    CConsoleLog::Line("[Server].........com closed!");
  }
}

int CDeviceCom::Read(void *buf, int len) {
  if (!m_pPort || !m_bOpen) {
    CConsoleLog::Line("[Server]can not read:com not open or init");
    return -2;
  }
  return m_pPort->Read(buf, len, m_iReadTimeout);
}

int CDeviceCom::Write(const void *buf, int len) {
  if (!m_pPort || !m_bOpen) {
    CConsoleLog::Line("[Server]can not write:com not open or init");
    return -1;
  }
  // Writes are bounded by the same time-out as reads, 500 ms unless a subclass changed it.
  return m_pPort->Write(buf, len, m_iReadTimeout);
}
