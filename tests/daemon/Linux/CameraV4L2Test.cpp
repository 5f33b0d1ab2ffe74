// The video4linux capture against an emulated camera: the real open, ioctl,
// mmap and poll reach a umockdev node whose requests the fixture answers and
// whose buffers the fixture fills.
#include "Linux/CameraV4L2.h"

#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "testbed/EmulatedCamera.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <linux/videodev2.h>
#include <string>
#include <vector>

namespace {

// The emulated camera is asked for this size, and every frame the tests build or compare has
// exactly kFrameBytes bytes: two bytes per pixel in YUYV, so 320 x 240 x 2 = 153600.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr size_t kFrameBytes = kWidth * kHeight * 2;
// The RGB and grey conversions write three bytes per pixel, so 320 x 240 x 3 = 230400.
constexpr size_t kRgbBytes = kWidth * kHeight * 3;

// A frame of one group Y0 U Y1 V repeated.
std::vector<uint8_t> UniformFrame(uint8_t y0, uint8_t u, uint8_t y1,
                                  uint8_t v) {
  // Each four-byte group covers two neighbouring pixels. 153600 is a multiple of 4, so the step of
  // 4 fills the whole frame with no partial group at the end.
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < kFrameBytes; i += 4) {
    frame[i] = y0;
    frame[i + 1] = u;
    frame[i + 2] = y1;
    frame[i + 3] = v;
  }
  return frame;
}

// A different seed gives a different byte sequence. Frames compared byte for byte therefore show
// whether the capture returned the new frame or kept a stale one.
std::vector<uint8_t> PatternFrame(unsigned seed) {
  std::vector<uint8_t> frame(kFrameBytes);
  // The +1 keeps seed 0 from starting the recurrence at zero.
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t &byte : frame) {
    x = x * 1664525u + 1013904223u;
    // Each byte takes the top eight bits of the running state, not its low bits.
    byte = static_cast<uint8_t>(x >> 24);
  }
  return frame;
}

// Copies FrameBytes() bytes starting at Frame(). The result is a snapshot that later deliveries
// cannot change under the comparison.
std::vector<uint8_t> FrameOf(const CameraV4L2 &camera) {
  return std::vector<uint8_t>(camera.Frame(),
                              camera.Frame() + camera.FrameBytes());
}

bool OpenCamera(CameraV4L2 &capture, const EmulatedCamera &camera) {
  // The 90 is the frame rate. The first test checks that it reaches the node as a time per frame
  // of 1/90.
  return capture.Open(camera.DevNode().c_str(), kWidth, kHeight, 90);
}

