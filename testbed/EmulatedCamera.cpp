/*
 * Emulates a video4linux capture camera inside a umockdev testbed, so that the code under test
 * reaches it through real open, ioctl and mmap calls. The constructor adds USB device, interface
 * and node records and sizes the node's plain backing file for every buffer. It then attaches a
 * handler that answers requests on umockdev's worker thread. Each request is classified, counted,
 * logged, possibly failed on purpose, and then answered by State::Answer on the client's resolved
 * memory. DeliverFrame, called on a test thread, writes a frame at a buffer's offset in the
 * backing file and moves that buffer from the queued to the ready list for VIDIOC_DQBUF. One State
 * mutex orders that thread and the accessors against the handler.
 */
#include "EmulatedCamera.h"

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/videodev2.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The default width and height give the crop bounds and the default buffer length: 320 x 240 x 2 =
// 153600 bytes.
constexpr uint32_t kDefaultWidth = 320;
constexpr uint32_t kDefaultHeight = 240;
constexpr int kVideoMajor = 81;

// The enumerators count from 0 in declaration order, so this indexes the arrays of
// kCameraIoctlKinds entries: failures, counts and names.
int Index(CameraIoctl request) {
  return static_cast<int>(request);
}

// A request code outside this list gives nullopt; the handler then answers ENOTTY without counting
// or logging it.
std::optional<CameraIoctl> Classify(unsigned long request) {
  switch (request) {
  case VIDIOC_QUERYCAP:
    return CameraIoctl::QueryCap;
  case VIDIOC_CROPCAP:
    return CameraIoctl::CropCap;
  case VIDIOC_S_CROP:
    return CameraIoctl::SetCrop;
  case VIDIOC_S_FMT:
    return CameraIoctl::SetFormat;
  case VIDIOC_S_PARM:
    return CameraIoctl::SetParm;
  case VIDIOC_QUERYCTRL:
    return CameraIoctl::QueryCtrl;
  case VIDIOC_S_CTRL:
    return CameraIoctl::SetCtrl;
  case VIDIOC_G_CTRL:
    return CameraIoctl::GetCtrl;
  case VIDIOC_REQBUFS:
    return CameraIoctl::ReqBufs;
  case VIDIOC_QUERYBUF:
    return CameraIoctl::QueryBuf;
  case VIDIOC_QBUF:
    return CameraIoctl::QBuf;
  case VIDIOC_DQBUF:
    return CameraIoctl::DQBuf;
  case VIDIOC_STREAMON:
    return CameraIoctl::StreamOn;
  case VIDIOC_STREAMOFF:
    return CameraIoctl::StreamOff;
  default:
    return std::nullopt;
  }
}

// The size of the argument each request passes.
size_t ArgumentSize(CameraIoctl request) {
  // The number of bytes of client memory resolved for the request; each must equal the struct that
  // Answer copies in and out, or the handler reports EFAULT.
  switch (request) {
  case CameraIoctl::QueryCap:
    return sizeof(v4l2_capability);
  case CameraIoctl::CropCap:
    return sizeof(v4l2_cropcap);
  case CameraIoctl::SetCrop:
    return sizeof(v4l2_crop);
  case CameraIoctl::SetFormat:
    return sizeof(v4l2_format);
  case CameraIoctl::SetParm:
    return sizeof(v4l2_streamparm);
  case CameraIoctl::QueryCtrl:
    return sizeof(v4l2_queryctrl);
  case CameraIoctl::SetCtrl:
  case CameraIoctl::GetCtrl:
    return sizeof(v4l2_control);
  case CameraIoctl::ReqBufs:
    return sizeof(v4l2_requestbuffers);
  case CameraIoctl::QueryBuf:
  case CameraIoctl::QBuf:
  case CameraIoctl::DQBuf:
    return sizeof(v4l2_buffer);
  case CameraIoctl::StreamOn:
  case CameraIoctl::StreamOff:
    return sizeof(int);
  }
  return 0;
}

// Orders the fixture's threads for ThreadSanitizer: umockdev hands each
// request to the answering thread and the answer back in uninstrumented code.
// The answering thread takes this mutex when a request begins and ends; the
// test thread takes it after setting the camera up and before taking it down.
std::mutex &Handover() {
  // A function-local static, so the answering thread and the test thread lock the same mutex,
  // constructed on first use.
  static std::mutex mutex;
  return mutex;
}
// Locks and releases at once; it guards no data and only orders the two threads.
void SyncHandover() {
  std::lock_guard<std::mutex> lock(Handover());
}

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "EmulatedCamera: %s\n", what.c_str());
  std::abort();
}

