#include "boards/CKestoBoardWorkIR.h"

#include "app/CAppServices.h"
#include "app/CConsoleLog.h"
#include "device/CDeviceBase.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/COrientProcess.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kWorkType[] = "KestoBoardWorkIR";
constexpr int kLength = CKestoBoardWorkIR::kReportLength;

const SinglePointSettings kSettings = {
    kWorkType,
    nullptr,
    0, // no key codes
    2,
    {CKestoBoardWorkIR::KIND_PEN, 0}, // an orientation counts 0xB1 only
    1,
    false, // smoothPointer (the filtered actions instead)
    false, // trayKeysMovePointer
    false, // moveAfterRelease
    false, // eraserWaitsForSoftware
    false, // toolOnlyInNormalMode
    0,     // no two-user mode
    false, // splitBoardCommands
};

// The fraction of an edge pair in 1/256 from the weights at the two edges;
// 0 when both are 0 (the shadow carries no weight to divide).
unsigned FractionOf(unsigned char first, unsigned char second) {
  const int sum = first + second;
  if (sum == 0)
    return 0;
  const float ratio = static_cast<float>(255 * first) / static_cast<float>(sum);
  return static_cast<unsigned>(static_cast<int>(ratio)) & 0xFF;
}

int Big16(const unsigned char *bytes) {
  return bytes[0] * 256 + bytes[1];
}

} // namespace

const CKestoBoardWorkIR::ModelRow CKestoBoardWorkIR::kModelRows[10] = {
    {11, 6, 5},  {12, 7, 5},  {13, 8, 5},  {14, 8, 6},  {17, 10, 7},
    {18, 10, 8}, {20, 13, 7}, {20, 12, 8}, {22, 14, 8}, {24, 15, 9},
};

const int CKestoBoardWorkIR::kLevelWindows[4][2] = {
    {0, 0}, {0, 10}, {3, 20}, {10, 80}};

std::atomic<int> CKestoBoardWorkIR::s_iSecondKindSkip{0};

CKestoBoardWorkIR::CKestoBoardWorkIR()
    : CKestoBoardWorkSingle(kSettings), m_bFirstReport(true),
      m_bB2Started(false), m_iAutoLevel(0), m_iSampleCount(0), m_iMaxSize(0),
      m_iMinSize(0), m_Samples(), m_iTouchSize(0), m_iSettleMs(kSettleMs),
      m_iFinishMs(kFinishMs), m_iHandshakeLimitMs(kHandshakeLimitMs) {
  m_iDataLen = kLength;
  // Every pointer action goes through the stillness filter.
  m_eMotion = PointerMotion::Filtered;
  m_iOrientLiftLimitMs = kOrientLiftLimitMs;
  m_bToolCommands = true;
}

void CKestoBoardWorkIR::SetHandshakeTimes(int settleMs, int finishMs,
                                          int limitMs) {
  m_iSettleMs = settleMs;
  m_iFinishMs = finishMs;
  m_iHandshakeLimitMs = limitMs;
}

int CKestoBoardWorkIR::GetTouchSize() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return m_iTouchSize;
}

int CKestoBoardWorkIR::GetAutoLevel() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return m_iAutoLevel;
}

int CKestoBoardWorkIR::GetSampleCount() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  return m_iSampleCount;
}

void CKestoBoardWorkIR::GetDriverValues(int &value1, int &value2,
                                        int &gesture) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  value1 = m_tools.Value1();
  value2 = m_tools.Value2();
  gesture = m_tools.Gesture();
}

// --- Attach and settings -----------------------------------------------------

bool CKestoBoardWorkIR::AttachDevice(CDeviceBase *device) {
  if (!CKestoBoardWorkSingle::AttachDevice(device))
    return false;
  return DataHeadCheck();
}

bool CKestoBoardWorkIR::LoadDriverSet() {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  m_tools.Load(kWorkType);
  WriteCommand(m_tools.Gesture() == 1 ? CMD_GESTURE_ON : CMD_GESTURE_OFF);
  CConsoleLog::Printf("*****VALUE1=%d VALUE2=%d m_bGesture=%d\n",
                      m_tools.Value1(), m_tools.Value2(), m_tools.Gesture());
  return true;
}