TEST(CameraV4L2Test, OpensStreamsAndClosesThroughTheNode) {
  EmulatedCamera camera;
  {
    // The capture is scoped so that its destructor runs before the checks after the block. Those
    // checks show that the destructor stops streaming, unmaps and closes.
    CameraV4L2 capture;
    ASSERT_TRUE(OpenCamera(capture, camera));
    EXPECT_TRUE(capture.IsOpen());

    using R = CameraIoctl;
    // The order is part of the contract. Capabilities are read before cropping and format, and the
    // format is set before the rate. There are seven control queries. Each of the four granted
    // buffers is queried (and mapped) before any is queued, and streaming starts last.
    const std::vector<CameraIoctl> expected = {
        R::QueryCap,  R::CropCap,   R::SetCrop,   R::SetFormat, R::SetParm,
        R::QueryCtrl, R::QueryCtrl, R::QueryCtrl, R::QueryCtrl, R::QueryCtrl,
        R::QueryCtrl, R::QueryCtrl, R::ReqBufs,   R::QueryBuf,  R::QueryBuf,
        R::QueryBuf,  R::QueryBuf,  R::QBuf,      R::QBuf,      R::QBuf,
        R::QBuf,      R::StreamOn};
    EXPECT_EQ(camera.Requests(), expected);

    const EmulatedCamera::Format format = camera.RequestedFormat();
    EXPECT_EQ(format.width, 320u);
    EXPECT_EQ(format.height, 240u);
    EXPECT_EQ(format.pixelFormat, uint32_t(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(format.field, uint32_t(V4L2_FIELD_INTERLACED));
    EXPECT_EQ(camera.TimePerFrame(), std::make_pair(1u, 90u));
    EXPECT_EQ(camera.CropRect(), (std::vector<int32_t>{4, 2, 312, 236}));
    // Four mappings and four queued buffers match the four QueryBuf and four QBuf entries above.
    EXPECT_EQ(camera.MappingCount(), 4);
    EXPECT_EQ(camera.OpenDescriptors(), 1);
    EXPECT_TRUE(camera.Streaming());
    EXPECT_EQ(camera.QueuedBuffers(), 4u);
  }
  // These checks run after the capture went out of scope: one StreamOff, and no mapping or
  // descriptor left.
  EXPECT_EQ(camera.CallCount(CameraIoctl::StreamOff), 1u);
  EXPECT_FALSE(camera.Streaming());
  EXPECT_EQ(camera.MappingCount(), 0);
  EXPECT_EQ(camera.OpenDescriptors(), 0);
}

TEST(CameraV4L2Test, CameraWithoutCroppingStillOpens) {
  CameraSpec wanted;
  wanted.cropCap = false;
  EmulatedCamera camera(wanted);
  CameraV4L2 capture;
  // With cropCap off, open still succeeds but no crop is ever set.
  EXPECT_TRUE(OpenCamera(capture, camera));
  EXPECT_EQ(camera.CallCount(CameraIoctl::SetCrop), 0u);
}

TEST(CameraV4L2Test, OpeningAgainClosesTheFirstCapture) {
  EmulatedCamera camera;
  {
    CameraV4L2 capture;
    ASSERT_TRUE(OpenCamera(capture, camera));
    // The second Open on the same object first tears down the first capture. That gives one
    // StreamOff, while the mapping and descriptor counts stay at one capture's worth instead of
    // doubling.
    ASSERT_TRUE(OpenCamera(capture, camera));
    EXPECT_EQ(camera.CallCount(CameraIoctl::StreamOff), 1u);
    EXPECT_EQ(camera.MappingCount(), 4);
    EXPECT_EQ(camera.OpenDescriptors(), 1);
  }
  EXPECT_EQ(camera.MappingCount(), 0);
  EXPECT_EQ(camera.OpenDescriptors(), 0);
}

// An interrupted request is repeated, up to 100 attempts in all.
TEST(CameraV4L2Test, InterruptedRequestsAreRepeatedAHundredTimesAtMost) {
  struct Case {
    int interruptions;
    bool opens;
    unsigned attempts;
  } const cases[] = {{3, true, 4}, {99, true, 100}, {100, false, 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.interruptions);
    EmulatedCamera camera;
    // The third argument is how many calls fail, as the three cases show.
    camera.FailIoctl(CameraIoctl::QueryCap, EINTR, c.interruptions);
    CameraV4L2 capture;
    std::string out;
    {
      StdoutCapture console;
      EXPECT_EQ(OpenCamera(capture, camera), c.opens);
      out = console.Text();
    }
    EXPECT_EQ(camera.CallCount(CameraIoctl::QueryCap), c.attempts);
    if (!c.opens) {
      // A failing request is reported on stdout with the errno value and its text. Here that is
      // EINTR.
      EXPECT_EQ(out, "VIDIOC_QUERYCAP error 4, Interrupted system call\n");
    }
  }
}

// Every way the open can fail: false, the line that says why, and nothing
// left behind (no descriptor, no mapping, no streaming).
TEST(CameraV4L2Test, EveryRefusedOpenSaysWhyAndLeavesNothingBehind) {
  TempDir dir;
  // A regular file exists at the path but is not a device. This reaches the branch past the
  // "cannot identify" one.
  const std::string plainFile = dir.write("video0", "not a device");
  enum Stream { Out, Err };
  struct Case {
    const char *name;
    std::function<void(CameraSpec &)> describe;
    std::function<void(EmulatedCamera &)> fault;
    std::string path; // empty: the camera's node
    Stream stream;
    std::string line;
  };
  const auto none = [](CameraSpec &) {};
  const auto noFault = [](EmulatedCamera &) {};
  // The default after of 0 fails the first call. A count of after lets that many calls through, so
  // "third buffer query fails" passes two QueryBuf calls and fails the third.
  const auto fail = [](CameraIoctl request, int err, int after = 0) {
    return [=](EmulatedCamera &camera) {
      camera.FailIoctl(request, err, -1, after);
    };
  };
  // The cases follow the order in which open works through the node. Each one fails a later stage
  // than the one before it. Refusals found by the capture's own checks go to stderr; failed
  // requests go to stdout with errno.
  const Case cases[] = {
      {"missing node", none, noFault, "/dev/video7", Err,
       "Cannot identify '/dev/video7' :2, No such file or directory\n"},
      {"plain file", none, noFault, plainFile, Err,
       plainFile + " is no device\n"},
      {"not video4linux", none, fail(CameraIoctl::QueryCap, EINVAL), "", Err,
       "/dev/video0 is no V4L2 device\n"},
      {"capabilities fail", none, fail(CameraIoctl::QueryCap, EIO), "", Out,
       "VIDIOC_QUERYCAP error 5, Input/output error\n"},
      {"no capture",
       [](CameraSpec &s) {
         // Streaming without video capture must be refused.
         s.capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
       },
       noFault, "", Err, "/dev/video0 is no video capture device\n"},
      {"metadata node of a capture device",
       [](CameraSpec &s) {
         // Only the node's own device caps are changed here. The node is refused although the
         // capabilities field above is left as it was.
         s.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
       },
       noFault, "", Err, "/dev/video0 is no video capture device\n"},
      {"no streaming",
       [](CameraSpec &s) { s.deviceCaps = V4L2_CAP_VIDEO_CAPTURE; }, noFault,
       "", Err, "/dev/video0 does not support streaming i/o\n"},
      {"format fails", none, fail(CameraIoctl::SetFormat, EBUSY), "", Out,
       "VIDIOC_S_FMT error 16, Device or resource busy\n"},
      {"answers MJPG",
       [](CameraSpec &s) { s.answerPixelFormat = V4L2_PIX_FMT_MJPEG; }, noFault,
       "", Err,
       "/dev/video0 does not capture YUYV 320x240 (answered MJPG 320x240, "
       "640 bytes per line)\n"},
      {"answers another size",
       [](CameraSpec &s) {
         // 1280 bytes per line is 640 x 2, so the size alone is wrong.
         s.answerWidth = 640;
         s.answerHeight = 480;
       },
       noFault, "", Err,
       "/dev/video0 does not capture YUYV 320x240 (answered YUYV 640x480, "
       "1280 bytes per line)\n"},
      {"answers padded rows", [](CameraSpec &s) { s.answerBytesPerLine = 768; },
       noFault, "", Err,
       "/dev/video0 does not capture YUYV 320x240 (answered YUYV 320x240, "
       "768 bytes per line)\n"},
      {"frame rate fails", none, fail(CameraIoctl::SetParm, EIO), "", Out,
       "VIDIOC_S_PARM error 5, Input/output error\n"},
      {"no memory mapping", none, fail(CameraIoctl::ReqBufs, EINVAL), "", Err,
       "/dev/video0 does not support memory mapping\n"},
      {"buffer request fails", none, fail(CameraIoctl::ReqBufs, ENOMEM), "",
       Out, "VIDIOC_REQBUFS error 12, Cannot allocate memory\n"},
      {"one buffer granted", [](CameraSpec &s) { s.maxBuffers = 1; }, noFault,
       "", Err, "Insufficient buffer memory on /dev/video0\n"},
      {"third buffer query fails", none, fail(CameraIoctl::QueryBuf, EIO, 2),
       "", Out, "VIDIOC_QUERYBUF error 5, Input/output error\n"},
      {"third buffer cannot be mapped",
       [](CameraSpec &s) { s.misalignedBuffer = 2; }, noFault, "", Out,
       "mmap error 22, Invalid argument\n"},
      {"fourth buffer cannot be queued", none, fail(CameraIoctl::QBuf, EIO, 3),
       "", Out, "VIDIOC_QBUF error 5, Input/output error\n"},
      {"stream on fails", none, fail(CameraIoctl::StreamOn, EIO), "", Out,
       "VIDIOC_STREAMON error 5, Input/output error\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CameraSpec wanted;
    c.describe(wanted);
    EmulatedCamera camera(wanted);
    c.fault(camera);
    // An empty path in a case means the emulated camera's own node.
    const std::string path = c.path.empty() ? camera.DevNode() : c.path;

    CameraV4L2 capture;
    bool opened = false;
    std::string out, err;
    {
      StdoutCapture console;
      // Both streams are captured on every case, so the check below can also confirm the line went
      // to the expected one.
      testing::internal::CaptureStderr();
      opened = capture.Open(path.c_str(), kWidth, kHeight, 90);
      out = console.Text();
      err = testing::internal::GetCapturedStderr();
    }

    EXPECT_FALSE(opened);
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_EQ(c.stream == Out ? out : err, c.line);
    // Whichever stage failed, everything gained before it is released: no mapping, no streaming,
    // no open descriptor.
    EXPECT_EQ(camera.MappingCount(), 0);
    EXPECT_FALSE(camera.Streaming());
    EXPECT_EQ(camera.OpenDescriptors(), 0);
    // A camera that did not open takes no frames and no settings.
    const unsigned requests = static_cast<unsigned>(camera.Requests().size());
    EXPECT_FALSE(capture.WaitFrame(10000, 500));
    EXPECT_FALSE(capture.SetControl(0, 0));
    EXPECT_EQ(camera.Requests().size(), requests);
  }
}

TEST(CameraV4L2Test, SizesAndRatesWithoutACaptureAreRefusedBeforeTheNode) {
  struct Case {
    int width, height, fps;
  } const cases[] = {{0, 240, 90},  {321, 240, 90},  {320, 0, 90},
                     {320, 240, 0}, {-320, 240, 90}, {320, 240, -1}};
  EmulatedCamera camera;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 "@" + std::to_string(c.fps));
    CameraV4L2 capture;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        capture.Open(camera.DevNode().c_str(), c.width, c.height, c.fps));
    // The refusal line is discarded; only the absence of requests is checked.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(camera.Requests().empty());
  }
}