// Only true when umockdev's preload library is named in LD_PRELOAD, which is what routes the
// node's calls to the testbed.
bool RunningUnderUmockdev() {
  const char *preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "umockdev-preload");
}

// Rounds up to a whole number of pages: with 4096-byte pages, 153600 becomes (157695 / 4096) *
// 4096 = 38 * 4096 = 155648, while an exact multiple stays unchanged.
uint32_t PageAligned(uint32_t length) {
  const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  return (length + page - 1) / page * page;
}

} // namespace

const char *CameraIoctlName(CameraIoctl request) {
  // The table follows the CameraIoctl declaration order, since it is indexed by Index.
  static const char *const names[kCameraIoctlKinds] = {
      "QUERYCAP",  "CROPCAP", "S_CROP",   "S_FMT",    "S_PARM",
      "QUERYCTRL", "S_CTRL",  "G_CTRL",   "REQBUFS",  "QUERYBUF",
      "QBUF",      "DQBUF",   "STREAMON", "STREAMOFF"};
  return names[Index(request)];
}

// The capabilities include V4L2_CAP_DEVICE_CAPS, so the answered device_caps counts; seven integer
// controls get their minimum, maximum and default.
CameraSpec::CameraSpec()
    : capabilities(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING |
                   V4L2_CAP_DEVICE_CAPS),
      deviceCaps(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING) {
  controls[V4L2_CID_BRIGHTNESS] = {-64, 64, 0};
  controls[V4L2_CID_CONTRAST] = {0, 95, 32};
  controls[V4L2_CID_SATURATION] = {0, 100, 64};
  controls[V4L2_CID_HUE] = {-2000, 2000, 0};
  controls[V4L2_CID_SHARPNESS] = {1, 7, 2};
  controls[V4L2_CID_GAIN] = {0, 255, 32};
  controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {1, 5000, 157};
}

// Everything the node's answers depend on. The fields below `mutex` are
// guarded by it; the others are fixed once the camera exists.
struct EmulatedCamera::State {
  CameraSpec wanted;
  // The length VIDIOC_QUERYBUF and VIDIOC_DQBUF report, and the most bytes DeliverFrame writes.
  uint32_t bufferLength = 0;
  uint32_t stride = 0; // distance of the buffers in the file, page aligned
  UMockdevIoctlBase *handler = nullptr;

  mutable std::mutex mutex;
  // Injected failures for one request kind: `after` counts down first, then `remaining`. A
  // negative remaining never reaches zero, so the request fails for good.
  struct Failure {
    int errnoValue = 0;
    int remaining = 0; // negative: always
    int after = 0;     // calls that succeed before the failures
  } failures[kCameraIoctlKinds];
  unsigned counts[kCameraIoctlKinds] = {};
  // Every classified request in arrival order, including those failed on purpose.
  std::vector<CameraIoctl> log;
  Format format;
  std::pair<uint32_t, uint32_t> timePerFrame{0, 0};
  std::vector<int32_t> crop;
  // Only the values set by VIDIOC_S_CTRL; VIDIOC_G_CTRL falls back to the control's default for
  // the others.
  std::map<uint32_t, int32_t> values;
  // The count granted by the last VIDIOC_REQBUFS; valid indices are below it.
  uint32_t buffers = 0;
  bool streaming = false;
  std::deque<uint32_t> queued; // oldest first
  struct Ready {
    uint32_t index;
    uint32_t bytesUsed;
    // The index VIDIOC_DQBUF reports, which may differ from `index`; the offset always comes from
    // `index`.
    uint32_t reportedIndex;
  };
  std::deque<Ready> ready;
  // Increases on each dequeue and is never reset, neither by VIDIOC_REQBUFS nor by
  // VIDIOC_STREAMOFF.
  uint32_t sequence = 0;

  // A buffer is known while it is queued or ready; VIDIOC_QBUF refuses a known index, so no buffer
  // is queued twice.
  bool Known(uint32_t index) const {
    if (std::find(queued.begin(), queued.end(), index) != queued.end())
      return true;
    for (const Ready &r : ready)
      if (r.index == index)
        return true;
    return false;
  }

