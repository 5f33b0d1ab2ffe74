// A camera board: its touch points are light spots found in the frames of
// its video4linux node (the device path).
//
// Open starts the capture (320 x 240 at 90 frames per second) and the
// light-spot image thread on it; Read hands out the image thread's two-pen
// reports (24 bytes, LtReport), waiting a little for one so that the
// reading loop never spins; Close stops the thread and the capture.
//
// Threads: one work thread uses the device (Open, Read, Close);
// SetImageParam may come from a command on another thread (the image thread
// guards its region).
#ifndef CDEVICECAM_H
#define CDEVICECAM_H

#include "device/CDeviceBase.h"

#include <memory>

class CCameraBase;
class CProcessImage;
struct ImageSettings;

class CDeviceCam final : public CDeviceBase {
public:
  // Capture geometry.
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr int kFps = 90;
  // The longest a Read waits for a report.
  static constexpr int kReportWaitMs = 100;

  explicit CDeviceCam(const DeviceInfo &info);
  ~CDeviceCam() override;

  // False without a node (there is nothing to capture from) or when the
  // capture does not open; then nothing is left running.
  bool Open() override;
  // Opens on a camera already opened by the caller (a camera fed frames
  // by a test) with the given settings; takes the camera.
  bool OpenOn(std::unique_ptr<CCameraBase> camera,
              const ImageSettings &settings);
  bool Init() override { return true; }
  // Stops the image thread, then closes the camera. Any number of times.
  void Close() override;
  // One report of LtReport's layout: len (at least 24) when one came, else
  // 0; -1 when not opened or len is too small. Waits up to kReportWaitMs
  // while the camera runs; once it has stopped for good, until a report or
  // CancelRead.
  int Read(void *buf, int len) override;
  void CancelRead() override;
  int Write(const void *, int) override { return 0; }
  void SetImageParam(int64_t a, int64_t b) override;

  CProcessImage *Image() const { return m_pImage.get(); }

private:
  std::unique_ptr<CCameraBase> m_pCamera;
  std::unique_ptr<CProcessImage> m_pImage;
};

#endif // CDEVICECAM_H
