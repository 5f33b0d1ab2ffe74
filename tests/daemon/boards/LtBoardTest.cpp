// The camera board's work thread inside the real application: frames painted
// by the test go through the camera device's image thread to the LT loop,
// whose pointer actions are watched on the private X server.
#include "CConfigXML.h"
#include "DaemonTestApp.h"
#include "Linux/CMouseCtrlLinux.h"
#include "PointerMarker.h"
#include "WxTestApp.h"
#include "XPointerRecorder.h"
#include "boards/CKestoBoardWorkLT.h"
#include "camera/CCameraBase.h"
#include "camera/CProcessImage.h"
#include "device/CDeviceCam.h"
#include "device/DeviceInfo.h"
#include "link/CKestoBoardIPCSock.h"
#include "support/StdoutCapture.h"
#include "support/TcpListener.h"
#include "support/WaitFor.h"
#include "touch/CConversionBase.h"
#include "touch/ScreenPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kLT[] = "KestoBoardWorkLT";
constexpr int W = CProcessImage::kWidth;
constexpr int H = CProcessImage::kHeight;
using Image = std::vector<unsigned char>;

Image Dark() {
  return Image(CProcessImage::kImageBytes, 0);
}

// Adds a pen spot to img.
void AddPen(Image &img, int x, int y) {
  for (int yy = y - 2; yy <= y + 2; ++yy)
    for (int xx = x - 2; xx <= x + 2; ++xx)
      for (int c = 0; c < 3; ++c)
        img[(yy * W + xx) * 3 + c] = 200;
}

Image Pen(int x, int y) {
  Image img = Dark();
  for (int yy = y - 2; yy <= y + 2; ++yy)
    for (int xx = x - 2; xx <= x + 2; ++xx)
      for (int c = 0; c < 3; ++c)
        img[(yy * W + xx) * 3 + c] = 200;
  return img;
}

// A camera whose frames the test queues while the image thread takes them.
class QueuedCamera final : public CCameraBase {
public:
  QueuedCamera() { m_bOpen = true; }
  void Queue(const Image &img, int times = 1) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      for (int i = 0; i < times; ++i)
        m_frames.push_back(img);
    }
    m_wake.notify_all();
  }
  // The camera stops for good, as the capture does after a second without
  // frames.
  void Stop() {
    m_bOpen = false;
    m_wake.notify_all();
  }
  bool Drained() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames.empty();
  }
  bool WaitFrame(unsigned, int budgetMillis) override {
    ++m_waits;
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait_for(lock, std::chrono::milliseconds(budgetMillis),
                    [this] { return !m_frames.empty() || !m_bOpen; });
    if (m_frames.empty() || !m_bOpen)
      return false;
    m_last = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
  }
  void ToRGB(unsigned char *out) override {
    std::lock_guard<std::mutex> lock(m_lock);
    std::memcpy(out, m_last.data(), m_last.size());
  }
  std::atomic<int> m_waits{0};

private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Image> m_frames;
  Image m_last = Dark();
};

ImageSettings Quick() {
  ImageSettings s;
  s.expCount = 25;
  return s;
}

// The LT board on a camera device fed by a QueuedCamera; counts its reads.
class LtOnCamera : public CKestoBoardWorkLT {
public:
  explicit LtOnCamera(QueuedCamera *&camera, CDeviceCam *&device) {
    DeviceInfo info;
    info.kind = kDeviceKindCamera;
    info.type = 17;
    m_pCam = new CDeviceCam(info);
    auto owned = std::make_unique<QueuedCamera>();
    camera = owned.get();
    device = m_pCam;
    m_pCam->OpenOn(std::move(owned), Quick());
  }
  ~LtOnCamera() override {
    if (!m_handedOver)
      delete m_pCam;
  }
  bool AttachDevice(CDeviceBase *) override {
    m_handedOver = true;
    return CKestoBoardWorkLT::AttachDevice(m_pCam);
  }
  int ReadData(unsigned char *buffer, int length) override {
    ++reads;
    return CKestoBoardWorkLT::ReadData(buffer, length);
  }
  static std::atomic<int> reads;

private:
  CDeviceCam *m_pCam;
  bool m_handedOver = false;
};
std::atomic<int> LtOnCamera::reads{0};