  // Counts and logs the request; the errno it must fail with, or 0.
  int Account(CameraIoctl request) {
    const int i = Index(request);
    ++counts[i];
    log.push_back(request);
    Failure &failure = failures[i];
    if (failure.errnoValue == 0 || failure.remaining == 0)
      return 0;
    if (failure.after > 0) {
      --failure.after;
      return 0;
    }
    if (failure.remaining > 0)
      --failure.remaining;
    return failure.errnoValue;
  }

  // Answers one request on `arg` (ArgumentSize bytes); 0 or an errno.
  int Answer(CameraIoctl request, uint8_t *arg) {
    switch (request) {
    case CameraIoctl::QueryCap: {
      // Zero-initialised, so every field that is not set below reads as zero.
      v4l2_capability cap{};
      std::snprintf(reinterpret_cast<char *>(cap.driver), sizeof cap.driver,
                    "emulated");
      std::snprintf(reinterpret_cast<char *>(cap.card), sizeof cap.card,
                    "USB 2.0 Camera");
      std::snprintf(reinterpret_cast<char *>(cap.bus_info), sizeof cap.bus_info,
                    "usb-0000:00:14.0-1");
      cap.version = 0x060100;
      cap.capabilities = wanted.capabilities;
      cap.device_caps = wanted.deviceCaps;
      std::memcpy(arg, &cap, sizeof cap);
      return 0;
    }
    case CameraIoctl::CropCap: {
      v4l2_cropcap cropcap;
      std::memcpy(&cropcap, arg, sizeof cropcap);
      if (!wanted.cropCap || cropcap.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return EINVAL;
      // The default rectangle is inset 4 pixels left and right and 2 at top and bottom: 312 x 236
      // at (4, 2).
      cropcap.bounds = {0, 0, kDefaultWidth, kDefaultHeight};
      cropcap.defrect = {4, 2, kDefaultWidth - 8, kDefaultHeight - 4};
      cropcap.pixelaspect = {1, 1};
      std::memcpy(arg, &cropcap, sizeof cropcap);
      return 0;
    }
    case CameraIoctl::SetCrop: {
      v4l2_crop c;
      std::memcpy(&c, arg, sizeof c);
      // Stored as asked, with no check against the crop bounds.
      crop = {c.c.left, c.c.top, static_cast<int32_t>(c.c.width),
              static_cast<int32_t>(c.c.height)};
      return 0;
    }
    case CameraIoctl::SetFormat: {
      v4l2_format f;
      std::memcpy(&f, arg, sizeof f);
      if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return EINVAL;
      // Records the request before the answer overrides it. Example: 640 x 480 asked with
      // answerWidth 320 answers 320 x 480, bytesperline 640, sizeimage 307200.
      format = {f.fmt.pix.width, f.fmt.pix.height, f.fmt.pix.pixelformat,
                f.fmt.pix.field};
      v4l2_pix_format &pix = f.fmt.pix;
      pix.width = wanted.answerWidth.value_or(pix.width);
      pix.height = wanted.answerHeight.value_or(pix.height);
      pix.pixelformat = wanted.answerPixelFormat.value_or(pix.pixelformat);
      pix.field = V4L2_FIELD_NONE;
      pix.bytesperline = wanted.answerBytesPerLine.value_or(pix.width * 2);
      pix.sizeimage = pix.bytesperline * pix.height;
      std::memcpy(arg, &f, sizeof f);
      return 0;
    }
    case CameraIoctl::SetParm: {
      v4l2_streamparm p;
      std::memcpy(&p, arg, sizeof p);
      if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return EINVAL;
      timePerFrame = {p.parm.capture.timeperframe.numerator,
                      p.parm.capture.timeperframe.denominator};
      // The requested interval is echoed unchanged; only the capability flag is added.
      p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      std::memcpy(arg, &p, sizeof p);
      return 0;
    }
    case CameraIoctl::QueryCtrl: {
      v4l2_queryctrl q;
      std::memcpy(&q, arg, sizeof q);
      const auto it = wanted.controls.find(q.id);
      if (it == wanted.controls.end())
        return EINVAL;
      q.type = V4L2_CTRL_TYPE_INTEGER;
      std::snprintf(reinterpret_cast<char *>(q.name), sizeof q.name,
                    "control %x", q.id);
      q.minimum = it->second.minimum;
      q.maximum = it->second.maximum;
      q.default_value = it->second.defaultValue;
      q.step = 1;
      q.flags = 0;
      std::memcpy(arg, &q, sizeof q);
      return 0;
    }
    case CameraIoctl::SetCtrl:
    case CameraIoctl::GetCtrl: {
      v4l2_control c;
      std::memcpy(&c, arg, sizeof c);
      const auto it = wanted.controls.find(c.id);
      if (it == wanted.controls.end())
        return EINVAL;
      if (request == CameraIoctl::GetCtrl) {
        const auto value = values.find(c.id);
        c.value =
            value == values.end() ? it->second.defaultValue : value->second;
        std::memcpy(arg, &c, sizeof c);
        return 0;
      }
      // Both bounds are accepted; an out-of-range value is refused with ERANGE and not stored.
      if (c.value < it->second.minimum || c.value > it->second.maximum)
        return ERANGE;
      values[c.id] = c.value;
      return 0;
    }
    case CameraIoctl::ReqBufs: {
      v4l2_requestbuffers r;
      std::memcpy(&r, arg, sizeof r);
      if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_MMAP)
        return EINVAL;
      if (streaming)
        return EBUSY;
      // Grants min(asked, maxBuffers), possibly 0. The lists are cleared because the old indices
      // no longer name granted buffers.
      r.count = std::min(r.count, wanted.maxBuffers);
      buffers = r.count;
      queued.clear();
      ready.clear();
      std::memcpy(arg, &r, sizeof r);
      return 0;
    }
    case CameraIoctl::QueryBuf:
    case CameraIoctl::QBuf:
    case CameraIoctl::DQBuf: {
      v4l2_buffer b;
      std::memcpy(&b, arg, sizeof b);
      if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP)
        return EINVAL;
      // VIDIOC_DQBUF is handled before the index check, as the client names no index. The oldest
      // ready buffer is handed out.
      if (request == CameraIoctl::DQBuf) {
        if (!streaming)
          return EINVAL;
        if (ready.empty())
          return EAGAIN;
        const Ready r = ready.front();
        ready.pop_front();
        b.index = r.reportedIndex;
        b.bytesused = r.bytesUsed;
        b.length = bufferLength;
        b.m.offset = r.index * stride;
        b.flags = V4L2_BUF_FLAG_MAPPED;
        b.field = V4L2_FIELD_NONE;
        b.sequence = sequence++;
        std::memcpy(arg, &b, sizeof b);
        return 0;
      }
      // VIDIOC_QBUF and VIDIOC_QUERYBUF need an index below the granted count.
      if (b.index >= buffers)
        return EINVAL;
      if (request == CameraIoctl::QBuf) {
        if (Known(b.index))
          return EINVAL;
        queued.push_back(b.index);
        b.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_QUEUED;
        std::memcpy(arg, &b, sizeof b);
        return 0;
      }
      b.length = bufferLength;
      b.m.offset = b.index * stride;
      // The one-byte shift makes the offset not page aligned, which mmap refuses.
      if (static_cast<int>(b.index) == wanted.misalignedBuffer)
        b.m.offset += 1;
      b.bytesused = 0;
      b.flags = V4L2_BUF_FLAG_MAPPED;
      std::memcpy(arg, &b, sizeof b);
      return 0;
    }
    case CameraIoctl::StreamOn:
    case CameraIoctl::StreamOff: {
      int type;
      std::memcpy(&type, arg, sizeof type);
      if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return EINVAL;
      if (request == CameraIoctl::StreamOn) {
        // Streaming needs granted buffers, so a VIDIOC_REQBUFS of 0 keeps VIDIOC_STREAMON failing.
        if (buffers == 0)
          return EINVAL;
        streaming = true;
      } else {
        // As the kernel does: every buffer returns to the client.
        streaming = false;
        queued.clear();
        ready.clear();
      }
      return 0;
    }
    }
    // Reached only for a value outside the enumerators.
    return ENOTTY;
  }
};

