// Capture from a USB camera through video4linux: YUYV frames of a fixed size
// and rate, streamed through memory-mapped buffers, copied once into a frame
// of our own and converted to RGB or grey on request; the camera's
// brightness, contrast, saturation, hue, sharpness, gain and exposure.
//
// Open checks that the node is a capture device that streams, asks for YUYV
// at the given size and refuses a camera that answers with anything else
// (the conversions assume packed YUYV rows of exactly that width). A failed
// open leaves nothing behind: every buffer mapped so far is unmapped and the
// descriptor closed.
//
// Console: the refusals of the node (cannot identify, no device, cannot open,
// not a capture device ...) and a failed control setting go to standard
// error; failed requests ("VIDIOC_S_FMT error 5, Input/output error") and the
// control query's lines go to standard output.
//
// Threads: as CCameraBase says.
#ifndef CAMERAV4L2_H
#define CAMERAV4L2_H

#include "camera/CCameraBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CameraV4L2 final : public CCameraBase {
public:
  // The controls, by index.
  static constexpr int kControls = 7;
  // Buffers asked for; at least two are needed to stream.
  static constexpr unsigned kWantedBuffers = 4;

  CameraV4L2();
  // Stops streaming, unmaps and closes.
  ~CameraV4L2() override;

  void ToRGB(unsigned char *out) override;
  void ToGray(unsigned char *out) override;
  // Opens device for YUYV capture at width x height (width even) and fps
  // frames per second and starts streaming. A camera still open is closed
  // first.
  bool Open(const char *device, int width, int height, int fps) override;
  // Sets control index (0..6) to value; false for an index outside the
  // table, a value outside the limits queried at open, a closed camera, or a
  // request the camera refuses.
  bool SetControl(int index, int value) override;
  // Tries up to floor(budgetMillis x 1000 / (tryMicros + 1000)) + 1 times to
  // take a frame, each try waiting at most tryMicros for the node to turn
  // readable and sleeping 1 ms after a failure. After more than one second
  // of failed tries in total (each counted as tryMicros + 1 ms, across calls;
  // a frame starts the count again) the camera is closed for good.
  bool WaitFrame(unsigned tryMicros, int budgetMillis) override;
  // The limits queried at open; -1 for an index outside 0..6, and 0 for a
  // control the camera does not have.
  int GetControlMin(int index) override;
  int GetControlMax(int index) override;
  int GetControlDefault(int index) override;

  // The last frame taken (YUYV, FrameBytes() bytes); null when not opened.
  const unsigned char *Frame() const { return m_pFrame.get(); }
  std::size_t FrameBytes() const {
    return static_cast<std::size_t>(m_iWidth) * m_iHeight * 2;
  }

  // The video4linux control id of each index.
  static uint32_t ControlId(int index);

private:
  struct MappedBuffer {
    void *start;
    std::size_t length;
  };
  struct Control {
    uint32_t id;
    int32_t maximum;
    int32_t minimum;
    int32_t defaultValue;
  };

  bool OpenDevice();
  bool InitDevice();
  bool CheckFormat(uint32_t pixelFormat, uint32_t width, uint32_t height,
                   uint32_t bytesPerLine);
  void QueryControls();
  bool MapBuffers();
  bool StartDevice();
  // Takes one filled buffer, if there is one, into the frame copy.
  const unsigned char *Get();
  // Streams off, unmaps and closes, reporting what fails; only when open.
  void Close();
  // Unmaps and closes without a word (an open that failed half-way).
  void Release();
  // Waits at most micros for the node to turn readable.
  bool WaitReadable(unsigned micros);

  int m_iWidth = 0;
  int m_iHeight = 0;
  int m_iFps = 0;
  int m_iHalfWidth = 0;
  std::unique_ptr<unsigned char[]> m_pFrame;
  std::string m_strDevice;
  int m_iFd = -1;
  std::vector<MappedBuffer> m_pBuffers;
  unsigned m_iBuffers = 0;
  unsigned m_uFailedWaitMicros = 0;
  Control m_controls[kControls];
};

#endif // CAMERAV4L2_H
