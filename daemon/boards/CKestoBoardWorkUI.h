// The HID pen board of type 16, on the base loop.
//
// 8-byte reports, little-endian: byte 0 the report kind (3), X in bytes 1
// and 2, Y + 0x4000 in bytes 3 and 4, byte 5 never 0xA0 in a good report,
// byte 6 the event (0x60 press or move, 0x61 release, 0x65 back key, 0x69
// front key), byte 7 the signal quality. The board's axes are turned by 45
// degrees against the screen's; a plausibility filter drops far reports of
// poor quality that jump away from the previous one.
#ifndef CKESTOBOARDWORKUI_H
#define CKESTOBOARDWORKUI_H

#include "boards/CKestoBoardWorkSingle.h"

#include <atomic>

class CKestoBoardWorkUI : public CKestoBoardWorkSingle {
public:
  enum : unsigned char {
    EVENT_PRESS = 0x60,
    EVENT_RELEASE = 0x61,
    EVENT_BACK = 0x65,
    EVENT_FRONT = 0x69,
  };
  // Consecutive failed reads after which the board counts as gone: further
  // reads that fail at once are then retried at the device's read time-out
  // (one that waited for its time-out is followed by the next at once).
  static constexpr int kFailuresBeforeSlowRetry = 9;

  CKestoBoardWorkUI();

  bool AttachDevice(CDeviceBase *device) override;
  bool CheckData() override;
  int GetDataType() override;
  bool ParseData() override;
  int ReadData(unsigned char *buffer, int length) override;
  bool LoadPanelSet() override;
  void OnPressT() override;
  void OnReleaseT() override;
  void OnFrontKey() override;
  void OnBackKey() override;
  bool OnCommand(int type, int value) override;

  bool IsSpeedFirst() const { return m_bSpeedFirst; }
  double GetRawX() const { return m_dRawX; }
  double GetRawY() const { return m_dRawY; }
  // The turn of the board's axes: board X and shifted Y to a board point.
  static void Turn(double x, double y, double &outX, double &outY);
  // The filter's memory of the previous report (all UI boards share it).
  static void ResetPreviousY(double y = 0);

private:
  double m_dRawX, m_dRawY;
  std::atomic<bool> m_bSpeedFirst;
  // Failed reads in a row (work thread).
  int m_iFailedReads;

  // The shifted Y of the previous report for the plausibility filter: one
  // value for the whole process, as the board's filter is defined, so it
  // outlives a replug (ResetPreviousY sets it).
  static std::atomic<double> s_dPreviousY;
};

#endif // CKESTOBOARDWORKUI_H