namespace {

using State = EmulatedCamera::State;

// Runs on umockdev's worker thread once per ioctl on the node; `user` is the State the constructor
// connected.
gboolean OnHandleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                       gpointer user) {
  auto *state = static_cast<State *>(user);
  SyncHandover();
  const std::optional<CameraIoctl> kind =
      Classify(umockdev_ioctl_client_get_request(client));
  int err = ENOTTY;
  if (kind) {
    const size_t size = ArgumentSize(*kind);
    GError *error = nullptr;
    // Resolves `size` bytes from offset 0 of the client's argument. A resolve error is freed and
    // leaves data null, which becomes EFAULT below.
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(
        umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (error)
      g_error_free(error);
    std::lock_guard<std::mutex> lock(state->mutex);
    // Accounting comes before the argument check, so an injected errno wins over EFAULT and the
    // call is counted either way.
    err = state->Account(*kind);
    if (err == 0) {
      if (!data || static_cast<size_t>(data->data_len) < size)
        err = EFAULT;
      else
        err = state->Answer(*kind, data->data);
    }
    if (data)
      g_object_unref(data); // written back to the client with the answer
  }
  SyncHandover();
  // Completes with -1 and the errno on failure, or 0 on success.
  umockdev_ioctl_client_complete(client, err ? -1 : 0, err);
  // TRUE marks the request as handled here.
  return TRUE;
}

} // namespace

