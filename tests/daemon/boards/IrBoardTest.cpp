// The single-point IR frame (type 7): its report check and decoding as
// tables, the start-up handshake against scripted frame answers, and the
// board on its loop inside the real application: tool classes over UDP,
// the sensitivity measurement over a real IPC client, the 0xB2 runs and the
// orientation on the private X server, and the handshake again when a lost
// frame answers.
#include "DaemonTestApp.h"
#include "IpcPeer.h"
#include "Linux/CMouseCtrlLinux.h"
#include "PointerMarker.h"
#include "ReceiveUntilQuiet.h"
#include "ScriptedBoard.h"
#include "ScriptedDevice.h"
#include "WxTestApp.h"
#include "XPointerRecorder.h"
#include "boards/CKestoBoardWorkIR.h"
#include "link/CKestoBoardIPCSock.h"
#include "support/StdoutCapture.h"
#include "support/UdpPeer.h"
#include "support/WaitFor.h"
#include "touch/CConversionBase.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Bytes = DeviceScript::Bytes;
using IR = CKestoBoardWorkIR;

const char kIR[] = "KestoBoardWorkIR";
constexpr int kShortTimeoutMs = 20;

// --- Frames ------------------------------------------------------------------

Bytes WithXor(Bytes r) {
  r.resize(16);
  r[15] = CKestoBoardWorkSingle::XorOf(r.data(), 15);
  return r;
}

struct Edges {
  int x1, wx1, x2, wx2, y1, wy1, y2, wy2;
};

// A touch or release report: edges big-endian, each with its weight.
Bytes Touch(unsigned char kind, const Edges &e) {
  auto hi = [](int v) { return static_cast<unsigned char>(v >> 8 & 0xFF); };
  auto lo = [](int v) { return static_cast<unsigned char>(v & 0xFF); };
  auto w = [](int v) { return static_cast<unsigned char>(v); };
  return WithXor({0, 0, kind, hi(e.x1), lo(e.x1), w(e.wx1), hi(e.x2), lo(e.x2),
                  w(e.wx2), hi(e.y1), lo(e.y1), w(e.wy1), hi(e.y2), lo(e.y2),
                  w(e.wy2), 0});
}

// A touch centred on edge unit (cx, cy) with a shadow of odd width size
// along x and no weights: board point (cx * 256, cy * 256).
Bytes Centred(unsigned char kind, int cx, int cy, int size = 13) {
  return Touch(kind, {cx - size / 2, 0, cx - size / 2 + size, 0, cy, 0, cy, 0});
}

// A handshake reply.
Bytes Reply(unsigned char kind, unsigned char b3 = 0, unsigned char b4 = 0,
            unsigned char b5 = 0) {
  return WithXor({0, 0, kind, b3, b4, b5});
}

Bytes Command(unsigned char code, unsigned char p1 = 0, unsigned char p2 = 0) {
  Bytes out(16);
  IR::BuildCommand(code, p1, p2, out.data());
  return out;
}

// A written command in short: "F0", or "F5 08 05" for the parameters;
// "bad" for anything that is not a well-formed command.
std::string Short(const Bytes &w) {
  if (w.size() != 16 || w[0] != 0xEE || w[1] != 0xCC ||
      w[15] != CKestoBoardWorkSingle::XorOf(w.data(), 15))
    return "bad";
  char text[16];
  if (w[2] == IR::CMD_PARAMETERS)
    std::snprintf(text, sizeof text, "F5 %02X %02X", w[3], w[4]);
  else
    std::snprintf(text, sizeof text, "%02X", w[2]);
  return text;
}

std::vector<std::string> ShortWrites(const std::shared_ptr<DeviceScript> &s) {
  std::vector<std::string> out;
  for (const Bytes &w : s->Writes())
    out.push_back(Short(w));
  return out;
}

// --- The board on a script ---------------------------------------------------

// An IR board whose device is given at construction, with the handshake's
// pauses shortened.
class IrOnScript
    : public ScriptedBoard<CKestoBoardWorkIR, BoardProbe<CKestoBoardWorkIR>> {
public:
  explicit IrOnScript(CDeviceBase *device, int limitMs = 3000)
      : ScriptedBoard(device) {
    SetHandshakeTimes(0, 0, limitMs);
  }
};

// A board behind a serial bridge: no HID start command.
class SerialScriptedDevice : public ScriptedDevice {
public:
  using ScriptedDevice::ScriptedDevice;
  void AsSerialBridge() { m_info.kind = kDeviceKindSerialBridge; }
};

// Calibration in the frame's units x 256: edge units 100 and 3900.
const double kLow = 100 * 256.0, kHigh = 3900 * 256.0;