const XPointerEvent kPress1 = XPointerEvent::Press(1);
const XPointerEvent kRelease1 = XPointerEvent::Release(1);

long CountOf(const std::vector<XPointerEvent> &events, const XPointerEvent &e) {
  return std::count(events.begin(), events.end(), e);
}

class LtBoardTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    std::string text = ConfigText(ipcPort);
    // Calibration in tenths of a camera pixel, column-major 2 x 2.
    const std::string section =
        std::string("  <") + kLT +
        ">\n"
        "    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"0\" "
        "Is_SpeedFirst=\"0\" />\n"
        "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" LIMIT_COUNT=\"120\" "
        "LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\" />\n"
        "    <HOTKEY />\n"
        "    <coordinate dotNum=\"4\" dot0=\"(400,400)\" dot1=\"(400,2000)\" "
        "dot2=\"(2800,400)\" dot3=\"(2800,2000)\" />\n"
        "  </" +
        kLT + ">\n";
    text.insert(text.rfind("</BoardDriver>"), section);
    dir.write("Config/config.xml", text);
    app.softwareLauncher = "/bin/true";
    ASSERT_TRUE(pointer.Open(WxTestApp::Display()));
    marker = std::make_unique<PointerMarker>(kLT);
    LtOnCamera::reads = 0;
  }
  void TearDown() override {
    app.DestroyWorkThread();
    EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
    marker.reset();
    DaemonFixture::TearDown();
  }

  void Attach() {
    app.workFactory = [this](int) -> CKestoBoardWorkBase * {
      auto *board = new LtOnCamera(camera, device);
      lt = board;
      return board;
    };
    ASSERT_TRUE(app.CreateWorkThread(17));
    camera->Queue(Dark(), Quick().expCount + 1); // tuning and background
  }

  static int64_t Expected(double x, double y) {
    CMouseCtrlLinux mouse(kLT);
    int w = 0, h = 0;
    mouse.GetScreenSize(w, h);
    std::unique_ptr<CConversionBase> conversion(
        CreateConversion(kLT, "coordinate"));
    conversion->InitScreen(w, h);
    conversion->Update();
    return conversion->Convert(x, y);
  }

  // The pointer's events up to a marker motion sent last, once the camera
  // has been drained and the reports have been handled.
  std::vector<XPointerEvent> PointerEvents() {
    EXPECT_TRUE(WaitFor([&] { return camera->Drained(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return marker->TakeUpToMark(pointer);
  }

  QueuedCamera *camera = nullptr;
  CDeviceCam *device = nullptr;
  CKestoBoardWorkLT *lt = nullptr;
  XPointerRecorder pointer;
  std::unique_ptr<PointerMarker> marker;
};

TEST_F(LtBoardTest, ASpotMovingAcrossFramesDragsThePointerAndDarknessLetsGo) {
  Attach();
  for (int i = 0; i <= 8; ++i)
    camera->Queue(Pen(100 + 10 * i, 80 + 5 * i));
  camera->Queue(Dark(), 3);
  const auto events = PointerEvents();
  ASSERT_EQ(1, CountOf(events, kPress1));
  ASSERT_EQ(1, CountOf(events, kRelease1));
  const auto press = std::find(events.begin(), events.end(), kPress1);
  const auto release = std::find(events.begin(), events.end(), kRelease1);
  ASSERT_LT(press, release);
  // While pressed the pointer followed the spot to the right and down
  // (pointer control smooths the way, so it may lag behind the last spot).
  const int64_t first = Expected(10 * 100, 10 * 80);
  const int64_t last = Expected(10 * 180, 10 * 120);
  std::vector<XPointerEvent> moves;
  for (auto it = press; it != release; ++it)
    if (it->type == XPointerEvent::kMotion)
      moves.push_back(*it);
  ASSERT_GE(moves.size(), 2u);
  for (std::size_t i = 1; i < moves.size(); ++i) {
    EXPECT_GE(moves[i].x, moves[i - 1].x);
    EXPECT_GE(moves[i].y, moves[i - 1].y);
  }
  EXPECT_GT(moves.back().x, ScreenPointX(first));
  EXPECT_LE(moves.back().x, ScreenPointX(last));
  EXPECT_GT(moves.back().y, ScreenPointY(first));
  EXPECT_LE(moves.back().y, ScreenPointY(last));
  // The press came where the first spot was.
  const auto before = std::find_if(
      std::make_reverse_iterator(press), events.rend(),
      [](const XPointerEvent &e) { return e.type == XPointerEvent::kMotion; });
  ASSERT_NE(before, events.rend());
  EXPECT_EQ(ScreenPointX(first), before->x);
  EXPECT_EQ(ScreenPointY(first), before->y);
}

TEST_F(LtBoardTest, BlinkPatternsPressThePenButtons) {
  const struct {
    int secondDark;
    const char *line;
  } rows[] = {{6, "前键...."}, {12, "后键...."}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.line);
    StdoutCapture out;
    Attach();
    for (int dark : {3, row.secondDark}) {
      camera->Queue(Pen(150, 120), 3);
      camera->Queue(Dark(), dark);
    }
    camera->Queue(Pen(150, 120), 3);
    camera->Queue(Dark(), 3);
    const auto events = PointerEvents();
    EXPECT_NE(std::string::npos, out.Text().find(row.line));
    // Three strokes; the front button clicks once more (the software has
    // not started), the back button does not.
    const long clicks = row.secondDark == 6 ? 4 : 3;
    EXPECT_EQ(clicks, CountOf(events, kPress1));
    EXPECT_EQ(clicks, CountOf(events, kRelease1));
    app.DestroyWorkThread();
    ASSERT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
  }
}

// Two users on the whole screen: a pen button acts where the pointer's pen
// is (the click, and the screen point that a later right click uses), not
// where a one-user touch last was or at the screen's corner.
TEST_F(LtBoardTest, PenButtonsInFullModeActWhereThePenIs) {
  TcpListener server;
  Attach();
  ASSERT_TRUE(lt->OnCommand(START_DUAL, server.Port()));
  ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }));
  StdoutCapture out;
  for (int dark : {3, 6}) {
    camera->Queue(Pen(150, 120), 3);
    camera->Queue(Dark(), dark);
  }
  camera->Queue(Pen(150, 120), 3);
  camera->Queue(Dark(), 3);
  const auto events = PointerEvents();
  EXPECT_NE(std::string::npos, out.Text().find("前键...."));
  EXPECT_EQ(lt->GetScreenPoint(), Expected(1500, 1200));
  // Every press, the button's click among them, came at the pen.
  int x = -1, y = -1;
  for (const XPointerEvent &e : events) {
    if (e.type == XPointerEvent::kMotion) {
      x = e.x;
      y = e.y;
    } else if (e == kPress1) {
      EXPECT_EQ(x, ScreenPointX(Expected(1500, 1200)));
      EXPECT_EQ(y, ScreenPointY(Expected(1500, 1200)));
    }
  }
}