EmulatedCamera::EmulatedCamera(const CameraSpec &wanted)
    : m_pState(std::make_unique<State>()) {
  if (!RunningUnderUmockdev())
    Fail("run this program under umockdev-wrapper "
         "(testbed/run-in-umockdev)");
  m_pTestbed = umockdev_testbed_new();

  State &state = *m_pState;
  state.wanted = wanted;
  // A zero bufferLength in the spec means 320 x 240 x 2 = 153600.
  state.bufferLength = wanted.bufferLength ? wanted.bufferLength
                                           : kDefaultWidth * kDefaultHeight * 2;
  state.stride = PageAligned(state.bufferLength);

  const std::string n = std::to_string(wanted.number);
  // The port number is one above the node number: number 0 gives port 1-1 and /dev/video0.
  const std::string port = "1-" + std::to_string(wanted.number + 1);
  const std::string usbPath = "/devices/pci0000:00/0000:00:14.0/usb1/" + port;
  const std::string interfacePath = usbPath + "/" + port + ":1.0";
  const std::string videoPath = interfacePath + "/video4linux/video" + n;
  m_strDevNode = "/dev/video" + n;
  // Outermost first, as the kernel announces them.
  const std::string records[] = {
      "P: " + usbPath +
          "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=1908"
          "\nA: idProduct=2311\nA: product=USB 2.0 Camera\n",
      "P: " + interfacePath +
          "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=uvcvideo"
          "\nE: INTERFACE=14/1/0\nA: bInterfaceNumber=00\n",
      // Created with contents: a plain file, which can be mapped.
      "P: " + videoPath + "\nN: video" + n +
          "=00\nE: SUBSYSTEM=video4linux\nE: DEVNAME=" + m_strDevNode +
          "\nA: dev=" + std::to_string(kVideoMajor) + ":" + n +
          "\nA: name=USB 2.0 Camera\n",
  };
  for (const std::string &record : records) {
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_pTestbed, record.c_str(), &error))
      Fail(std::string("cannot add the camera: ") +
           (error ? error->message : "unknown error"));
  }

  // Room for every buffer the camera may grant.
  gchar *root = umockdev_testbed_get_root_dir(m_pTestbed);
  // The testbed root joined with /dev/videoN is the plain file created from the node record.
  m_strBackingFile = std::string(root) + m_strDevNode;
  g_free(root);
  m_iBackingFd = open(m_strBackingFile.c_str(), O_RDWR | O_CLOEXEC);
  // Room for maxBuffers strides, and at least one when maxBuffers is 0: for example 4 x 155648 =
  // 622592 bytes.
  if (m_iBackingFd < 0 ||
      ftruncate(m_iBackingFd, static_cast<off_t>(state.stride) *
                                  std::max<uint32_t>(wanted.maxBuffers, 1)) !=
          0)
    Fail("cannot size " + m_strBackingFile);

  state.handler = umockdev_ioctl_base_new();
  // The State's address is handed to the handler; m_pState keeps it alive until the destructor has
  // detached the handler.
  g_signal_connect(state.handler, "handle-ioctl", G_CALLBACK(OnHandleIoctl),
                   &state);
  // Orders all the setup writes to State before the answering thread's first request.
  SyncHandover();
  if (!umockdev_testbed_attach_ioctl(m_pTestbed, m_strDevNode.c_str(),
                                     state.handler, nullptr))
    Fail("cannot attach the ioctl handler to " + m_strDevNode);
}

