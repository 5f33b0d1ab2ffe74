#include "Linux/CameraV4L2.h"

#include "app/CConsoleLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t kControlIds[CameraV4L2::kControls] = {
    V4L2_CID_BRIGHTNESS,        // 0x980900
    V4L2_CID_CONTRAST,          // 0x980901
    V4L2_CID_SATURATION,        // 0x980902
    V4L2_CID_HUE,               // 0x980903
    V4L2_CID_SHARPNESS,         // 0x98091b
    V4L2_CID_GAIN,              // 0x980913
    V4L2_CID_EXPOSURE_ABSOLUTE, // 0x9a0902
};

// Sizes and rates beyond these are no camera's; they also keep the frame
// arithmetic far from overflow.
constexpr int kMaxSide = 8192;
constexpr int kMaxFps = 1000;
// The most buffers a video4linux queue holds; a larger grant is a driver
// fault, and only these many are used.
constexpr unsigned kMaxBuffers = VIDEO_MAX_FRAME;
// One second of failed waiting ends the capture.
constexpr unsigned long long kFailedWaitLimitMicros = 1000000;
constexpr int kMaxAttempts = 100;

// A request, repeated while a signal interrupts it (at most 100 attempts).
int Xioctl(int fd, unsigned long request, void *arg) {
  int result;
  int attempts = 0;
  do {
    result = ioctl(fd, request, arg);
  } while (result == -1 && errno == EINTR && ++attempts < kMaxAttempts);
  return result;
}

// One line on standard error, written in one piece.
void ErrorLine(const std::string &text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// "X error <errno>, <text>" on standard output, for a failed request.
void Report(const char *what) {
  const int err = errno;
  CConsoleLog::Printf("%s error %d, %s\n", what, err, std::strerror(err));
}

std::string ErrnoText(int err) {
  return std::to_string(err) + ", " + std::strerror(err);
}

unsigned char Clamp(int value) {
  return static_cast<unsigned char>(std::min(255, std::max(0, value)));
}

} // namespace

uint32_t CameraV4L2::ControlId(int index) {
  return index >= 0 && index < kControls ? kControlIds[index] : 0;
}

CameraV4L2::CameraV4L2() {
  for (int i = 0; i < kControls; ++i)
    m_controls[i] = {kControlIds[i], 0, 0, 0};
}

CameraV4L2::~CameraV4L2() {
  Close();
  Release();
}

bool CameraV4L2::Open(const char *device, int width, int height, int fps) {
  Close();
  Release();
  if (!device || width <= 0 || width > kMaxSide || width % 2 != 0 ||
      height <= 0 || height > kMaxSide || fps <= 0 || fps > kMaxFps) {
    ErrorLine(std::string(device ? device : "(no device)") +
              ": no capture at that size and rate");
    return false;
  }
  m_iWidth = width;
  m_iHeight = height;
  m_iFps = fps;
  m_iHalfWidth = width / 2;
  m_strDevice = device;
  m_pFrame.reset(new unsigned char[FrameBytes()]());
  m_uFailedWaitMicros = 0;

  if (OpenDevice() && InitDevice() && StartDevice()) {
    m_bOpen = true;
    return true;
  }
  // Whatever step failed, nothing of the device stays with us.
  Release();
  m_pFrame.reset();
  m_strDevice.clear();
  return false;
}

bool CameraV4L2::OpenDevice() {
  struct stat st;
  if (stat(m_strDevice.c_str(), &st) == -1) {
    ErrorLine("Cannot identify '" + m_strDevice + "' :" + ErrnoText(errno));
    return false;
  }
  if (!S_ISCHR(st.st_mode)) {
    ErrorLine(m_strDevice + " is no device");
    return false;
  }
  m_iFd = open(m_strDevice.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (m_iFd == -1) {
    ErrorLine("Cannot open '" + m_strDevice + "' :" + ErrnoText(errno));
    return false;
  }
  return true;
}

bool CameraV4L2::InitDevice() {
  v4l2_capability cap{};
  if (Xioctl(m_iFd, VIDIOC_QUERYCAP, &cap) == -1) {
    if (errno == EINVAL)
      ErrorLine(m_strDevice + " is no V4L2 device");
    else
      Report("VIDIOC_QUERYCAP");
    return false;
  }
  // A camera has several nodes (pictures, metadata); what this node does is
  // in device_caps, where the driver fills it in.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS)
                            ? cap.device_caps
                            : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
    ErrorLine(m_strDevice + " is no video capture device");
    return false;
  }
  if (!(caps & V4L2_CAP_STREAMING)) {
    ErrorLine(m_strDevice + " does not support streaming i/o");
    return false;
  }

  // The whole picture: the default crop rectangle, where cropping exists.
  v4l2_cropcap cropcap{};
  cropcap.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(m_iFd, VIDIOC_CROPCAP, &cropcap) == 0) {
    v4l2_crop crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    crop.c = cropcap.defrect;
    Xioctl(m_iFd, VIDIOC_S_CROP, &crop); // cameras without cropping refuse
  }

  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<uint32_t>(m_iWidth);
  fmt.fmt.pix.height = static_cast<uint32_t>(m_iHeight);
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  fmt.fmt.pix.field = V4L2_FIELD_INTERLACED;
  if (Xioctl(m_iFd, VIDIOC_S_FMT, &fmt) == -1) {
    Report("VIDIOC_S_FMT");
    return false;
  }
  if (!CheckFormat(fmt.fmt.pix.pixelformat, fmt.fmt.pix.width,
                   fmt.fmt.pix.height, fmt.fmt.pix.bytesperline))
    return false;

  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe.numerator = 1;
  parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(m_iFps);
  if (Xioctl(m_iFd, VIDIOC_S_PARM, &parm) == -1) {
    Report("VIDIOC_S_PARM");
    return false;
  }

  QueryControls();
  return MapBuffers();
}