std::string IrSection(const std::string &driverSet) {
  return std::string("  <") + kIR +
         ">\n"
         "    <Flag Is_Had_Hand=\"1\" Enable_Soft_Sidekey=\"0\" />\n"
         "    <Constants ORIENT_RECV_DATA_SIZE=\"3\" LIMIT_COUNT=\"0\" "
         "LIMIT_MOVE=\"3\" RC1=\"0.4\" RC2=\"0.6\" />\n"
         "    <HOTKEY />\n" +
         driverSet + "    <coordinate dotNum=\"4\" dot0=\"(" +
         std::to_string(kLow) + "," + std::to_string(kLow) + ")\" dot1=\"(" +
         std::to_string(kLow) + "," + std::to_string(kHigh) + ")\" dot2=\"(" +
         std::to_string(kHigh) + "," + std::to_string(kLow) + ")\" dot3=\"(" +
         std::to_string(kHigh) + "," + std::to_string(kHigh) + ")\" />\n  </" +
         kIR + ">\n";
}

const char kDriverSet[] =
    "    <DriverSet VALUE1_T=\"20\" VALUE2_T=\"60\" GESTURE_T=\"1\" />\n";

class IrBoardTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    WriteConfig(kDriverSet);
    app.softwareLauncher = "/bin/true";
    IR::ResetSecondKindSkip();
    // The attach handshake is answered at once: the drain ends on a
    // time-out and the frame says it is done.
    script->Results(0);
    script->Report(Reply(IR::REPLY_DONE));
    ASSERT_TRUE(pointer.Open(WxTestApp::Display()));
    marker = std::make_unique<PointerMarker>(kIR);
  }
  void TearDown() override {
    script->Stop();
    app.DestroyWorkThread();
    EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
    marker.reset();
    DaemonFixture::TearDown();
  }

  void WriteConfig(const std::string &driverSet) {
    std::string text = ConfigText(ipcPort);
    text.insert(text.rfind("</BoardDriver>"), IrSection(driverSet));
    dir.write("Config/config.xml", text);
  }

  static int64_t Expected(double x, double y) {
    CMouseCtrlLinux mouse(kIR);
    int w = 0, h = 0;
    mouse.GetScreenSize(w, h);
    std::unique_ptr<CConversionBase> conversion(
        CreateConversion(kIR, "coordinate"));
    conversion->InitScreen(w, h);
    conversion->Update();
    return conversion->Convert(x, y);
  }
  static XPointerEvent MotionTo(int64_t point) {
    return XPointerEvent::Motion(ScreenPointX(point), ScreenPointY(point));
  }

  // The application's work thread is an IR board on the script (whose
  // first steps answer the attach handshake).
  void Attach(int limitMs = 3000) {
    app.workFactory = [this, limitMs](int) -> CKestoBoardWorkBase * {
      board = new IrOnScript(new ScriptedDevice(script), limitMs);
      return board;
    };
    ASSERT_TRUE(app.CreateWorkThread(7));
  }

  // Texts (not "#KB@" status lines) that reached the software's port until
  // none comes for quietMs.
  std::vector<std::string> Texts(int quietMs = 200) {
    return TextsUntilQuiet(software, quietMs);
  }
  std::vector<std::string> Datagrams(int quietMs = 200) {
    return ReceiveUntilQuiet(software, quietMs);
  }

  std::vector<XPointerEvent> PointerEvents() {
    return marker->TakeUpToMark(pointer);
  }

  std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
  IrOnScript *board = nullptr;
  UdpPeer software{CKestoBoardIPCSock::kSoftwarePort};
  XPointerRecorder pointer;
  std::unique_ptr<PointerMarker> marker;
};

const XPointerEvent kPress1 = XPointerEvent::Press(1);
const XPointerEvent kRelease1 = XPointerEvent::Release(1);

// --- Reports -----------------------------------------------------------------

