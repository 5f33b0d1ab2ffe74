// An emulated USB camera for tests, built on umockdev: a video4linux node
// that the real open, ioctl, mmap and poll of the code under test reach.
//
// The program must run inside umockdev's preload (board_add_test(...
// UMOCKDEV) does it).
//
//   EmulatedCamera camera;                 // owns its testbed, /dev/video0
//   CameraV4L2 capture;
//   capture.Open(camera.DevNode().c_str(), 320, 240, 90);
//   camera.DeliverFrame(yuyv);             // fills the oldest queued buffer
//   capture.WaitFrame(10000, 500);         // dequeues it
//   camera.FailIoctl(CameraIoctl::QueryBuf, EIO, 1);  // the next one fails
//
// The node is a plain file with room for every buffer, so that mapping it
// works; stat still reports a character device (umockdev takes the device
// number from the record). Each buffer lies at a page-aligned offset of the
// file, and DeliverFrame writes a frame there, where the client's mapping
// sees it. poll on a plain file reports it readable at once; VIDIOC_DQBUF
// fails with EAGAIN until a frame has been delivered, as a non-blocking
// capture node does.
//
// The requests answered: VIDIOC_QUERYCAP, VIDIOC_CROPCAP, VIDIOC_S_CROP,
// VIDIOC_S_FMT, VIDIOC_S_PARM, VIDIOC_QUERYCTRL, VIDIOC_S_CTRL, VIDIOC_G_CTRL,
// VIDIOC_REQBUFS, VIDIOC_QUERYBUF, VIDIOC_QBUF, VIDIOC_DQBUF,
// VIDIOC_STREAMON and VIDIOC_STREAMOFF. Any other request fails with ENOTTY.
// Every request is counted and logged in order, and each can be made to fail
// with a chosen errno.
//
// Threads: umockdev answers the requests on the worker thread of the
// testbed, which the fixture owns. The member functions are called from the
// test's threads, also while requests are being answered; the fixture's state
// is guarded by one mutex.
#ifndef TESTS_SUPPORT_EMULATEDCAMERA_H
#define TESTS_SUPPORT_EMULATEDCAMERA_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

// The requests the emulated node answers.
enum class CameraIoctl {
  QueryCap,
  CropCap,
  SetCrop,
  SetFormat,
  SetParm,
  QueryCtrl,
  SetCtrl,
  GetCtrl,
  ReqBufs,
  QueryBuf,
  QBuf,
  DQBuf,
  StreamOn,
  StreamOff,
};
constexpr int kCameraIoctlKinds = 14;
const char *CameraIoctlName(CameraIoctl request);

// The limits a control reports.
struct CameraControlRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t defaultValue = 0;
};

// What to emulate. The defaults are a camera that does everything the
// capture asks for at 320 x 240.
struct CameraSpec {
  // Capabilities answered by VIDIOC_QUERYCAP: of the whole device, and of
  // this node (device_caps, valid when `capabilities` has
  // V4L2_CAP_DEVICE_CAPS).
  uint32_t capabilities;
  uint32_t deviceCaps;
  bool cropCap = true; // false: VIDIOC_CROPCAP fails with EINVAL
  // The format VIDIOC_S_FMT answers with; each unset field echoes the
  // request (bytesperline: width x 2).
  std::optional<uint32_t> answerPixelFormat;
  std::optional<uint32_t> answerWidth;
  std::optional<uint32_t> answerHeight;
  std::optional<uint32_t> answerBytesPerLine;
  // Buffers VIDIOC_REQBUFS grants at most (it grants what is asked up to
  // this), and the length of each; 0 means 320 x 240 x 2.
  uint32_t maxBuffers = 4;
  uint32_t bufferLength = 0;
  // VIDIOC_QUERYBUF answers this buffer with an offset that is not page
  // aligned, so that mapping it fails; negative: none.
  int misalignedBuffer = -1;
  // Controls by id; a missing id fails VIDIOC_QUERYCTRL and VIDIOC_S_CTRL
  // with EINVAL.
  std::map<uint32_t, CameraControlRange> controls;
  // The node's name: /dev/video<number>.
  int number = 0;

  CameraSpec();
};

// How DeliverFrame fills in the record that VIDIOC_DQBUF returns.
struct FrameOptions {
  std::optional<uint32_t> bytesUsed;     // default: the bytes delivered
  std::optional<uint32_t> reportedIndex; // default: the buffer's own index
};

class EmulatedCamera {
public:
  // Creates the testbed and the camera (a USB device, its interface and the
  // video4linux node). Aborts with a message when the program does not run
  // inside umockdev's preload.
  explicit EmulatedCamera(const CameraSpec &wanted = CameraSpec());
  ~EmulatedCamera();
  EmulatedCamera(const EmulatedCamera &) = delete;
  EmulatedCamera &operator=(const EmulatedCamera &) = delete;

  // "/dev/videoN", as the client opens it.
  const std::string &DevNode() const { return m_strDevNode; }
  // The plain file behind the node; the client's mappings name it in
  // /proc/self/maps.
  const std::string &BackingFile() const { return m_strBackingFile; }
  // How many mappings of the node the process holds.
  int MappingCount() const;
  // How many descriptors of the node the process holds (the fixture's own
  // not counted).
  int OpenDescriptors() const;

  // Writes a frame into the oldest queued buffer and makes it ready for
  // VIDIOC_DQBUF. False when the camera is not streaming or no buffer is
  // queued. At most the buffer's length is written.
  bool DeliverFrame(const std::vector<uint8_t> &bytes,
                    const FrameOptions &options = FrameOptions());

  // Makes request fail with errnoValue: after `after` more calls have
  // succeeded, for the next `times` calls, or for every call when times is
  // negative. An errnoValue of 0 stops failing it. Failed calls are counted
  // and logged.
  void FailIoctl(CameraIoctl request, int errnoValue, int times = -1,
                 int after = 0);

  unsigned CallCount(CameraIoctl request) const;
  // Every answered request in order, failed ones included.
  std::vector<CameraIoctl> Requests() const;
  void ClearRequests();

  // What the client asked for.
  struct Format {
    uint32_t width = 0, height = 0, pixelFormat = 0, field = 0;
  };
  Format RequestedFormat() const;
  // The frame interval of the last VIDIOC_S_PARM (numerator, denominator).
  std::pair<uint32_t, uint32_t> TimePerFrame() const;
  // The rectangle of the last VIDIOC_S_CROP (left, top, width, height).
  std::vector<int32_t> CropRect() const;
  std::optional<int32_t> ControlValue(uint32_t id) const;

  bool Streaming() const;
  // Buffers queued by the client and not yet filled.
  unsigned QueuedBuffers() const;
  // Buffers filled and waiting for VIDIOC_DQBUF.
  unsigned ReadyBuffers() const;

  struct State; // defined in the source file

private:
  UMockdevTestbed *m_pTestbed = nullptr;
  std::string m_strDevNode;
  std::string m_strBackingFile;
  int m_iBackingFd = -1; // written by DeliverFrame
  std::unique_ptr<State> m_pState;
};

#endif // TESTS_SUPPORT_EMULATEDCAMERA_H
