// The end of an orientation in every board family: after the last point the
// pen stays on the target through the closing pauses and then lifts; none
// of its reports reaches X as a press, and a touch after the lift works the
// pointer again. The boards run in the real application on a scripted
// device (the optical touch screen on the SDK hand-off), with the pointer
// watched on the test's Xvfb.
#include "DaemonTestApp.h"
#include "Linux/CMouseCtrlLinux.h"
#include "PointerMarker.h"
#include "ScriptedDevice.h"
#include "WxTestApp.h"
#include "XPointerRecorder.h"
#include "boards/CKestoBoardWorkBase.h"
#include "boards/CKestoBoardWorkDVT.h"
#include "boards/CKestoBoardWorkDVTQ.h"
#include "boards/CKestoBoardWorkIR.h"
#include "boards/CKestoBoardWorkIRQ16.h"
#include "boards/CKestoBoardWorkLT.h"
#include "boards/CKestoBoardWorkPS.h"
#include "boards/CKestoBoardWorkSingle.h"
#include "boards/WorkCommands.h"
#include "touch/SdkTouchState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = DeviceScript::Bytes;
using namespace std::chrono_literals;

struct Point {
  int x, y;
};

// --- Reports of each family
// ---------------------------------------------------

// PS: Y in bytes 3 and 4, X in bytes 5 and 6, six bits each; 0x51 pressed,
// 0x61 lifted.
Bytes Ps(unsigned char event, Point p) {
  Bytes r = {0xAA,
             0,
             event,
             static_cast<unsigned char>(p.y >> 6 & 0x3F),
             static_cast<unsigned char>(p.y & 0x3F),
             static_cast<unsigned char>(p.x >> 6 & 0x3F),
             static_cast<unsigned char>(p.x & 0x3F),
             0};
  r[7] = CKestoBoardWorkSingle::XorOf(r.data(), 7);
  return r;
}

// The multi-touch frames: the report number, then block A (status 7 when
// touching, its identifier, x, y, width, height; little-endian).
Bytes Frame(unsigned char number, bool touching, Point p) {
  Bytes r(64, 0);
  r[0] = number;
  if (touching) {
    const int v[] = {p.x, p.y, 3, 4};
    r[1] = 7;
    r[2] = 1;
    for (int i = 0; i < 4; ++i) {
      r[3 + 2 * i] = static_cast<unsigned char>(v[i] & 0xFF);
      r[4 + 2 * i] = static_cast<unsigned char>(v[i] >> 8 & 0xFF);
    }
  }
  return r;
}

// The single-point IR frame: a shadow 13 edge units wide centred on the
// board point / 256 (no weights), pressed (0xB1) or released (0xAA).
Bytes Ir(bool touching, Point p) {
  const int cx = p.x / 256, cy = p.y / 256;
  // The edges x1, x2, y1 and y2, big-endian at bytes 3, 6, 9 and 12.
  const int edges[4] = {cx - 6, cx + 7, cy, cy};
  Bytes r(16, 0);
  r[2] =
      touching ? CKestoBoardWorkIR::KIND_PEN : CKestoBoardWorkIR::KIND_RELEASE;
  for (int i = 0; i < 4; ++i) {
    r[3 + 3 * i] = static_cast<unsigned char>(edges[i] >> 8 & 0xFF);
    r[4 + 3 * i] = static_cast<unsigned char>(edges[i] & 0xFF);
  }
  r[15] = CKestoBoardWorkSingle::XorOf(r.data(), 15);
  return r;
}

// The IR frame with its attach handshake kept short.
struct QuickIr : CKestoBoardWorkIR {
  QuickIr() { SetHandshakeTimes(0, 0, 3000); }
};

// The camera board's two-pen report: the first pen down (1) or lifted (2).
Bytes Pens(bool down, Point p) {
  const int32_t v[6] = {p.x, p.y, down ? 1 : 2, 0, 0, 0};
  Bytes r(sizeof v);
  std::memcpy(r.data(), v, sizeof v);
  return r;
}

// --- The families
// ---------------------------------------------------------------

struct Family {
  const char *name;
  const char *workType;
  int type;
  // The board on its device; null for the optical touch screen, whose
  // reports come through the SDK hand-off.
  std::function<CKestoBoardWorkBase *(CDeviceBase *)> make;
  std::function<Bytes(bool touching, Point)> report;
  Point targets[4]; // the calibration points, in the stored order
  Point free;       // a touch after the orientation
  // Steps the device plays before the first report (null: none).
  std::function<void(DeviceScript &)> attach;
};