TEST(CameraV4L2Test, DeliveredFramesArriveByteForByteAndBuffersGoBack) {
  EmulatedCamera camera;
  CameraV4L2 capture;
  ASSERT_TRUE(OpenCamera(capture, camera));
  // More frames than buffers: each buffer is given back and used again.
  for (unsigned k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const std::vector<uint8_t> frame = PatternFrame(k);
    ASSERT_TRUE(camera.DeliverFrame(frame));
    ASSERT_TRUE(capture.WaitFrame(10000, 500));
    EXPECT_EQ(FrameOf(capture), frame);
    EXPECT_EQ(camera.QueuedBuffers(), 4u);
  }
}

// floor(budget x 1000 / (try + 1000)) + 1 attempts, one dequeue each.
TEST(CameraV4L2Test, WaitWithoutAFrameTriesAsOftenAsTheBudgetAllows) {
  struct Case {
    unsigned tryMicros;
    int budgetMillis;
    unsigned attempts;
  } const cases[] = {{10000, 0, 1},  {10000, 10, 1}, {10000, 11, 2},
                     {10000, 50, 5}, {0, 5, 6},      {4000, -3, 1}};
  EmulatedCamera camera;
  CameraV4L2 capture;
  ASSERT_TRUE(OpenCamera(capture, camera));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.tryMicros) + " us, " +
                 std::to_string(c.budgetMillis) + " ms");
    const unsigned before = camera.CallCount(CameraIoctl::DQBuf);
    EXPECT_FALSE(capture.WaitFrame(c.tryMicros, c.budgetMillis));
    EXPECT_EQ(camera.CallCount(CameraIoctl::DQBuf) - before, c.attempts);
  }
  EXPECT_TRUE(capture.IsOpen());
}