TEST_F(IrBoardTest, ReportsCheckClassifyAndDecode) {
  IrOnScript ir(nullptr);
  ASSERT_TRUE(ir.AttachDevice(nullptr));

  // The check is the exclusive-or of bytes 0 to 14, whatever byte 0 holds.
  Bytes bad = Touch(0xB1, {256, 100, 259, 100, 0, 0, 0, 0});
  bad[15] ^= 1;
  Bytes head = Touch(0xB1, {0, 0, 0, 0, 0, 0, 0, 0});
  head[0] = 0x12;
  head = WithXor(head);
  struct Check {
    const char *what;
    Bytes report;
    bool passes;
    int type;
  } checks[] = {
      {"0xB1 touch", Touch(0xB1, {}), true, 0},
      {"0xB0 touch", Touch(0xB0, {}), true, 0},
      {"0xB2 touch", Touch(0xB2, {}), true, 0},
      {"0xBF touch", Touch(0xBF, {}), true, 0},
      {"release", Touch(0xAA, {}), true, 2},
      {"0xA0: not a touch", Touch(0xA0, {}), true, 10},
      {"0xC0: a handshake reply", Reply(0xC0), true, 10},
      {"any head byte", head, true, 0},
      {"wrong check byte", bad, false, 0},
  };
  for (const Check &c : checks) {
    SCOPED_TRACE(c.what);
    ir.SetReport(c.report);
    ASSERT_EQ(ir.CheckData(), c.passes);
    if (c.passes) {
      EXPECT_EQ(ir.GetDataType(), c.type);
    }
  }

  struct Decode {
    const char *what;
    Edges edges;
    double x, y;
    int size;
  } decodes[] = {
      {"odd width: the x fraction is the weights' ratio",
       {0x100, 100, 0x103, 100, 0x200, 0, 0x200, 0},
       (256 + 1) * 256 + 127,
       0x200 * 256,
       3},
      {"even width, ratio below 128: one unit back, fraction + 126",
       {0x100, 100, 0x104, 100, 0x200, 0, 0x200, 0},
       (256 + 2 - 1) * 256 + 253,
       0x200 * 256,
       4},
      {"even width, ratio 128 or more: fraction - 126",
       {0x100, 200, 0x104, 50, 0x200, 0, 0x200, 0},
       (256 + 2) * 256 + 204 - 126,
       0x200 * 256,
       4},
      {"no width: fraction 0",
       {0x100, 200, 0x100, 50, 0x200, 0, 0x200, 0},
       256 * 256,
       0x200 * 256,
       0},
      {"both x weights 0: fraction 0",
       {0x100, 0, 0x103, 0, 0x200, 0, 0x200, 0},
       257 * 256,
       0x200 * 256,
       3},
      {"both y weights 0: fraction 0",
       {0x100, 0, 0x100, 0, 0x200, 0, 0x20A, 0},
       256 * 256,
       (0x200 + 5) * 256,
       10},
      {"y takes the ratio without the odd/even correction",
       {0x100, 0, 0x100, 0, 0x200, 100, 0x204, 100},
       256 * 256,
       (0x200 + 2) * 256 + 127,
       4},
      {"only the second weight: ratio 0",
       {0x100, 0, 0x103, 9, 0x200, 0, 0x200, 0},
       257 * 256,
       0x200 * 256,
       3},
      {"only the first weight: ratio 255",
       {0x100, 9, 0x103, 0, 0x200, 0, 0x200, 0},
       257 * 256 + 255,
       0x200 * 256,
       3},
      {"size from both axes",
       {100, 0, 103, 0, 200, 0, 204, 0},
       (100 + 1) * 256,
       (200 + 2) * 256,
       5},
      {"edges given in reverse",
       {0x104, 100, 0x100, 100, 0x200, 0, 0x200, 0},
       (0x104 + 2 - 1) * 256 + 253,
       0x200 * 256,
       4},
  };
  for (const Decode &d : decodes) {
    SCOPED_TRACE(d.what);
    ir.SetReport(Touch(0xB1, d.edges));
    ASSERT_TRUE(ir.CheckData());
    ASSERT_TRUE(ir.ParseData());
    EXPECT_EQ(ir.GetBoardX(), d.x);
    EXPECT_EQ(ir.GetBoardY(), d.y);
    EXPECT_EQ(ir.GetTouchSize(), d.size);
  }
}

TEST_F(IrBoardTest, CommandsLoadSettingsAndPresets) {
  auto device = std::make_shared<DeviceScript>();
  IrOnScript ir(new ScriptedDevice(device, false, kShortTimeoutMs));
  device->Results(0);
  device->Report(Reply(IR::REPLY_DONE));
  ASSERT_TRUE(ir.AttachDevice(nullptr));
  int v1, v2, gesture;
  ir.GetDriverValues(v1, v2, gesture);
  EXPECT_EQ(v1, 20);
  EXPECT_EQ(v2, 60);
  EXPECT_EQ(gesture, 1);

  // DRIVER_SET rereads them and switches the frame's gesture mode: on for
  // 1 only.
  struct Row {
    const char *driverSet;
    int v1, v2, gesture;
    const char *command;
  } rows[] = {
      {"    <DriverSet VALUE1_T=\"5\" VALUE2_T=\"9\" GESTURE_T=\"2\" />\n", 5,
       9, 2, "AC"},
      {"    <DriverSet VALUE1_T=\"5\" VALUE2_T=\"9\" GESTURE_T=\"1\" />\n", 5,
       9, 1, "AB"},
      {"", 0, 0, 0, "AC"}, // no element: all 0
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.driverSet);
    WriteConfig(row.driverSet);
    const std::size_t before = device->Writes().size();
    {
      StdoutCapture out;
      EXPECT_TRUE(ir.OnCommand(DRIVER_SET, 0));
      EXPECT_THAT(out.Text(),
                  HasSubstr("*****VALUE1=" + std::to_string(row.v1) +
                            " VALUE2=" + std::to_string(row.v2) +
                            " m_bGesture=" + std::to_string(row.gesture) +
                            "\n"));
    }
    ir.GetDriverValues(v1, v2, gesture);
    EXPECT_EQ(v1, row.v1);
    EXPECT_EQ(v2, row.v2);
    EXPECT_EQ(gesture, row.gesture);
    const auto writes = ShortWrites(device);
    ASSERT_EQ(writes.size(), before + 1);
    EXPECT_EQ(writes.back(), row.command);
  }
  // A gesture command that is not taken is tried three times.
  device->WriteResults(5, 3);
  const std::size_t before = device->Writes().size();
  EXPECT_TRUE(ir.OnCommand(DRIVER_SET, 0));
  EXPECT_EQ(device->Writes().size(), before + 3);

  // AUTO_LEVEL 0 to 3 only; SIZE_REPORT 0 and 1 only.
  for (int level : {0, 1, 2, 3}) {
    EXPECT_TRUE(ir.OnCommand(AUTO_LEVEL, level));
    EXPECT_EQ(ir.GetAutoLevel(), level);
  }
  for (int level : {-1, 4, 100}) {
    EXPECT_FALSE(ir.OnCommand(AUTO_LEVEL, level)) << level;
    EXPECT_EQ(ir.GetAutoLevel(), 3);
  }
  EXPECT_TRUE(ir.OnCommand(SIZE_REPORT, 1));
  EXPECT_TRUE(ir.IsSizeReport());
  EXPECT_FALSE(ir.OnCommand(SIZE_REPORT, 2));
  EXPECT_TRUE(ir.IsSizeReport());
  EXPECT_TRUE(ir.OnCommand(SIZE_REPORT, 0));
  EXPECT_FALSE(ir.IsSizeReport());
  // Commands of other boards are not served.
  EXPECT_FALSE(ir.OnCommand(PEN_SET, 0));
  EXPECT_FALSE(ir.OnCommand(START_DUAL, 4000));

  // The wake-up is the query command.
  const std::size_t writes = device->Writes().size();
  EXPECT_EQ(ir.WakeDevice(), 16);
  ASSERT_EQ(device->Writes().size(), writes + 1);
  EXPECT_EQ(device->Writes().back(), Command(IR::CMD_QUERY));
}