template <class Board> CKestoBoardWorkBase *On(CDeviceBase *device) {
  // The application attaches the device it is given; this one is handed
  // over at construction instead.
  struct OnDevice : Board {
    explicit OnDevice(CDeviceBase *d) : m_device(d) {}
    ~OnDevice() override {
      if (!m_handedOver)
        delete m_device;
    }
    bool AttachDevice(CDeviceBase *) override {
      m_handedOver = true;
      return Board::AttachDevice(m_device);
    }
    CDeviceBase *m_device;
    bool m_handedOver = false;
  };
  return new OnDevice(device);
}

const Family kFamilies[] = {
    {"pen board (PS)",
     "KestoBoardWorkPS",
     2,
     On<CKestoBoardWorkPS>,
     [](bool t, Point p) { return Ps(t ? 0x51 : 0x61, p); },
     {{400, 400}, {400, 3600}, {3600, 400}, {3600, 3600}},
     {2000, 2000},
     nullptr},
    {"IR multi-touch frame (IRQ16)",
     "KestoBoardWorkIRQ16",
     15,
     On<CKestoBoardWorkIRQ16>,
     [](bool t, Point p) { return Frame(0, t, p); },
     {{1000, 1000}, {1000, 9000}, {9000, 1000}, {9000, 9000}},
     {5000, 5000},
     nullptr},
    {"DVT HID frame (DVTQ)",
     "KestoBoardWorkDVTQ",
     22,
     On<CKestoBoardWorkDVTQ>,
     [](bool t, Point p) { return Frame(1, t, p); },
     {{1000, 1000}, {1000, 9000}, {9000, 1000}, {9000, 9000}},
     {5000, 5000},
     nullptr},
    {"camera board (LT)",
     "KestoBoardWorkLT",
     17,
     On<CKestoBoardWorkLT>,
     [](bool t, Point p) { return Pens(t, p); },
     {{400, 400}, {400, 2000}, {2800, 400}, {2800, 2000}},
     {1600, 1200},
     nullptr},
    {"optical touch screen (type 20)",
     "KestoBoardWorkDVT",
     20,
     nullptr,
     nullptr,
     {{1000, 500}, {1000, 32000}, {32000, 500}, {32000, 32000}},
     {16500, 16250},
     nullptr},
    {"single-point IR frame (IR)",
     "KestoBoardWorkIR",
     7,
     On<QuickIr>,
     Ir,
     {{25600, 25600}, {25600, 230400}, {230400, 25600}, {230400, 230400}},
     {128000, 128000},
     // The handshake at attach: the drain ends on a time-out and the frame
     // says it is done.
     [](DeviceScript &s) {
       s.Results(0);
       Bytes done(16, 0);
       done[2] = CKestoBoardWorkIR::REPLY_DONE;
       done[15] = CKestoBoardWorkSingle::XorOf(done.data(), 15);
       s.Report(done);
     }},
};

void PrintTo(const Family &f, std::ostream *os) {
  *os << f.name;
}

std::string Section(const Family &f) {
  std::string dots;
  for (int i = 0; i < 4; ++i)
    dots += " dot" + std::to_string(i) + "=\"(" +
            std::to_string(f.targets[i].x) + "," +
            std::to_string(f.targets[i].y) + ")\"";
  return std::string("  <") + f.workType +
         ">\n"
         "    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"0\" />\n"
         "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" LIMIT_COUNT=\"120\" "
         "LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\" />\n"
         "    <DriverSet VALUE1_T=\"31\" VALUE2_T=\"93\" GESTURE_T=\"0\" />\n"
         "    <coordinate dotNum=\"4\"" +
         dots + " />\n  </" + f.workType + ">\n";
}

// Reports of a pen held on each target: more than the settling reports,
// the samples and the one that takes the point; then a lift, except on the
// last target, where the pen stays.
constexpr int kReportsPerTarget = 20;