int CKestoBoardWorkIR::WakeDevice() {
  unsigned char query[kLength];
  BuildCommand(CMD_QUERY, 0, 0, query);
  return WriteData(query, kLength);
}

void CKestoBoardWorkIR::BuildCommand(unsigned char code, unsigned char p1,
                                     unsigned char p2, unsigned char out[16]) {
  std::memset(out, 0, kLength);
  out[0] = 0xEE;
  out[1] = 0xCC;
  out[2] = code;
  out[3] = p1;
  out[4] = p2;
  out[15] = XorOf(out, 15);
}

bool CKestoBoardWorkIR::WriteCommand(unsigned char code, unsigned char p1,
                                     unsigned char p2) {
  unsigned char command[kLength];
  BuildCommand(code, p1, p2, command);
  for (int i = 0; i < kWriteAttempts; ++i)
    if (WriteData(command, kLength) == kLength)
      return true;
  return false;
}

bool CKestoBoardWorkIR::IsHidDevice() const {
  return m_pDev && m_pDev->GetInfo().kind == kDeviceKindHid;
}

// --- The handshake -----------------------------------------------------------

bool CKestoBoardWorkIR::ChooseParameters(int model, unsigned char w4,
                                         unsigned char w5, bool sentBefore,
                                         unsigned char &p1, unsigned char &p2) {
  if (model == 19) {
    p1 = kModel19P1;
    p2 = kModel19P2;
    return true;
  }
  // The model byte only ever selects rows of the table, and the reply's
  // bytes are only compared: what goes back to the frame is a table value.
  const ModelRow *last = nullptr;
  for (const ModelRow &row : kModelRows) {
    if (row.model != model)
      continue;
    last = &row;
    if (w4 == 0 && w5 == 0) {
      p1 = row.a;
      p2 = row.b;
      return true;
    }
    if (w4 == row.a) {
      if (w5 == 0) {
        p1 = row.a | 0x80;
        p2 = row.b;
        return true;
      }
      if (w5 == model) {
        p1 = row.a | 0x80;
        p2 = row.b | 0x80;
        return true;
      }
      continue;
    }
    if (w4 == model) {
      p1 = row.b | 0x80;
      p2 = row.b;
      return true;
    }
  }
  // No row decided: a frame already answered gets the parameters again,
  // from the last row examined when there was one.
  if (!sentBefore)
    return false;
  if (last) {
    p1 = w4 == last->a ? (last->a | 0x80) : last->a;
    p2 = last->b;
  }
  return true;
}

void CKestoBoardWorkIR::DrainReports() {
  // Reports the frame queued before the handshake; a frame that never
  // stops sending is left after kDrainLimit of them.
  for (int i = 0; i < kDrainLimit && !StopRequested(); ++i) {
    std::memset(m_pData, 0, kLength);
    if (ReadData(m_pData, m_iDataLen) != kLength)
      return;
  }
}

void CKestoBoardWorkIR::Exchange(
    std::chrono::steady_clock::time_point deadline) {
  unsigned char query[kLength], ack[kLength];
  BuildCommand(CMD_QUERY, 0, 0, query);
  BuildCommand(CMD_ACK, 0, 0, ack);
  // The parameters last sent (zero before the first).
  unsigned char p1 = 0, p2 = 0;
  bool waiting = false, answered = false;
  int empty = 0, model = 0;
  for (;;) {
    // Bounded: a frame that never gives its end answer ends the exchange
    // as its 0xCF answer would.
    if (StopRequested())
      return;
    if (std::chrono::steady_clock::now() >= deadline) {
      CConsoleLog::Line("DataHeadCheck(): no end answer in time");
      return;
    }
    SleepUnlessStopped(1);
    if (!waiting && WriteData(query, kLength) != kLength)
      return;

    std::memset(m_pData, 0, kLength);
    const int r = ReadData(m_pData, m_iDataLen);
    std::string dump;
    for (int i = 0; i < kLength; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", m_pData[i]);
      dump += hex;
    }
    CConsoleLog::Line(dump);

    if (r == 0) {
      if (++empty % 3 == 0) {
        CConsoleLog::Line("ggggggggg...");
        waiting = false;
        SleepUnlessStopped(1);
      }
      continue;
    }
    if (r != kLength)
      continue;

    const bool good = CheckData();
    CConsoleLog::Printf("DataHeadCheck():....%d\n", good ? 1 : 0);
    empty = 0;
    if (!good)
      continue;
    const unsigned char kind = m_pData[2], sub = m_pData[3];
    if (kind == REPLY_STATUS && sub == '5') {
      if (!waiting)
        waiting = WriteData(ack, kLength) == kLength;
    } else if (kind == REPLY_STATUS && sub == ';') {
      return;
    } else if (kind == REPLY_READY) {
      waiting = false;
    } else if (kind == REPLY_DONE) {
      return;
    } else if (kind == REPLY_MODEL && sub == '[') {
      model = m_pData[4];
    } else if (kind == REPLY_MODEL && sub == 'W' && model != 0) {
      if (ChooseParameters(model, m_pData[4], m_pData[5], answered, p1, p2)) {
        unsigned char parameters[kLength];
        BuildCommand(CMD_PARAMETERS, p1, p2, parameters);
        WriteData(parameters, kLength); // its result does not matter
        answered = true;
      }
    }
  }
}

