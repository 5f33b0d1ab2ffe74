/*
 * Adapts the camera board's light-spot processor to the device interface. Open or OpenOn builds
 * the capture and a CProcessImage on it and starts its thread. Read copies each report the
 * processor hands out into the caller's buffer. Close takes things down in reverse order, because
 * the processor holds a raw pointer to the camera: the camera must exist before the processor and
 * outlive it.
 */
#include "device/CDeviceCam.h"

#include "Linux/CameraV4L2.h"
#include "app/CConsoleLog.h"
#include "camera/CProcessImage.h"

#include <cstring>

CDeviceCam::CDeviceCam(const DeviceInfo &info) : CDeviceBase(info) {}

CDeviceCam::~CDeviceCam() {
  Close();
}

bool CDeviceCam::Open() {
  // A camera without a node would "open" and then read nothing for ever.
  if (!m_info.pDevPath || !*m_info.pDevPath) {
    CConsoleLog::Line("[Server]camera board without a video node: not opened");
    return false;
  }
  auto camera = std::make_unique<CameraV4L2>();
  if (!camera->Open(m_info.pDevPath, kWidth, kHeight, kFps)) {
    CConsoleLog::Printf("[Server]camera %s did not open\n", m_info.pDevPath);
    Close();
    return false;
  }
  return OpenOn(std::move(camera), ImageSettings::Load());
}

bool CDeviceCam::OpenOn(std::unique_ptr<CCameraBase> camera,
                        const ImageSettings &settings) {
  // Closing first means a second OpenOn stops the earlier image thread before the camera it uses
  // is replaced.
  Close();
  m_pCamera = std::move(camera);
  m_pImage = std::make_unique<CProcessImage>(m_pCamera.get(), settings);
  if (!m_pImage->Start()) {
    Close();
    return false;
  }
  return true;
}

void CDeviceCam::Close() {
  m_bOpen = false;
  // The image thread uses the camera: it goes first.
  if (m_pImage) {
    m_pImage->Stop();
    m_pImage.reset();
  }
  m_pCamera.reset();
}

int CDeviceCam::Read(void *buf, int len) {
  if (!m_pImage || len < static_cast<int>(sizeof(LtReport)))
    return -1;
  LtReport report;
  if (!m_pImage->WaitReport(report, kReportWaitMs))
    return 0;
  // The rest of a buffer longer than 24 bytes is zeroed, so it never carries bytes from an earlier
  // read.
  std::memset(buf, 0, len);
  std::memcpy(buf, &report, sizeof report);
  return len;
}

void CDeviceCam::CancelRead() {
  if (m_pImage)
    m_pImage->Interrupt();
}

void CDeviceCam::SetImageParam(int64_t a, int64_t b) {
  if (m_pImage)
    m_pImage->SetImageParam(a, b);
}