// --- The handshake -----------------------------------------------------------

// Frame answers of a handshake up to the parameters request.
std::vector<Bytes> Model(int model, unsigned char w4, unsigned char w5) {
  return {Reply(IR::REPLY_STATUS, '5'), Reply(IR::REPLY_READY),
          Reply(IR::REPLY_MODEL, '[', static_cast<unsigned char>(model)),
          Reply(IR::REPLY_MODEL, 'W', w4, w5)};
}

std::vector<Bytes> Join(std::vector<Bytes> a, const std::vector<Bytes> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the frame is asked to set, by its model and its 'W' reply.
TEST_F(IrBoardTest, HandshakeSetsTheParametersOfTheModel) {
  const Bytes done = Reply(IR::REPLY_DONE);
  struct Row {
    const char *what;
    std::vector<Bytes> answers;
    std::vector<std::string> parameters; // the F5 commands sent
  } rows[] = {
      {"13, W 00 00: the defaults", Model(13, 0, 0), {"F5 08 05"}},
      {"13, W a 00", Model(13, 8, 0), {"F5 88 05"}},
      {"13, W a model", Model(13, 8, 13), {"F5 88 85"}},
      {"13, W a other: no row decides, none sent yet", Model(13, 8, 1), {}},
      {"13, W model x", Model(13, 13, 0x33), {"F5 85 05"}},
      {"13, W unknown: nothing", Model(13, 0x33, 0x33), {}},
      {"11, W 00 00", Model(11, 0, 0), {"F5 06 05"}},
      {"24, W 00 00", Model(24, 0, 0), {"F5 0F 09"}},
      {"19: always 12, 7", Model(19, 0x55, 0x66), {"F5 0C 07"}},
      {"20, W 00 00: the first row", Model(20, 0, 0), {"F5 0D 07"}},
      {"20, W 12 00: the second row decides", Model(20, 12, 0), {"F5 8C 08"}},
      {"20, W 12 20: the second row", Model(20, 12, 20), {"F5 8C 88"}},
      {"20, W 20 x: the first row", Model(20, 20, 9), {"F5 87 07"}},
      {"model 15 is not in the table", Model(15, 0, 0), {}},
      {"model 0xFF is not in the table", Model(0xFF, 0, 0), {}},
      {"model 0: not known", Model(0, 0, 0), {}},
      {"W before the model", {Reply(IR::REPLY_MODEL, 'W', 0, 0)}, {}},
      {"a second W that no row decides resends from the row's a",
       Join(Model(13, 0, 0), {Reply(IR::REPLY_MODEL, 'W', 0x33, 0x33)}),
       {"F5 08 05", "F5 08 05"}},
      {"... with w4 = a the resend has the top bit",
       Join(Model(13, 0, 0), {Reply(IR::REPLY_MODEL, 'W', 8, 1)}),
       {"F5 08 05", "F5 88 05"}},
      {"... a model without a row resends the previous parameters",
       Join(Model(20, 12, 0), {Reply(IR::REPLY_MODEL, '[', 15),
                               Reply(IR::REPLY_MODEL, 'W', 0, 0)}),
       {"F5 8C 08", "F5 8C 08"}},
      {"a reply with a wrong check byte is not taken",
       {Reply(IR::REPLY_MODEL, '[', 13),
        [] {
          Bytes w = Reply(IR::REPLY_MODEL, 'W', 0, 0);
          w[15] ^= 0xFF;
          return w;
        }()},
       {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    script = std::make_shared<DeviceScript>();
    script->Results(0); // the drain ends
    for (const Bytes &answer : row.answers)
      script->Report(answer);
    script->Report(done);
    IrOnScript ir(new ScriptedDevice(script, false, kShortTimeoutMs));
    ASSERT_TRUE(ir.AttachDevice(nullptr));
    std::vector<std::string> parameters;
    for (const std::string &w : ShortWrites(script))
      if (w.compare(0, 2, "F5") == 0)
        parameters.push_back(w);
    EXPECT_EQ(parameters, row.parameters);
    script->Stop();
  }

  // The whole exchange, byte for byte, for model 13.
  script = std::make_shared<DeviceScript>();
  script->Results(0);
  for (const Bytes &answer : Model(13, 0, 0))
    script->Report(answer);
  script->Report(done);
  IrOnScript ir(new ScriptedDevice(script, false, kShortTimeoutMs));
  {
    StdoutCapture out;
    ASSERT_TRUE(ir.AttachDevice(nullptr));
    // Each answer is printed byte by byte, then its check.
    EXPECT_THAT(out.Text(),
                HasSubstr("00 00 CF 00 00 00 00 00 00 00 00 00 00 00 00 CF \n"
                          "DataHeadCheck():....1\n"));
  }
  const Bytes parameters = {
      0xEE, 0xCC, 0xF5, 0x08, 0x05, 0, 0, 0,
      0,    0,    0,    0,    0,    0, 0, 0xEE ^ 0xCC ^ 0xF5 ^ 0x08 ^ 0x05};
  EXPECT_THAT(script->Writes(),
              ElementsAre(Command(0xAB), // settings: gesture on
                          Command(0x40), // HID start
                          Command(0xF0), // query: F8 '5'
                          Command(0xEB), // acknowledged; waiting: C0
                          Command(0xF0), // '['
                          Command(0xF0), // 'W'
                          parameters,    //
                          Command(0xF0), // done
                          Command(0xAB)));
}

// How the handshake ends, and what it does on the way.
TEST_F(IrBoardTest, HandshakeEndsOnItsAnswersFailuresAndLimit) {
  const Bytes done = Reply(IR::REPLY_DONE);
  const Bytes touch = Centred(0xB1, 2000, 2000);
  struct Row {
    const char *what;
    bool serial;
    std::vector<int> writeResults; // of the writes in order, then all taken
    std::vector<Bytes> stale;      // read by the drain
    std::vector<Bytes> answers;    // after the drain's time-out ({}: empty)
    bool generateTouches;          // then touches for ever
    bool result;
    std::vector<std::string> writes; // after the settings' gesture command
  } rows[] = {
      {"0xCF ends it", false, {}, {}, {done}, false, true, {"40", "F0", "AB"}},
      {"F8 ';' ends it",
       false,
       {},
       {},
       {Reply(0xF8, ';'), done},
       false,
       true,
       {"40", "F0", "AB"}},
      {"a serial bridge gets no HID start",
       true,
       {},
       {},
       {done},
       false,
       true,
       {"F0", "AB"}},
      {"a failed query write ends it, still with success",
       false,
       {16, 16, -1},
       {},
       {done},
       false,
       true,
       {"40", "F0", "AB"}},
      {"a short query write too",
       false,
       {16, 16, 8},
       {},
       {},
       false,
       true,
       {"40", "F0", "AB"}},
      {"the HID start written only at the third try",
       false,
       {16, -1, -1},
       {},
       {done},
       false,
       true,
       {"40", "40", "40", "F0", "AB"}},
      {"a HID start that is never taken fails the attach",
       false,
       {16, -1, -1, -1},
       {},
       {done},
       false,
       false,
       {"40", "40", "40"}},
      {"while waiting for C0 no query; '5' again is not acknowledged",
       false,
       {},
       {},
       {Reply(0xF8, '5'), Reply(0xF8, '5'), Reply(0xC0), done},
       false,
       true,
       {"40", "F0", "EB", "F0", "AB"}},
      {"an acknowledge not taken leaves it querying",
       false,
       {16, 16, 16, -1},
       {},
       {Reply(0xF8, '5'), done},
       false,
       true,
       {"40", "F0", "EB", "F0", "AB"}},
      {"every third empty read queries again",
       false,
       {},
       {},
       {Reply(0xF8, '5'), {}, {}, {}, done},
       false,
       true,
       {"40", "F0", "EB", "F0", "AB"}},
      {"a short read is passed over",
       false,
       {},
       {},
       {Bytes{1, 2, 3}, done},
       false,
       true,
       {"40", "F0", "F0", "AB"}},
      {"stale reports are drained first (a stale 0xCF does not end it)",
       true,
       {},
       {done, touch},
       {Reply(0xF8, '5'), done},
       false,
       true,
       {"F0", "EB", "AB"}},
      {"a frame sending touches for ever: ends at the limit",
       false,
       {},
       {},
       {},
       true,
       true,
       {"40", "F0"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    script = std::make_shared<DeviceScript>();
    for (const Bytes &report : row.stale)
      script->Report(report);
    if (!row.generateTouches)
      script->Results(0);
    for (const Bytes &answer : row.answers) {
      if (answer.empty())
        script->Results(0);
      else
        script->Report(answer);
    }
    if (row.generateTouches)
      script->Generate([&](int) { return touch; });
    for (int result : row.writeResults)
      script->WriteResults(result);
    auto *device = new SerialScriptedDevice(script, false, kShortTimeoutMs);
    if (row.serial)
      device->AsSerialBridge();
    IrOnScript ir(device, 300);
    EXPECT_EQ(ir.AttachDevice(nullptr), row.result);
    std::vector<std::string> writes = ShortWrites(script);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), "AB");
    writes.erase(writes.begin());
    if (row.generateTouches) {
      // Queried on and on until the limit, then gesture on.
      ASSERT_GE(writes.size(), 3u);
      EXPECT_EQ(writes.back(), "AB");
      writes.resize(2);
    }
    EXPECT_EQ(writes, row.writes);
    script->Stop();
  }
}

// Without GESTURE_T 1 the frame is told gesture off with the settings and
// no gesture command ends the handshake; every third empty read is logged.
TEST_F(IrBoardTest, HandshakeWithoutGestureSendsNoGestureOn) {
  WriteConfig(
      "    <DriverSet VALUE1_T=\"20\" VALUE2_T=\"60\" GESTURE_T=\"0\" />\n");
  script = std::make_shared<DeviceScript>();
  script->Results(0);
  script->Results(0, 3);
  script->Report(Reply(IR::REPLY_DONE));
  IrOnScript ir(new ScriptedDevice(script, false, kShortTimeoutMs));
  StdoutCapture out;
  ASSERT_TRUE(ir.AttachDevice(nullptr));
  EXPECT_THAT(ShortWrites(script),
              ElementsAre("AC", "40", "F0", "F0", "F0", "F0"));
  EXPECT_THAT(out.Text(), HasSubstr("ggggggggg...\n"));
}

// --- The board on its loop ---------------------------------------------------

// Each stroke's first report tells the software pen, mouse or eraser by the
// shadow's size; the pointer presses and releases at the converted point
// for each of them.
TEST_F(IrBoardTest, StrokesAreClassifiedBySizeOnTheirFirstReport) {
  struct Row {
    int size;
    const char *sent;
  } rows[] = {{4, "pend"}, {10, "moue"}, {12, "moue"}, {13, "earh"}};
  script->Hold(); // 1
  for (const Row &row : rows) {
    // The even sizes centre on 100 as well: one unit back, fraction 126.
    const int x1 = 100 - row.size / 2 + (row.size % 2 == 0 ? 1 : 0);
    const Bytes report = Touch(0xB1, {x1, 0, x1 + row.size, 0, 100, 0, 100, 0});
    for (int i = 0; i < 3; ++i)
      script->Report(report);
    script->Report(Touch(0xAA, {}));
  }
  script->Hold(); // 2
  Attach();
  ASSERT_TRUE(script->WaitHeld(1));
  Datagrams();
  PointerEvents();
  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  std::vector<std::string> expected;
  for (const Row &row : rows)
    expected.push_back(row.sent);
  EXPECT_EQ(Texts(), expected);

  const auto events = PointerEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), kPress1), 4);
  EXPECT_EQ(std::count(events.begin(), events.end(), kRelease1), 4);
  ASSERT_GE(events.size(), 2u);
  const int64_t odd = Expected(kLow, kLow);
  const int64_t even = Expected(kLow + 126, kLow);
  EXPECT_EQ(events[0], MotionTo(even));
  EXPECT_EQ(events[1], kPress1);
  EXPECT_EQ(events.back(), kRelease1);
  // The last stroke (size 13) pressed at its own point.
  const auto lastPress =
      std::find(events.rbegin(), events.rend(), kPress1).base() - 1;
  ASSERT_NE(lastPress, events.begin());
  EXPECT_EQ(*(lastPress - 1), MotionTo(odd));

  // In size-report mode the first report's size goes to the software's
  // IPC advise instead.
  IpcPeer ipc;
  ASSERT_TRUE(ipc.Connect(ipcPort, "DriversSet"));
  ASSERT_TRUE(ipc.StartAdvise("data"));
  script->Report(Centred(0xB1, 2000, 2000, 13));
  script->Report(Centred(0xB1, 2000, 2000, 13));
  script->Report(Touch(0xAA, {}));
  // A shadow wider than three digits is reported as 999, not cut.
  script->Report(Centred(0xB1, 2000, 2000, 1501));
  script->Report(Touch(0xAA, {}));
  script->Hold(); // 3
  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  std::string advise;
  ASSERT_TRUE(ipc.NextAdvise(advise));
  EXPECT_EQ(advise, "data 20 4 31330000"); // "13"
  ASSERT_TRUE(ipc.NextAdvise(advise));
  EXPECT_EQ(advise, "data 20 4 39393900"); // "999"
  EXPECT_THAT(Texts(), IsEmpty());
}