// The image thread waits 10 ms a try with a 500 ms budget: 46 tries, each
// counted as 11 ms. The 91st failed try in a row passes one second.
TEST(CameraV4L2Test, MoreThanASecondWithoutFramesClosesTheCamera) {
  EmulatedCamera camera;
  CameraV4L2 capture;
  ASSERT_TRUE(OpenCamera(capture, camera));

  EXPECT_FALSE(capture.WaitFrame(10000, 500));
  // 500000 / 11000 = 45, plus 1, gives 46 tries.
  EXPECT_EQ(camera.CallCount(CameraIoctl::DQBuf), 46u);
  // A frame starts the count again.
  ASSERT_TRUE(camera.DeliverFrame(PatternFrame(1)));
  // The frame is already waiting, so this wait succeeds and resets the run of failed tries to
  // zero.
  ASSERT_TRUE(capture.WaitFrame(10000, 500));
  // The reset is shown here: 46 more failed tries, about 506 ms counted, do not close the camera.
  EXPECT_FALSE(capture.WaitFrame(10000, 500));
  EXPECT_TRUE(capture.IsOpen());
  EXPECT_EQ(camera.CallCount(CameraIoctl::StreamOff), 0u);

  const unsigned before = camera.CallCount(CameraIoctl::DQBuf);
  EXPECT_FALSE(capture.WaitFrame(10000, 500));
  // 46 + 45 = 91 failed tries since the last frame, and 91 x 11 = 1001 ms passes the one-second
  // limit. The 91st try closes the camera, which stops streaming, unmaps and closes the node.
  EXPECT_EQ(camera.CallCount(CameraIoctl::DQBuf) - before, 45u);
  EXPECT_FALSE(capture.IsOpen());
  EXPECT_EQ(camera.CallCount(CameraIoctl::StreamOff), 1u);
  EXPECT_EQ(camera.MappingCount(), 0);
  EXPECT_EQ(camera.OpenDescriptors(), 0);

  // Closed for good: later waits and settings fail at once, without a
  // request; the last frame can still be converted.
  const size_t requests = camera.Requests().size();
  EXPECT_FALSE(capture.WaitFrame(10000, 500));
  EXPECT_FALSE(capture.SetControl(0, 0));
  EXPECT_EQ(camera.Requests().size(), requests);
  std::vector<uint8_t> rgb(kRgbBytes);
  // The converted frame lives in the capture's own copy, not in a mapped buffer, so it outlives
  // the close. Grey pixel 0 takes the first Y byte of the last frame.
  capture.ToGray(rgb.data());
  EXPECT_EQ(rgb[0], PatternFrame(1)[0]);
}