TEST_F(LtBoardTest, CommandsMoveTheSearchRegionAndSetTheSplitLine) {
  Attach();
  int l, r, t, b;
  // The loop starts on the calibrated work area, which covers only part of
  // the picture.
  ASSERT_TRUE(WaitFor([&] {
    device->Image()->GetRegion(l, r, t, b);
    return l > 0 || r < W || t > 0 || b < H;
  }));
  const int workL = l, workR = r, workT = t, workB = b;

  EXPECT_TRUE(lt->OnCommand(ORIENT_START, 4));
  device->Image()->GetRegion(l, r, t, b);
  EXPECT_EQ(0, l);
  EXPECT_EQ(W, r);
  EXPECT_EQ(0, t);
  EXPECT_EQ(H, b);
  EXPECT_EQ(CKestoBoardWorkBase::MODE_ORIENT, lt->GetOrientMode());

  EXPECT_TRUE(lt->OnCommand(ORIENT_STOP, 0));
  EXPECT_EQ(CKestoBoardWorkBase::MODE_NORMAL, lt->GetOrientMode());
  device->Image()->GetRegion(l, r, t, b);
  EXPECT_EQ(workL, l);
  EXPECT_EQ(workR, r);
  EXPECT_EQ(workT, t);
  EXPECT_EQ(workB, b);

  StdoutCapture out;
  EXPECT_TRUE(lt->OnCommand(WORK_RECT, 500));
  EXPECT_NE(std::string::npos, out.Text().find("mid = 500\n"));
  auto *single = static_cast<CKestoBoardWorkSingle *>(lt);
  EXPECT_EQ(500, single->GetSplitLine());
  EXPECT_TRUE(lt->OnCommand(SHUTDOWN_DUAL, 0));
  EXPECT_EQ(-1, single->GetSplitLine());
  EXPECT_FALSE(single->IsDualFull());
  EXPECT_FALSE(single->IsDualSplit());
}