// AUTO_LEVEL 2 averages sizes 3 to 20 of one stroke: the average is advised
// on the 31st such report; lifting the pen earlier starts the count again.
TEST_F(IrBoardTest, SensitivityPresetAdvisesTheAverage) {
  IpcPeer ipc;
  script->Hold(); // 1
  // A stroke of 20 sizes in the window, lifted: discarded.
  for (int i = 0; i < 20; ++i)
    script->Report(Centred(0xB1, 2000, 2000, 5));
  script->Report(Touch(0xAA, {}));
  // The next stroke: 30 sizes in the window with some outside between.
  int sum = 0;
  for (int i = 0; i < 30; ++i) {
    const int size = 3 + (i % 9) * 2; // 3 .. 19, odd
    sum += size;
    script->Report(Centred(0xB1, 2000, 2000, size));
    if (i % 7 == 0) {
      script->Report(Centred(0xB1, 2000, 2000, 21));
      script->Report(Centred(0xB1, 2000, 2000, 1));
    }
  }
  script->Hold();                                // 2
  script->Report(Centred(0xB1, 2000, 2000, 20)); // the 31st
  script->Hold();                                // 3
  Attach();
  ASSERT_TRUE(script->WaitHeld(1));
  ASSERT_TRUE(ipc.Connect(ipcPort, "DriversSet"));
  ASSERT_TRUE(ipc.StartAdvise("auto2"));
  EXPECT_EQ(board->GetAutoLevel(), 2);
  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  EXPECT_EQ(board->GetSampleCount(), 30);
  EXPECT_EQ(board->GetAutoLevel(), 2);
  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  std::string advise;
  ASSERT_TRUE(ipc.NextAdvise(advise));
  const int average = sum / 30;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02x%02x0000", '0' + average / 10,
                '0' + average % 10);
  EXPECT_EQ(advise, std::string("auto2 20 4 ") + hex);
  // Done: the measurement is off and the strokes are classified again.
  EXPECT_EQ(board->GetAutoLevel(), 0);
  EXPECT_EQ(board->GetSampleCount(), 0);
  // No tool texts while it ran (the strokes' first reports measured).
  EXPECT_THAT(Texts(), IsEmpty());
}