EmulatedCamera::~EmulatedCamera() {
  // Detaches first, so no new request reaches the handler before it and the testbed are released.
  umockdev_testbed_detach_ioctl(m_pTestbed, m_strDevNode.c_str(), nullptr);
  g_object_unref(m_pState->handler);
  g_object_unref(m_pTestbed);
  SyncHandover(); // the answering thread's last request is over
  if (m_iBackingFd >= 0)
    close(m_iBackingFd);
}

int EmulatedCamera::MappingCount() const {
  // Each mapping is one line of /proc/self/maps that ends with the backing file's path.
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= m_strBackingFile.size() &&
        line.compare(line.size() - m_strBackingFile.size(),
                     m_strBackingFile.size(), m_strBackingFile) == 0)
      ++count;
  return count;
}

int EmulatedCamera::OpenDescriptors() const {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return -1;
  int count = 0;
  while (const dirent *entry = readdir(dir)) {
    // Skips the . and .. entries and the fixture's own descriptor.
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == m_iBackingFd)
      continue;
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // readlink does not terminate the name, so the string is built from the returned length.
    if (n > 0 && m_strBackingFile == std::string(target, n))
      ++count;
  }
  closedir(dir);
  return count;
}

bool EmulatedCamera::DeliverFrame(const std::vector<uint8_t> &bytes,
                                  const FrameOptions &options) {
  State &state = *m_pState;
  // Takes the same mutex as the handler, so a delivery and a VIDIOC_DQBUF never interleave.
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.streaming || state.queued.empty())
    return false;
  const uint32_t index = state.queued.front();
  // The frame is cut to the buffer length. An empty frame writes nothing and still readies the
  // buffer, with bytesUsed 0.
  const size_t length = std::min<size_t>(bytes.size(), state.bufferLength);
  const off_t offset = static_cast<off_t>(index) * state.stride;
  // On a short or failed write the buffer stays queued, and nothing is made ready.
  if (pwrite(m_iBackingFd, bytes.data(), length, offset) !=
      static_cast<ssize_t>(length))
    return false;
  state.queued.pop_front();
  state.ready.push_back(
      {index, options.bytesUsed.value_or(static_cast<uint32_t>(length)),
       options.reportedIndex.value_or(index)});
  return true;
}

void EmulatedCamera::FailIoctl(CameraIoctl request, int errnoValue, int times,
                               int after) {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  State::Failure &failure = m_pState->failures[Index(request)];
  failure.errnoValue = errnoValue;
  // An errnoValue of 0 clears `remaining`, so Account stops failing; `after` is stored either way.
  failure.remaining = errnoValue ? times : 0;
  failure.after = after;
}

unsigned EmulatedCamera::CallCount(CameraIoctl request) const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return m_pState->counts[Index(request)];
}

std::vector<CameraIoctl> EmulatedCamera::Requests() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  // A copy, taken under the lock while the handler may still be appending.
  return m_pState->log;
}

void EmulatedCamera::ClearRequests() {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  m_pState->log.clear();
}

EmulatedCamera::Format EmulatedCamera::RequestedFormat() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return m_pState->format;
}

std::pair<uint32_t, uint32_t> EmulatedCamera::TimePerFrame() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return m_pState->timePerFrame;
}

std::vector<int32_t> EmulatedCamera::CropRect() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return m_pState->crop;
}

std::optional<int32_t> EmulatedCamera::ControlValue(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  const auto it = m_pState->values.find(id);
  if (it == m_pState->values.end())
    return std::nullopt;
  return it->second;
}

bool EmulatedCamera::Streaming() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return m_pState->streaming;
}

unsigned EmulatedCamera::QueuedBuffers() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return static_cast<unsigned>(m_pState->queued.size());
}

unsigned EmulatedCamera::ReadyBuffers() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return static_cast<unsigned>(m_pState->ready.size());
}