// A buffer the driver describes wrongly gives no frame; the last frame stays
// and the next good one arrives.
TEST(CameraV4L2Test, ABufferDescribedWronglyGivesNoFrame) {
  struct Case {
    const char *name;
    FrameOptions options;
    // Only four buffers exist, indices 0 to 3. An index outside that range cannot be requeued, so
    // one buffer is lost and three stay queued. An oversized but valid buffer is given back.
    unsigned queuedAfter; // a bad index cannot be given back
  };
  FrameOptions indexPastTable, hugeIndex, oversize;
  indexPastTable.reportedIndex = 4;
  hugeIndex.reportedIndex = 0xFFFFFFFFu;
  oversize.bytesUsed = kFrameBytes + 1; // more than the buffer holds
  const Case cases[] = {{"index past the table", indexPastTable, 3},
                        {"huge index", hugeIndex, 3},
                        {"more bytes than the buffer", oversize, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedCamera camera;
    CameraV4L2 capture;
    ASSERT_TRUE(OpenCamera(capture, camera));
    const std::vector<uint8_t> first = PatternFrame(1);
    ASSERT_TRUE(camera.DeliverFrame(first));
    // A budget of 0 ms gives exactly one dequeue attempt.
    ASSERT_TRUE(capture.WaitFrame(10000, 0));

    ASSERT_TRUE(camera.DeliverFrame(PatternFrame(2), c.options));
    EXPECT_FALSE(capture.WaitFrame(10000, 0));
    // The rejected buffer must not overwrite the previous frame.
    EXPECT_EQ(FrameOf(capture), first);
    EXPECT_EQ(camera.QueuedBuffers(), c.queuedAfter);

    const std::vector<uint8_t> third = PatternFrame(3);
    ASSERT_TRUE(camera.DeliverFrame(third));
    ASSERT_TRUE(capture.WaitFrame(10000, 0));
    EXPECT_EQ(FrameOf(capture), third);
  }
}

// The copy takes at most one frame, and no more than the bytes used.
TEST(CameraV4L2Test, FrameCopyIsBoundedByFrameSizeAndBytesUsed) {
  CameraSpec wanted;
  // A buffer longer than one frame, with bytesUsed covering all of it. The copy must still stop at
  // FrameBytes().
  wanted.bufferLength = kFrameBytes + 8192; // a driver that pads its buffers
  EmulatedCamera camera(wanted);
  CameraV4L2 capture;
  ASSERT_TRUE(OpenCamera(capture, camera));

  std::vector<uint8_t> padded = PatternFrame(4);
  padded.resize(wanted.bufferLength, 0xEE);
  FrameOptions whole;
  whole.bytesUsed = wanted.bufferLength;
  ASSERT_TRUE(camera.DeliverFrame(padded, whole));
  ASSERT_TRUE(capture.WaitFrame(10000, 0));
  // The 0xEE padding past the frame never reaches the copy.
  EXPECT_EQ(FrameOf(capture), PatternFrame(4));

  // A short frame replaces only the bytes it has.
  FrameOptions shortFrame;
  shortFrame.bytesUsed = 1000;
  ASSERT_TRUE(camera.DeliverFrame(PatternFrame(5), shortFrame));
  ASSERT_TRUE(capture.WaitFrame(10000, 0));
  std::vector<uint8_t> expected = PatternFrame(5);
  expected.resize(1000);
  const std::vector<uint8_t> rest = PatternFrame(4);
  // Bytes past the 1000 used keep what the previous frame left there.
  expected.insert(expected.end(), rest.begin() + 1000, rest.end());
  EXPECT_EQ(FrameOf(capture), expected);
}

// Known groups Y0 U Y1 V and their two RGB pixels, worked out by hand from
// r = (3 V') >> 1, g = (3 U' + 6 V') >> 3, b = (129 U') >> 6.
TEST(CameraV4L2Test, ConvertsToRgbAndGreyWithClamping) {
  struct Case {
    const char *name;
    uint8_t y0, u, y1, v;
    uint8_t rgb[6];
  } const cases[] = {
      {"grey", 128, 128, 128, 128, {128, 128, 128, 128, 128, 128}},
      {"black and white pair", 16, 128, 235, 128, {16, 16, 16, 235, 235, 235}},
      {"red", 81, 90, 81, 240, {249, 12, 4, 249, 12, 4}},
      {"strong V", 100, 128, 100, 228, {250, 25, 100, 250, 25, 100}},
      // -3 >> 1 is -2, -9 >> 3 is -2, -129 >> 6 is -3: rounding down.
      {"negative shifts round down",
       100,
       127,
       100,
       127,
       {98, 102, 97, 98, 102, 97}},
      {"clamped high", 250, 255, 250, 255, {255, 108, 255, 255, 108, 255}},
      {"clamped low", 10, 0, 10, 0, {0, 154, 0, 0, 154, 0}},
  };
  EmulatedCamera camera;
  CameraV4L2 capture;
  ASSERT_TRUE(OpenCamera(capture, camera));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(camera.DeliverFrame(UniformFrame(c.y0, c.u, c.y1, c.v)));
    ASSERT_TRUE(capture.WaitFrame(10000, 0));

    // Both outputs are prefilled with 0x5A, so a byte the conversion skips shows up as wrong.
    std::vector<uint8_t> rgb(kRgbBytes, 0x5A);
    capture.ToRGB(rgb.data());
    std::vector<uint8_t> grey(kRgbBytes, 0x5A);
    capture.ToGray(grey.data());
    // Grey repeats each pixel's own Y in all three channels. The pixels of a group differ when Y0
    // and Y1 differ.
    const uint8_t greyPair[6] = {c.y0, c.y0, c.y0, c.y1, c.y1, c.y1};
    size_t rgbWrong = 0, greyWrong = 0;
    for (size_t i = 0; i < kRgbBytes; ++i) {
      // In a uniform frame every pair of pixels is the same, so pixel pair i / 6 must equal the
      // case's six bytes.
      rgbWrong += rgb[i] != c.rgb[i % 6];
      greyWrong += grey[i] != greyPair[i % 6];
    }
    EXPECT_EQ(rgbWrong, 0u) << "first pixels " << int(rgb[0]) << " "
                            << int(rgb[1]) << " " << int(rgb[2]);
    EXPECT_EQ(greyWrong, 0u);
  }
}