bool CKestoBoardWorkIR::DataHeadCheck() {
  if (!m_pData)
    return false; // not attached
  CAppServices &app = CAppServices::Get();
  app.PostAppEvent(APP_EVENT_RUN_NOTTOUCH);
  SleepUnlessStopped(m_iSettleMs);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(m_iHandshakeLimitMs.load());

  DrainReports();
  if (IsHidDevice()) {
    if (!WriteCommand(CMD_HID_START)) {
      CConsoleLog::Line("DataHeadCheck(): HID start not written");
      return false;
    }
    SleepUnlessStopped(kHidStartPauseMs);
  }
  Exchange(deadline);

  int gesture;
  {
    std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
    gesture = m_tools.Gesture();
  }
  if (gesture == 1)
    WriteCommand(CMD_GESTURE_ON);
  SleepUnlessStopped(m_iFinishMs);
  app.PostAppEvent(APP_EVENT_RUN_NOTTOUCH);
  return true;
}

// --- Reports -----------------------------------------------------------------

bool CKestoBoardWorkIR::CheckData() {
  return m_pData && m_iDataLen >= kLength &&
         XorOf(m_pData, kLength - 1) == m_pData[kLength - 1];
}

int CKestoBoardWorkIR::GetDataType() {
  const unsigned char kind = m_pData[2];
  if ((kind & 0xF0) == 0xB0)
    return DATA_PRESS_T;
  if (kind == KIND_RELEASE)
    return DATA_RELEASE_T;
  return DATA_NONE;
}

bool CKestoBoardWorkIR::ParseData() {
  const unsigned char *d = m_pData;
  const int x1 = Big16(d + 3), x2 = Big16(d + 6);
  const int y1 = Big16(d + 9), y2 = Big16(d + 12);
  const int dx = x2 - x1, dy = y2 - y1;
  m_iTouchSize = std::abs(static_cast<int>(
      std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy)));

  const unsigned fx = FractionOf(d[5], d[8]);
  const unsigned fy = FractionOf(d[11], d[14]);

  // x: the middle of the shadow. An even width puts the middle between two
  // edge units, so the fraction is moved half a unit (126/256) towards it.
  int cx = x1 + (std::abs(dx) / 2) % 256;
  unsigned xFraction;
  if (std::abs(dx) % 2 == 1) {
    xFraction = fx;
  } else if (x2 == x1) {
    xFraction = 0;
  } else if (fx >= 128) {
    xFraction = (fx - 126) % 256;
  } else {
    xFraction = (fx + 126) % 256;
    cx -= 1;
  }
  m_dX = static_cast<double>(cx) * 256 + xFraction;
  m_dY = static_cast<double>(y1 + (std::abs(dy) / 2) % 256) * 256 + fy;
  return true;
}

// --- Handlers ----------------------------------------------------------------

void CKestoBoardWorkIR::OnPressT() {
  const int mode = m_iOrientMode;
  const unsigned char kind = m_pData[2];
  if (mode == MODE_ORIENT || mode == MODE_SIDEKEY) {
    if (kind == KIND_PEN)
      OrientSample();
  } else if (mode == MODE_NORMAL) {
    ConvertPoint();
    if (kind == KIND_PEN) {
      PenPoint();
      m_bB2Started = false;
    } else if (kind == KIND_SECOND) {
      SecondKind();
    } else {
      ActPointer(m_lScreenPt, PointerAction::Drag);
      m_bB2Started = false;
    }
  }
  m_bFirstReport = false;
}