class OrientationEndTest : public DaemonFixture,
                           public ::testing::WithParamInterface<Family> {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    std::string text = ConfigText(ipcPort);
    text.insert(text.rfind("</BoardDriver>"), Section(GetParam()));
    dir.write("Config/config.xml", text);
    app.softwareLauncher = "/bin/true";
    g_SdkTouchState.Clear();
    ASSERT_TRUE(pointer.Open(WxTestApp::Display()));
    marker = std::make_unique<PointerMarker>(GetParam().workType);
  }
  void TearDown() override {
    script->Stop();
    app.DestroyWorkThread();
    EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
    g_SdkTouchState.Clear();
    marker.reset();
    DaemonFixture::TearDown();
  }

  void Attach() {
    const Family &f = GetParam();
    if (f.make)
      app.workFactory = [this, &f](int) {
        return f.make(new RawScriptedDevice(script));
      };
    ASSERT_TRUE(app.CreateWorkThread(f.type));
  }

  // Everything the pointer did up to now (a marker motion is sent last).
  std::vector<XPointerEvent> PointerEvents() {
    WxTestApp::PumpFor(50);
    return marker->TakeUpToMark(pointer);
  }

  // The optical touch screen's contact, as its SDK callback hands it over.
  static void Publish(bool down, Point p) {
    g_SdkTouchState.Publish(0, down ? 1 : 0, p.x, p.y, down ? 7 : 0);
    std::this_thread::sleep_for(2ms);
  }

  std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
  XPointerRecorder pointer;
  std::unique_ptr<PointerMarker> marker;
};

long Presses(const std::vector<XPointerEvent> &events) {
  return std::count(events.begin(), events.end(), XPointerEvent::Press(1));
}

TEST_P(OrientationEndTest, PenHeldOnTheLastTargetNeverClicks) {
  const Family &f = GetParam();
  const int held = 40; // reports of the pen still on the last target
  if (f.make) {
    if (f.attach)
      f.attach(*script);
    script->Hold(); // 1: the orientation starts here
    for (int t = 0; t < 4; ++t) {
      for (int i = 0; i < kReportsPerTarget + (t == 3 ? held : 0); ++i)
        script->Report(f.report(true, f.targets[t]));
      if (t < 3)
        script->Report(f.report(false, f.targets[t]));
    }
    script->Hold(); // 2: the pen still on the last target
    script->Report(f.report(false, f.targets[3]));
    for (int i = 0; i < 3; ++i)
      script->Report(f.report(true, f.free));
    script->Report(f.report(false, f.free));
    script->Hold(); // 3
  }
  Attach();
  CKestoBoardWorkBase *work = app.GetWork();
  ASSERT_NE(work, nullptr);
  if (f.make) {
    ASSERT_TRUE(script->WaitHeld(1));
  }
  PointerEvents();
  ASSERT_TRUE(work->OnCommand(ORIENT_START, 4));

  if (f.make) {
    script->Release();
    ASSERT_TRUE(script->WaitHeld(2));
  } else {
    for (int t = 0; t < 4; ++t) {
      for (int i = 0; i < kReportsPerTarget; ++i)
        Publish(true, f.targets[t]);
      if (t < 3)
        Publish(false, f.targets[t]);
    }
    // The pen stays through the closing pauses and beyond.
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until)
      Publish(true, f.targets[3]);
  }
  // The pen still on the last target: the pointer was shown there, never
  // pressed (a family that waits for the lift is still waiting).
  if (!f.make) {
    ASSERT_TRUE(
        WxTestApp::PumpUntil([&] { return work->GetOrientMode() == 0; }));
  }
  EXPECT_EQ(Presses(PointerEvents()), 0) << f.name;

  // The pen lifts: the orientation has ended, and a touch after that works
  // the pointer again.
  if (f.make) {
    script->Release();
    ASSERT_TRUE(script->WaitHeld(3));
  } else {
    Publish(false, f.targets[3]);
    for (int i = 0; i < 3; ++i)
      Publish(true, f.free);
    Publish(false, f.free);
  }
  EXPECT_TRUE(WxTestApp::PumpUntil([&] { return work->GetOrientMode() == 0; }));
  EXPECT_TRUE(WxTestApp::PumpUntil([&] {
    const std::vector<XPointerEvent> events = pointer.Events();
    return Presses(events) == 1 && std::count(events.begin(), events.end(),
                                              XPointerEvent::Release(1)) == 1;
  })) << f.name;
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, OrientationEndTest,
                         ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family> &info) {
                           return std::string(info.param.workType)
                               .substr(std::strlen("KestoBoardWork"));
                         });

} // namespace
