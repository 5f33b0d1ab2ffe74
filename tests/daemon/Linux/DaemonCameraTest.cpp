// The real Tavio_Driver with a camera board registered in config.xml, inside
// the umockdev testbed of an emulated camera: the hotplug monitor finds the
// camera's video node, the daemon opens the capture and starts the camera
// board's work thread, and the frames the test delivers move and click the
// pointer of a private X server.
#include "RealDaemon.h"
#include "XPointerRecorder.h"
#include "support/WaitFor.h"
#include "testbed/EmulatedCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A YUYV frame: black (the exposure search wants a dark picture), with a
// white 5 x 5 spot around (x, y) when given.
std::vector<uint8_t> Frame(int x = -100, int y = -100) {
  std::vector<uint8_t> frame(kWidth * kHeight * 2);
  for (int row = 0; row < kHeight; ++row)
    for (int col = 0; col < kWidth; ++col) {
      uint8_t *p = &frame[(row * kWidth + col) * 2];
      const bool lit = std::abs(col - x) <= 2 && std::abs(row - y) <= 2;
      p[0] = lit ? 235 : 0; // Y
      p[1] = 128;           // U or V
    }
  return frame;
}

// CPU time (user + system, clock ticks) the process has used.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14)
      utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

class DaemonCameraTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.StartDisplay());
    ASSERT_TRUE(pointer.Open(daemon.Display()));
    daemon.WriteConfig(
        "    <CurrentRun TYPE=\"\" />\n"
        "    <ExtraBoards count=\"1\" board0=\"1908:2311:3:0:17\" />\n",
        "  <KestoBoardWorkLT>\n"
        "    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"0\" "
        "Is_SpeedFirst=\"0\" />\n"
        "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" LIMIT_COUNT=\"120\" "
        "LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\" />\n"
        "    <CAMERSET ExpCount=\"25\" />\n"
        "    <coordinate dotNum=\"4\" dot0=\"(400,400)\" "
        "dot1=\"(400,2000)\" dot2=\"(2800,400)\" dot3=\"(2800,2000)\" />\n"
        "  </KestoBoardWorkLT>\n");
  }

  void TearDown() override {
    if (daemon.Running())
      daemon.Stop();
  }

  // One frame, once the capture has a buffer queued; returns when the
  // capture has taken it.
  bool Deliver(const std::vector<uint8_t> &frame) {
    if (!WaitFor([&] { return camera.QueuedBuffers() > 0; }))
      return false;
    if (!camera.DeliverFrame(frame))
      return false;
    return WaitFor([&] { return camera.ReadyBuffers() == 0; });
  }
  bool Deliver(const std::vector<uint8_t> &frame, int times) {
    for (int i = 0; i < times; ++i)
      if (!Deliver(frame))
        return false;
    return true;
  }

  RealDaemon daemon;
  XPointerRecorder pointer;
  EmulatedCamera camera;
};

TEST_F(DaemonCameraTest, SpotsDriveThePointerAndAStoppedCameraLeavesItQuiet) {
  ASSERT_TRUE(daemon.Start());
  ASSERT_TRUE(daemon.ReadUntil("**KestoLog**CreateWorkThread>>17"))
      << daemon.Transcript();
  ASSERT_TRUE(WaitFor([&] { return camera.Streaming(); }));

  // Tuning and background, then a spot moving right.
  ASSERT_TRUE(Deliver(Frame(), 27));
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(Deliver(Frame(100 + 10 * i, 100)));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Press(1)))
      << daemon.Transcript();
  // Darkness: the pen is lifted after three dark frames.
  ASSERT_TRUE(Deliver(Frame(), 3));
  ASSERT_TRUE(pointer.WaitForEvent(XPointerEvent::Release(1)))
      << daemon.Transcript();
  auto events = pointer.Take();
  const auto press =
      std::find(events.begin(), events.end(), XPointerEvent::Press(1));
  ASSERT_NE(press, events.end());
  int lastX = -1, firstX = -1;
  for (auto it = press; it != events.end(); ++it)
    if (it->type == XPointerEvent::kMotion) {
      if (firstX < 0)
        firstX = it->x;
      lastX = it->x;
    }
  EXPECT_GT(lastX, firstX) << "the pointer followed the spot to the right";

  // A blink pattern (lit 3, dark 3, lit 3, dark 6, lit 3): the front button
  // clicks where the pen was (the software has not started).
  for (int dark : {3, 6}) {
    ASSERT_TRUE(Deliver(Frame(160, 120), 3));
    ASSERT_TRUE(Deliver(Frame(), dark));
  }
  ASSERT_TRUE(Deliver(Frame(160, 120), 3));
  ASSERT_TRUE(Deliver(Frame(), 3));
  ASSERT_TRUE(daemon.ReadUntil("前键....")) << daemon.Transcript();

  // No more frames: after a second the capture gives up and both threads
  // wait; the daemon then uses next to no processor time.
  std::this_thread::sleep_for(2500ms);
  const long before = CpuTicks(daemon.Pid());
  std::this_thread::sleep_for(1s);
  const long ticks = CpuTicks(daemon.Pid()) - before;
  RecordProperty("daemon_cpu_ticks_per_second_camera_stopped",
                 static_cast<int>(ticks));
  EXPECT_LE(ticks, sysconf(_SC_CLK_TCK) / 10) << "more than 10% of a core";

  // The work thread ends with the daemon.
  EXPECT_EQ(0, daemon.Stop()) << daemon.Transcript();
  EXPECT_NE(std::string::npos,
            daemon.Transcript().find(
                "$########in CKestoBoardWorkLT::~CKestoBoardWorkLT()"));
}

} // namespace
