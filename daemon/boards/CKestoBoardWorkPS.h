// The pen board of type 2, on the base loop.
//
// 8-byte reports (head 0xAA or 0xEE, byte 7 the exclusive-or of bytes 0 to
// 6): byte 2 is the event (0x51 press or move, 0x61 release, 0x50 tool size
// in byte 4) or a key code of the board frame; Y in bytes 3 and 4, X in
// bytes 5 and 6, six bits each. The tool size tells pen, mouse and eraser
// apart by the thresholds of the driver settings.
#ifndef CKESTOBOARDWORKPS_H
#define CKESTOBOARDWORKPS_H

#include "boards/CKestoBoardWorkSingle.h"

class CKestoBoardWorkPS : public CKestoBoardWorkSingle {
public:
  // Events (byte 2).
  enum : unsigned char {
    EVENT_PRESS = 0x51,
    EVENT_RELEASE = 0x61,
    EVENT_TOOL_SIZE = 0x50,
    EVENT_TIMED_PRESS = 0x62, // the two-pen board only
  };
  // Key codes of the frame: the first pen's 14, then the second pen's 14
  // (the two-pen board, CKestoBoardWorkPSD).
  static constexpr std::size_t kFirstPenKeys = 14;
  static const BoardKeyCode kKeyCodes[2 * kFirstPenKeys];

  CKestoBoardWorkPS();

  int GetDataType() override;
  bool ParseData() override;
  void OnPressT() override;
  void OnReleaseT() override;
  void OnPenMode() override;
};

#endif // CKESTOBOARDWORKPS_H