// The driver may adjust the format it was asked for. The copy and the
// conversions read packed YUYV rows of exactly the asked width, so any other
// answer is refused rather than misread.
bool CameraV4L2::CheckFormat(uint32_t pixelFormat, uint32_t width,
                             uint32_t height, uint32_t bytesPerLine) {
  const uint32_t rowBytes = static_cast<uint32_t>(m_iWidth) * 2;
  if (pixelFormat == V4L2_PIX_FMT_YUYV &&
      width == static_cast<uint32_t>(m_iWidth) &&
      height == static_cast<uint32_t>(m_iHeight) &&
      (bytesPerLine == 0 || bytesPerLine == rowBytes))
    return true;
  char fourcc[5] = {static_cast<char>(pixelFormat & 0xFF),
                    static_cast<char>((pixelFormat >> 8) & 0xFF),
                    static_cast<char>((pixelFormat >> 16) & 0xFF),
                    static_cast<char>((pixelFormat >> 24) & 0xFF), 0};
  for (char &c : fourcc)
    if (c && (c < 0x20 || c > 0x7e))
      c = '?';
  ErrorLine(m_strDevice + " does not capture YUYV " + std::to_string(m_iWidth) +
            "x" + std::to_string(m_iHeight) + " (answered " + fourcc + " " +
            std::to_string(width) + "x" + std::to_string(height) + ", " +
            std::to_string(bytesPerLine) + " bytes per line)");
  return false;
}

void CameraV4L2::QueryControls() {
  for (int i = 0; i < kControls; ++i) {
    v4l2_queryctrl query{}; // cleared: a failed query leaves limits of 0
    query.id = kControlIds[i];
    if (Xioctl(m_iFd, VIDIOC_QUERYCTRL, &query) == -1)
      CConsoleLog::Printf(
          errno == EINVAL ? "%d is not supported\n" : "%d error\n", i);
    m_controls[i].maximum = query.maximum;
    m_controls[i].minimum = query.minimum;
    m_controls[i].defaultValue = query.default_value;
  }
}

bool CameraV4L2::MapBuffers() {
  v4l2_requestbuffers req{};
  req.count = kWantedBuffers;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(m_iFd, VIDIOC_REQBUFS, &req) == -1) {
    if (errno == EINVAL)
      ErrorLine(m_strDevice + " does not support memory mapping");
    else
      Report("VIDIOC_REQBUFS");
    return false;
  }
  if (req.count < 2) {
    ErrorLine("Insufficient buffer memory on " + m_strDevice);
    return false;
  }
  const unsigned count = std::min<unsigned>(req.count, kMaxBuffers);
  m_pBuffers.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    // Without the answer there is no length or offset to map.
    if (Xioctl(m_iFd, VIDIOC_QUERYBUF, &buf) == -1) {
      Report("VIDIOC_QUERYBUF");
      return false;
    }
    void *start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                       m_iFd, buf.m.offset);
    if (start == MAP_FAILED) {
      Report("mmap");
      return false;
    }
    m_pBuffers.push_back({start, buf.length});
    m_iBuffers = static_cast<unsigned>(m_pBuffers.size());
  }
  return true;
}

bool CameraV4L2::StartDevice() {
  for (unsigned i = 0; i < m_iBuffers; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Xioctl(m_iFd, VIDIOC_QBUF, &buf) == -1) {
      Report("VIDIOC_QBUF");
      return false;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(m_iFd, VIDIOC_STREAMON, &type) == -1) {
    Report("VIDIOC_STREAMON");
    return false;
  }
  return true;
}

bool CameraV4L2::WaitReadable(unsigned micros) {
  pollfd p{m_iFd, POLLIN, 0};
  const timespec limit{static_cast<time_t>(micros / 1000000),
                       static_cast<long>(micros % 1000000) * 1000};
  return ppoll(&p, 1, &limit, nullptr) > 0 && (p.revents & POLLIN);
}