// The camera board's tray keys send "elfc" and "elbc" unless ETPANSET turns
// the defaults off; unlike the pen boards, a file that says nothing (no
// element, no Is_Default) means the defaults, and indices outside the table
// keep the commands as they were.
TEST_F(LtBoardTest, PanelSetKeepsTheDefaultCommandsUnlessTheFileTurnsThemOff) {
  auto board = std::make_unique<CKestoBoardWorkLT>();
  ASSERT_TRUE(board->AttachDevice(nullptr));
  const std::string config = TempDir::read(dir.file("Config/config.xml"));
  const std::string open = std::string("<") + kLT + ">\n";
  ASSERT_NE(std::string::npos, config.find(open));
  const struct Row {
    const char *etpanset; // attributes; null: no element
    const char *front, *back;
  } rows[] = {
      {nullptr, "elfc", "elbc"},
      {"Is_Default=\"0\" FRONT=\"4\" BACK=\"6\"", "moue", "earh"},
      {"Is_Default=\"0\" FRONT=\"200\" BACK=\"2\"", "moue", "earh"},
      {"FRONT=\"10\" BACK=\"0\"", "elfc", "elbc"},
      {"Is_Default=\"0\" FRONT=\"10\" BACK=\"0\"", "pend", "anew"},
      {"Is_Default=\"1\" FRONT=\"4\" BACK=\"6\"", "elfc", "elbc"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.etpanset ? row.etpanset : "no ETPANSET");
    std::string text = config;
    if (row.etpanset)
      text.insert(text.find(open) + open.size(),
                  std::string("    <ETPANSET ") + row.etpanset + " />\n");
    dir.write("Config/config.xml", text);
    EXPECT_TRUE(board->OnCommand(PEN_SET, 0));
    EXPECT_EQ(board->GetFrontCommand().ToStdString(), row.front);
    EXPECT_EQ(board->GetBackCommand().ToStdString(), row.back);
  }
}

// An orientation takes its points from the pen anywhere in the picture,
// stores them in tenths of a camera pixel and then narrows the search to
// the new work area.
TEST_F(LtBoardTest, AnOrientationStoresThePensPointsAndNarrowsTheSearch) {
  Attach();
  ASSERT_TRUE(lt->OnCommand(ORIENT_START, 4));
  int l, r, t, b;
  device->Image()->GetRegion(l, r, t, b);
  EXPECT_EQ(0, l);
  EXPECT_EQ(W, r);
  const int points[4][2] = {{100, 80}, {100, 160}, {220, 80}, {220, 160}};
  for (const auto &p : points) {
    // Settling samples, the averaged ones and one more; then the pen lifts.
    camera->Queue(Pen(p[0], p[1]), 12);
    camera->Queue(Dark(), 3);
  }
  ASSERT_TRUE(WaitFor(
      [&] { return lt->GetOrientMode() == CKestoBoardWorkBase::MODE_NORMAL; }));
  double dots[4][2] = {};
  {
    CConfigXML config;
    ASSERT_TRUE(config.Open(dir.file("Config/config.xml").c_str()));
    ASSERT_TRUE(config.GetPoints(kLT, "coordinate", "dot", 4, dots));
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(10 * points[i][0], dots[i][0], 1);
    EXPECT_NEAR(10 * points[i][1], dots[i][1], 1);
  }
  // The work area of the new calibration: inside the picture, around the
  // points.
  ASSERT_TRUE(WaitFor([&] {
    device->Image()->GetRegion(l, r, t, b);
    return l > 0 || r < W || t > 0 || b < H;
  }));
  EXPECT_LE(l, 100);
  EXPECT_GE(r, 220);
  EXPECT_LE(t, 80);
  EXPECT_GE(b, 160);
}