// Runs of 0xB2 reports: the first report of a run is dropped while the
// process-wide counter is 0; the counter is back at 0 once a run reached
// its third report.
TEST_F(IrBoardTest, SecondKindRunsSkipTheirFirstReportByTheCounter) {
  // Report positions: the press shows where (its motion comes first).
  const int spots[][2] = {{500, 500},   {1000, 900},  {1500, 1300},
                          {2000, 1700}, {2500, 2100}, {3000, 2500}};
  struct Row {
    const char *what;
    std::vector<std::vector<int>> strokes; // spots of each stroke's reports
    std::vector<int> pressedAt;            // spot of each press
  } rows[] = {
      {"the first of a run is dropped", {{0}}, {}},
      {"the second acts", {{0, 1}}, {1}},
      {"a third resets: the next run drops its first",
       {{0, 1, 2}, {3, 4}},
       {1, 4}},
      {"a run of two leaves 2: the next acts at once", {{0, 1}, {2}}, {1, 2}},
      {"runs of one: the second acts at once", {{0}, {1}, {2}}, {1, 2}},
  };
  script->Hold();
  int holds = 1;
  Attach();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(script->WaitHeld(holds));
    PointerEvents();
    IR::ResetSecondKindSkip();
    for (const auto &stroke : row.strokes) {
      for (int spot : stroke)
        script->Report(Centred(0xB2, spots[spot][0], spots[spot][1]));
      script->Report(Touch(0xAA, {}));
    }
    script->Hold();
    script->Release();
    ASSERT_TRUE(script->WaitHeld(++holds));
    // The board's X connection and the marker's are two clients: the server
    // may take the marker first. Collect until every release has arrived.
    std::vector<XPointerEvent> events = PointerEvents();
    const long releases = static_cast<long>(row.pressedAt.size());
    for (int i = 0; i < 50 && std::count(events.begin(), events.end(),
                                         kRelease1) < releases;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto more = PointerEvents();
      events.insert(events.end(), more.begin(), more.end());
    }
    std::vector<XPointerEvent> pressedAt, expected;
    for (std::size_t i = 1; i < events.size(); ++i)
      if (events[i] == kPress1)
        pressedAt.push_back(events[i - 1]);
    for (int spot : row.pressedAt)
      expected.push_back(
          MotionTo(Expected(spots[spot][0] * 256.0, spots[spot][1] * 256.0)));
    EXPECT_EQ(pressedAt, expected);
    EXPECT_EQ(std::count(events.begin(), events.end(), kRelease1),
              static_cast<long>(row.pressedAt.size()));
  }
}