// 160 groups make one row of 320 pixels, 960 bytes: the pixel at (x, y)
// comes from group x / 2 of row y.
TEST(CameraV4L2Test, ConversionKeepsRowsAndColumnsInPlace) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (int y = 0; y < kHeight; ++y)
    for (int group = 0; group < kWidth / 2; ++group) {
      // Group g of row y starts at byte (y x 160 + g) x 4. Its even pixel carries the group number
      // (0 to 159) and its odd pixel carries the row (0 to 239). Both fit in a byte, and U = V =
      // 128 makes RGB equal to Y.
      uint8_t *g = &frame[(y * kWidth / 2 + group) * 4];
      g[0] = static_cast<uint8_t>(group); // even pixel: its group
      g[1] = 128;
      g[2] = static_cast<uint8_t>(y); // odd pixel: its row
      g[3] = 128;
    }
  EmulatedCamera camera;
  CameraV4L2 capture;
  ASSERT_TRUE(OpenCamera(capture, camera));
  ASSERT_TRUE(camera.DeliverFrame(frame));
  ASSERT_TRUE(capture.WaitFrame(10000, 0));

  std::vector<uint8_t> rgb(kRgbBytes), grey(kRgbBytes);
  capture.ToRGB(rgb.data());
  capture.ToGray(grey.data());
  size_t wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // A shift by a row or a column would make the group or row numbers disagree with the pixel's
      // position.
      const uint8_t want = x % 2 == 0 ? x / 2 : y;
      const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
      for (int c = 0; c < 3; ++c)
        wrong += (rgb[at + c] != want) + (grey[at + c] != want);
    }
  EXPECT_EQ(wrong, 0u);
}