const unsigned char *CameraV4L2::Get() {
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(m_iFd, VIDIOC_DQBUF, &buf) == -1)
    return nullptr;
  // An index outside the table is a driver fault: there is nothing of ours
  // to read, nor to give back.
  if (buf.index >= m_iBuffers)
    return nullptr;
  const MappedBuffer &mapped = m_pBuffers[buf.index];
  // More bytes than the buffer holds is a driver fault as well: the frame is
  // dropped and the buffer given back. Otherwise at most one frame is taken.
  const bool sane = buf.bytesused <= mapped.length;
  if (sane)
    std::memcpy(m_pFrame.get(), mapped.start,
                std::min<std::size_t>(buf.bytesused, FrameBytes()));
  if (Xioctl(m_iFd, VIDIOC_QBUF, &buf) == -1)
    return nullptr;
  return sane ? m_pFrame.get() : nullptr;
}

bool CameraV4L2::WaitFrame(unsigned tryMicros, int budgetMillis) {
  if (!m_bOpen)
    return false;
  const unsigned long long perAttempt = tryMicros + 1000ULL;
  const unsigned long long attempts =
      static_cast<unsigned long long>(std::max(budgetMillis, 0)) * 1000 /
          perAttempt +
      1;
  unsigned long long failed = m_uFailedWaitMicros;
  for (unsigned long long i = 0; i < attempts; ++i) {
    if (WaitReadable(tryMicros) && Get()) {
      m_uFailedWaitMicros = 0;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    failed += perAttempt;
    if (failed > kFailedWaitLimitMicros) {
      m_uFailedWaitMicros = 0;
      Close();
      return false;
    }
    m_uFailedWaitMicros = static_cast<unsigned>(failed);
  }
  return false;
}

bool CameraV4L2::SetControl(int index, int value) {
  if (index < 0 || index >= kControls)
    return false;
  const Control &control = m_controls[index];
  if (value > control.maximum || value < control.minimum)
    return false;
  if (m_iFd < 0)
    return false;
  v4l2_control request{};
  request.id = control.id;
  request.value = value;
  if (Xioctl(m_iFd, VIDIOC_S_CTRL, &request) == -1) {
    ErrorLine(std::to_string(index) + "error setting");
    return false;
  }
  return true;
}

int CameraV4L2::GetControlMin(int index) {
  return index >= 0 && index < kControls ? m_controls[index].minimum : -1;
}

int CameraV4L2::GetControlMax(int index) {
  return index >= 0 && index < kControls ? m_controls[index].maximum : -1;
}

int CameraV4L2::GetControlDefault(int index) {
  return index >= 0 && index < kControls ? m_controls[index].defaultValue : -1;
}

// Each group of four bytes Y0 U Y1 V is two pixels sharing their colour:
//   r = 1.5 V',  g = (3 U' + 6 V') / 8,  b = 2.016 U'   (U' = U - 128 ...)
// in integers, the divisions as arithmetic right shifts (rounding down, also
// for negative values); each pixel is Y + r, Y - g, Y + b, clamped to a byte.
void CameraV4L2::ToRGB(unsigned char *out) {
  if (!m_pFrame || !out)
    return;
  const unsigned char *in = m_pFrame.get();
  const std::size_t groups = static_cast<std::size_t>(m_iHalfWidth) * m_iHeight;
  for (std::size_t i = 0; i < groups; ++i, in += 4, out += 6) {
    const int y0 = in[0], u = in[1] - 128, y1 = in[2], v = in[3] - 128;
    const int r = (3 * v) >> 1;
    const int g = (3 * u + 6 * v) >> 3;
    const int b = (129 * u) >> 6;
    out[0] = Clamp(y0 + r);
    out[1] = Clamp(y0 - g);
    out[2] = Clamp(y0 + b);
    out[3] = Clamp(y1 + r);
    out[4] = Clamp(y1 - g);
    out[5] = Clamp(y1 + b);
  }
}

void CameraV4L2::ToGray(unsigned char *out) {
  if (!m_pFrame || !out)
    return;
  // Every byte of the width x height x 3 is written below.
  const std::size_t groups = static_cast<std::size_t>(m_iHalfWidth) * m_iHeight;
  const unsigned char *in = m_pFrame.get();
  for (std::size_t i = 0; i < groups; ++i, in += 4, out += 6) {
    out[0] = out[1] = out[2] = in[0];
    out[3] = out[4] = out[5] = in[2];
  }
}

void CameraV4L2::Close() {
  if (!m_bOpen)
    return;
  m_bOpen = false;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(m_iFd, VIDIOC_STREAMOFF, &type) == -1)
    Report("VIDIOC_STREAMOFF");
  for (const MappedBuffer &buffer : m_pBuffers)
    if (munmap(buffer.start, buffer.length) == -1) {
      Report("munmap");
      break;
    }
  m_pBuffers.clear();
  m_iBuffers = 0;
  if (close(m_iFd) == -1)
    Report("close");
  m_iFd = -1; // closed even when close reports an error
}

void CameraV4L2::Release() {
  for (const MappedBuffer &buffer : m_pBuffers)
    munmap(buffer.start, buffer.length);
  m_pBuffers.clear();
  m_iBuffers = 0;
  if (m_iFd >= 0)
    close(m_iFd);
  m_iFd = -1;
}