// An orientation takes 0xB1 reports only; after its last point the pointer
// is moved there. A frame that goes on reporting the pen for ever ends the
// wait at its limit, and the pen still held is not a touch: it presses
// nothing until it has lifted.
TEST_F(IrBoardTest, OrientationTakesPenReportsAndItsWaitIsBounded) {
  script->Hold(); // 1
  for (int i = 0; i < 12; ++i) {
    if (i > 0)
      script->Report(Centred(0xB0, 3000, 3000)); // not a sample
    script->Report(Centred(0xB1, 100, 100));
  }
  script->Generate([](int) { return Centred(0xB1, 3900, 3900); });
  Attach();
  ASSERT_TRUE(script->WaitHeld(1));
  board->SetOrientLiftLimit(300);
  ASSERT_TRUE(board->OnCommand(ORIENT_START, 1));
  PointerEvents();
  script->Release();
  ASSERT_TRUE(WaitFor([&] { return board->GetOrientMode() == 0; }));
  // The pen held on goes on reporting for a while after the end.
  const int generated = script->Generated();
  ASSERT_TRUE(WaitFor([&] { return script->Generated() > generated + 100; }));
  auto events = PointerEvents();
  // Shown at the point taken: a move, no press (neither the 0xB0 reports
  // nor the pen still held pressed anything).
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0].type, XPointerEvent::kMotion);
  EXPECT_EQ(std::count(events.begin(), events.end(), kPress1), 0);

  // The pen lifts and touches again: that touch drives the pointer.
  script->Report(Centred(0xB0, 3900, 3900));
  script->Report(Centred(0xB1, 2000, 2000));
  script->Generate([](int) { return Centred(0xB0, 2000, 2000); });
  EXPECT_TRUE(pointer.WaitForEvent(kPress1));
}