void CKestoBoardWorkIR::SecondKind() {
  if (m_bB2Started) {
    s_iSecondKindSkip = 0;
    ActPointer(m_lScreenPt, PointerAction::Drag);
    return;
  }
  // The first report of a run is dropped while the counter is 0. Any count
  // above 1 acts the same, so it stops at 2 instead of growing without end.
  const int skip = s_iSecondKindSkip < 2 ? ++s_iSecondKindSkip : 2;
  if (skip <= 1)
    return;
  m_bB2Started = true;
  ActPointer(m_lScreenPt, PointerAction::Drag);
}

void CKestoBoardWorkIR::PenPoint() {
  if (OnSideKey(BoardX(), BoardY(), 1))
    return;
  if (m_iAutoLevel != 0)
    MeasureSize(m_iTouchSize);
  else if (m_bFirstReport)
    ClassifyStroke();
  // Pens, mice and erasers press alike: the class only informs the
  // software.
  ActPointer(m_lScreenPt, PointerAction::Drag);
}

void CKestoBoardWorkIR::MeasureSize(int size) {
  const bool inWindow = size >= m_iMinSize && size <= m_iMaxSize;
  if (inWindow && m_iSampleCount < kSampleCount) {
    m_Samples[m_iSampleCount++] = size;
    return;
  }
  if (m_iSampleCount < kSampleCount)
    return;
  int sum = 0;
  for (int sample : m_Samples)
    sum += sample;
  CToolChoice::AdviseSize(sum / kSampleCount);
  m_iAutoLevel = 0;
  m_iSampleCount = 0;
}

void CKestoBoardWorkIR::ClassifyStroke() {
  if (m_tools.SizeReport()) {
    CToolChoice::AdviseSize(m_iTouchSize);
    return;
  }
  if (m_tools.Gesture() == 0)
    return;
  // Pen up to VALUE1, eraser above VALUE2, mouse between.
  const int s = 5 * m_iTouchSize;
  CToolChoice::Tell(s <= m_tools.Value1()  ? CToolChoice::TOOL_PEN
                    : s > m_tools.Value2() ? CToolChoice::TOOL_ERASER
                                           : CToolChoice::TOOL_MOUSE,
                    false, false);
}

void CKestoBoardWorkIR::OnReleaseT() {
  ReleaseFirstUser();
  m_bB2Started = false;
  m_bFirstReport = true;
  // A measurement is completed within one stroke.
  m_iSampleCount = 0;
}

// --- Commands ----------------------------------------------------------------

bool CKestoBoardWorkIR::RepeatHandshake() {
  // The handshake reads its answers into the report buffer; the loop goes
  // on with the report that brought the frame back, never with the
  // handshake's last answer.
  if (!m_pData)
    return false;
  unsigned char report[kLength];
  std::memcpy(report, m_pData, kLength);
  const bool done = DataHeadCheck();
  std::memcpy(m_pData, report, kLength);
  return done;
}

bool CKestoBoardWorkIR::OnCommand(int type, int value) {
  if (type == HEAD_CHECK) {
    if (wxThread::This() == this) {
      // From the base loop, which holds the handler lock once: the
      // handshake pauses for seconds and uses only the device, so commands
      // and timers are let through meanwhile.
      HandlerLockRelease unlocked(m_handlerLock);
      return RepeatHandshake();
    }
    if (IsRunning()) {
      // The device belongs to the running loop.
      CConsoleLog::Line("HEAD_CHECK: only the board's own loop runs it");
      return false;
    }
    return RepeatHandshake();
  }

  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  switch (type) {
  case AUTO_LEVEL:
    if (value < 0 || value > 3)
      return false;
    m_iAutoLevel = value;
    m_iMinSize = kLevelWindows[value][0];
    m_iMaxSize = kLevelWindows[value][1];
    m_iSampleCount = 0;
    return true;
  default:
    return CKestoBoardWorkBase::OnCommand(type, value);
  }
}
