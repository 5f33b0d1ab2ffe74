// The DVT HID frame of board type 23: 64-byte touch reports (number 10,
// status 1 touching, up to 10 touches over two reports with the count in
// byte 53) and 16-byte side-key reports (number 18, contact state in byte 2).
#ifndef CKESTOBOARDWORKDVTQYX_H
#define CKESTOBOARDWORKDVTQYX_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkDVTQYX : public CKestoBoardWorkMulti {
public:
  static constexpr int kKeyReportLength = 16;
  // Byte 2 of a side-key report.
  static constexpr int kKeyPressed = 255;
  static constexpr int kKeyReleased = 0;

  CKestoBoardWorkDVTQYX();
  static const MultiTouchSettings &Record();

protected:
  bool AcceptLength(int r) const override {
    return r == kKeyReportLength || r == kReportLength;
  }
  // Calibration points come from touch reports, side-key strips from
  // side-key reports.
  bool OrientReport(int mode) const override;
  bool OrientTouching() const override;
  bool SideKeys() override;
  bool TouchReport() const override { return m_iReportLength == kReportLength; }
  void LogReport() override;
};

#endif // CKESTOBOARDWORKDVTQYX_H