// A frame lost and back: the handshake runs again before the report that
// brought it back is taken.
TEST_F(IrBoardTest, LostFrameGetsTheHandshakeAgain) {
  script->Hold();                          // 1
  script->Results(-1, 9);                  // lost at the 9th
  script->Hold();                          // 2
  script->Report(Centred(0xB1, 100, 100)); // back
  script->Results(0);                      // drain
  script->Report(Reply(0xF8, '5'));
  script->Report(Reply(IR::REPLY_DONE));
  script->Report(Touch(0xAA, {}));
  script->Hold(); // 3
  Attach();
  ASSERT_TRUE(script->WaitHeld(1));
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@Connect@StyleDVT", "#KB@IsStart"));
  // Only the board's own loop runs it: the device belongs to that thread.
  const std::size_t written = script->Writes().size();
  EXPECT_FALSE(board->OnCommand(HEAD_CHECK, 0));
  EXPECT_EQ(script->Writes().size(), written);
  script->Release();
  ASSERT_TRUE(script->WaitHeld(2));
  EXPECT_THAT(Datagrams(), ElementsAre("#KB@DisConnect@StyleDVT"));
  const std::size_t before = script->Writes().size();
  PointerEvents();
  script->Release();
  ASSERT_TRUE(script->WaitHeld(3));
  const auto all = ShortWrites(script);
  const std::vector<std::string> again(all.begin() + static_cast<long>(before),
                                       all.end());
  EXPECT_THAT(again, ElementsAre("40", "F0", "EB", "AB"));
  // The report that brought the frame back is still the one taken: the
  // first of a stroke (size 13: an eraser), pressed at its point.
  EXPECT_THAT(Datagrams(),
              ElementsAre("#KB@Connect@StyleDVT", "#KB@IsStart", "earh"));
  EXPECT_THAT(PointerEvents(),
              ElementsAre(MotionTo(Expected(kLow, kLow)), kPress1, kRelease1));
}

// The handshake of a frame back from a loss that answers garbage for ever
// ends when the thread is deleted.
TEST_F(IrBoardTest, DeleteEndsAHandshakeWithAFrameAnsweringGarbage) {
  script->Results(-1, 9);
  script->Report(Centred(0xB1, 100, 100));
  script->Generate([](int i) {
    Bytes garbage = Reply(0xF8, static_cast<unsigned char>(i));
    garbage[15] ^= static_cast<unsigned char>(i & 1); // half fail the check
    return garbage;
  });
  Attach(60000);
  // In the second handshake: the HID start has gone out again.
  ASSERT_TRUE(WaitFor([&] {
    const auto writes = ShortWrites(script);
    return std::count(writes.begin(), writes.end(), "40") == 2 &&
           writes.back() == "F0";
  }));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.DestroyWorkThread());
  EXPECT_TRUE(CKestoBoardWorkBase::WaitUntilAllEnded(10000));
  RecordProperty(
      "ir_delete_in_handshake_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count()));
}

} // namespace