// A pen on a soft side key presses the key once, however long it stays,
// and moves no pointer; the next touch presses it again.
TEST_F(LtBoardTest, APenOnASideKeyPressesItOncePerTouch) {
  const int64_t onKey = Expected(10 * 120, 10 * 100);
  {
    CConfigXML config;
    ASSERT_TRUE(config.Open(dir.file("Config/config.xml").c_str()));
    ASSERT_TRUE(config.SetInt(kLT, "Flag", "Enable_Soft_Sidekey", 1));
    double keys[36][2];
    // Key 2 of the first strip lies where the pen's spot shows on the
    // screen; the second strip is far away.
    for (int i = 0; i < 36; ++i) {
      keys[i][0] = ScreenPointX(onKey) + (i < 18 ? 0 : 2000);
      keys[i][1] = ScreenPointY(onKey) + ((i % 18) - 2) * 40;
    }
    ASSERT_TRUE(config.SetPoints(kLT, "HOTKEY", "key", 36, keys));
    ASSERT_TRUE(config.Save());
  }
  StdoutCapture out;
  Attach();
  for (int press = 0; press < 2; ++press) {
    camera->Queue(Pen(120, 100), 5);
    camera->Queue(Dark(), 3);
  }
  const auto events = PointerEvents();
  EXPECT_EQ(0, CountOf(events, kPress1));
  const std::string text = out.Text();
  std::size_t presses = 0;
  for (auto at = text.find(">>>StartSoftKey:"); at != std::string::npos;
       at = text.find(">>>StartSoftKey:", at + 1))
    ++presses;
  EXPECT_EQ(2u, presses) << text;
}

// The two-user modes: in the split mode the pen left of the middle of the
// screen works the pointer and the one right of it reaches the software as
// touches; in the full mode the first pen seen works the pointer and the
// other one touches, wherever they are.
TEST_F(LtBoardTest, TwoUserModesShareThePens) {
  const int left = 80, right = 240; // camera x, either side of the middle
  const struct {
    const char *what;
    int command;
    std::vector<int> pens;
    bool pointer, touches;
  } rows[] = {
      {"split, both pens", START_DUAL_SPLIT, {left, right}, true, true},
      {"split, right pen only", START_DUAL_SPLIT, {right}, false, true},
      {"split, left pen only", START_DUAL_SPLIT, {left}, true, false},
      {"full, both pens", START_DUAL, {left, right}, true, true},
      {"full, one pen on the right", START_DUAL, {right}, true, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    TcpListener server;
    Attach();
    ASSERT_TRUE(lt->OnCommand(row.command, server.Port()));
    ASSERT_TRUE(WxTestApp::PumpUntil([&] { return server.Accept(1); }));
    for (int i = 0; i < 5; ++i) {
      Image img = Dark();
      for (int x : row.pens)
        AddPen(img, x + i, 120);
      camera->Queue(img);
    }
    camera->Queue(Dark(), 3);
    const auto events = PointerEvents();
    EXPECT_EQ(row.pointer ? 1 : 0, CountOf(events, kPress1));
    EXPECT_EQ(row.pointer ? 1 : 0, CountOf(events, kRelease1));
    std::string record;
    EXPECT_EQ(row.touches, server.Read(record, 20, row.touches ? 5000 : 300));
    app.DestroyWorkThread();
    ASSERT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
  }
}

// Without reports the loop waits on the image thread's results instead of
// asking again at once; a stopped camera leaves both threads waiting, and
// Delete still ends the work thread.
TEST_F(LtBoardTest, AStoppedCameraLeavesTheThreadsQuietAndDeleteEndsThem) {
  Attach();
  ASSERT_TRUE(WaitFor([&] { return camera->Drained(); }));
  camera->Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int reads = LtOnCamera::reads;
  const int waits = camera->m_waits;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int readsPerSecond = LtOnCamera::reads - reads;
  RecordProperty("lt_reads_per_second_idle", readsPerSecond);
  // The loop's read sleeps until Delete instead of asking again.
  EXPECT_LE(readsPerSecond, 1);
  EXPECT_EQ(waits, camera->m_waits) << "the image thread asks no more";

  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.DestroyWorkThread());
  EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
  RecordProperty(
      "lt_delete_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count()));
}

} // namespace