TEST(CameraV4L2Test, ControlLimitsAreThoseQueriedAtOpen) {
  CameraSpec wanted;
  wanted.controls.erase(V4L2_CID_HUE); // a camera without hue
  EmulatedCamera camera(wanted);
  // The saturation query fails otherwise than "unknown control".
  camera.FailIoctl(CameraIoctl::QueryCtrl, EIO, 1, 2);
  CameraV4L2 capture;
  {
    StdoutCapture console;
    ASSERT_TRUE(OpenCamera(capture, camera));
    // Index 2 is the failed query and index 3 the missing hue. The two failures print different
    // lines.
    EXPECT_EQ(console.Text(), "2 error\n3 is not supported\n");
  }

  struct Case {
    int index;
    int minimum, maximum, defaultValue;
  } const cases[] = {
      {0, -64, 64, 0},   {1, 0, 95, 32},   {2, 0, 0, 0},
      {3, 0, 0, 0},      {4, 1, 7, 2},     {5, 0, 255, 32},
      {6, 1, 5000, 157}, {-1, -1, -1, -1}, {7, -1, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(capture.GetControlMin(c.index), c.minimum);
    EXPECT_EQ(capture.GetControlMax(c.index), c.maximum);
    EXPECT_EQ(capture.GetControlDefault(c.index), c.defaultValue);
  }
}

// A value outside the limits never reaches the camera; one inside does, and
// a refusal by the camera is printed.
TEST(CameraV4L2Test, SetControlChecksLimitsBeforeAsking) {
  CameraSpec wanted;
  wanted.controls.erase(V4L2_CID_HUE);
  EmulatedCamera camera(wanted);
  CameraV4L2 capture;
  {
    // The open's console lines are not under test here.
    StdoutCapture quiet(StdoutCapture::AtEnd::kDrop);
    ASSERT_TRUE(OpenCamera(capture, camera));
  }

  struct Case {
    int index, value;
    bool result;
    bool asked;
    std::string errLine;
  } const cases[] = {
      {0, 64, true, true, ""},
      {0, -64, true, true, ""},
      {0, 65, false, false, ""},
      {0, -65, false, false, ""},
      {6, 5000, true, true, ""},
      {6, 5001, false, false, ""},
      {5, 100, true, true, ""},
      // No hue: its limits are 0, so only 0 is asked for, and refused.
      {3, 0, false, true, "3error setting\n"},
      {3, 1, false, false, ""},
      {7, 0, false, false, ""},
      {-1, 0, false, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " = " + std::to_string(c.value));
    const unsigned before = camera.CallCount(CameraIoctl::SetCtrl);
    testing::internal::CaptureStderr();
    EXPECT_EQ(capture.SetControl(c.index, c.value), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errLine);
    EXPECT_EQ(camera.CallCount(CameraIoctl::SetCtrl) - before,
              c.asked ? 1u : 0u);
    if (c.result) {
      // ControlId maps the capture's index to the V4L2 control id, so the emulated camera's stored
      // value can be read back.
      EXPECT_EQ(camera.ControlValue(CameraV4L2::ControlId(c.index)), c.value);
    }
  }

  // Only the next SetCtrl fails. SetControl returns false, prints the line, and gain keeps the 100
  // set by an earlier case.
  camera.FailIoctl(CameraIoctl::SetCtrl, EIO, 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(capture.SetControl(5, 10));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "5error setting\n");
  EXPECT_EQ(camera.ControlValue(V4L2_CID_GAIN), 100);
}

} // namespace
