// The single-point IR frame of type 7, on the base loop.
//
// 16-byte reports: byte 2 the kind (0xB0 to 0xBF a touch, 0xB1 the normal
// one and 0xB2 a second kind; 0xAA the release), then per axis the two
// edges of the touch's shadow (big-endian) each with a weight, and byte 15
// the exclusive-or of bytes 0 to 14. The board point is the middle of the
// shadow with 8 fractional bits taken from the two weights; the shadow's
// size tells pen, mouse and eraser apart for the whiteboard software and
// feeds the sensitivity measurement (AUTO_LEVEL). The pointer goes through
// the filtered pointer actions.
//
// At attach, and again when a lost frame answers again (HEAD_CHECK), a
// handshake sets two frame parameters chosen by the frame's model. It is
// bounded in time and ends early on a stop request.
//
// Threads: as the work-thread base. The handshake at attach runs on the
// creator's thread before the loop starts; the one of HEAD_CHECK on the
// work thread, with the handler lock let go meanwhile (it uses only the
// device and pauses for seconds).
#ifndef CKESTOBOARDWORKIR_H
#define CKESTOBOARDWORKIR_H

#include "boards/CKestoBoardWorkSingle.h"

#include <atomic>
#include <chrono>

class CKestoBoardWorkIR : public CKestoBoardWorkSingle {
public:
  static constexpr int kReportLength = 16;

  // Report kinds (byte 2).
  enum : unsigned char {
    KIND_PEN = 0xB1,
    KIND_SECOND = 0xB2,
    KIND_RELEASE = 0xAA,
  };
  // Commands to the frame (byte 2 of a command).
  enum : unsigned char {
    CMD_QUERY = 0xF0,
    CMD_HID_START = 0x40,
    CMD_ACK = 0xEB,
    CMD_PARAMETERS = 0xF5,
    CMD_GESTURE_ON = 0xAB,
    CMD_GESTURE_OFF = 0xAC,
  };
  // The frame's replies during the handshake (byte 2, with byte 3).
  enum : unsigned char {
    REPLY_STATUS = 0xF8, // '5': acknowledge it; ';': done
    REPLY_READY = 0xC0,
    REPLY_DONE = 0xCF,
    REPLY_MODEL = 0xD0, // '[': model in byte 4; 'W': asks for parameters
  };

  // A frame model and its default parameters.
  struct ModelRow {
    int model;
    unsigned char a, b;
  };
  // Both rows of model 20 are kept: the second decides when the first
  // does not.
  static const ModelRow kModelRows[10];
  // Model 19 has no row and always gets these.
  static constexpr unsigned char kModel19P1 = 12, kModel19P2 = 7;

  // Sizes averaged by a sensitivity measurement.
  static constexpr int kSampleCount = 30;
  // AUTO_LEVEL presets 0 to 3: {minimum, maximum} size.
  static const int kLevelWindows[4][2];

  // Pauses and bounds of the handshake.
  static constexpr int kSettleMs = 1000;       // before the drain
  static constexpr int kHidStartPauseMs = 100; // after the HID start
  static constexpr int kFinishMs = 2000;       // before it reports done
  // Stale reports taken before the handshake starts, at most.
  static constexpr int kDrainLimit = 64;
  // Longest exchange with the frame; then it ends as on 0xCF.
  static constexpr int kHandshakeLimitMs = 10000;
  // Longest wait for the pen to lift after an orientation's last point.
  static constexpr int kOrientLiftLimitMs = 10000;
  // Writes of a command tried until one takes all 16 bytes.
  static constexpr int kWriteAttempts = 3;

  CKestoBoardWorkIR();

  bool AttachDevice(CDeviceBase *device) override;
  bool CheckData() override;
  int GetDataType() override;
  bool ParseData() override;
  int WakeDevice() override;
  bool LoadDriverSet() override;
  void OnPressT() override;
  void OnReleaseT() override;
  // HEAD_CHECK comes from the base loop on the work thread, which holds
  // the handler lock once at that point.
  bool OnCommand(int type, int value) override;

  // The start-up handshake. False only when the HID start command could
  // not be written.
  bool DataHeadCheck();

  // A 16-byte command: EE CC code p1 p2, zeros, exclusive-or of bytes 0 to
  // 14 in byte 15.
  static void BuildCommand(unsigned char code, unsigned char p1,
                           unsigned char p2, unsigned char out[16]);
  // The frame's parameters for its 'W' reply (bytes w4 and w5) once its
  // model is known; p1 and p2 hold the values sent last and receive the
  // new ones. False when nothing is to be sent.
  static bool ChooseParameters(int model, unsigned char w4, unsigned char w5,
                               bool sentBefore, unsigned char &p1,
                               unsigned char &p2);

  // The 0xB2 skip counter is process-wide; tests start from 0.
  static void ResetSecondKindSkip() { s_iSecondKindSkip = 0; }

  // Pauses and bounds of this object's handshake (tests shorten them);
  // before AttachDevice.
  void SetHandshakeTimes(int settleMs, int finishMs, int limitMs);
  void SetOrientLiftLimit(int ms) { m_iOrientLiftLimitMs = ms; }

  // State for tests and owners (under the handler lock).
  int GetTouchSize();
  int GetAutoLevel();
  int GetSampleCount();
  void GetDriverValues(int &value1, int &value2, int &gesture);

private:
  // Up to kWriteAttempts writes of the command; true when one took 16
  // bytes.
  bool WriteCommand(unsigned char code, unsigned char p1 = 0,
                    unsigned char p2 = 0);
  bool IsHidDevice() const;
  // HEAD_CHECK: the handshake, keeping the report being processed.
  bool RepeatHandshake();
  void DrainReports();
  // The exchange with the frame, until its end answer, a failed query
  // write, the time limit or a stop request.
  void Exchange(std::chrono::steady_clock::time_point deadline);
  void PenPoint();
  void SecondKind();
  // One size of the running measurement; the average goes to the
  // software once the window has had its sizes.
  void MeasureSize(int size);
  void ClassifyStroke();

  bool m_bFirstReport;
  bool m_bB2Started;
  int m_iAutoLevel;
  int m_iSampleCount;
  int m_iMaxSize, m_iMinSize;
  int m_Samples[kSampleCount];
  int m_iTouchSize;

  std::atomic<int> m_iSettleMs, m_iFinishMs, m_iHandshakeLimitMs;

  // Runs of 0xB2 reports seen before one acted (all IR boards share it).
  static std::atomic<int> s_iSecondKindSkip;
};

#endif // CKESTOBOARDWORKIR_H
