// The IR frame of board type 27: single-touch reports of 7 bytes (status 1
// touching); its two-user modes read the family's 10-byte blocks.
#ifndef CKESTOBOARDWORKIRHKC_H
#define CKESTOBOARDWORKIRHKC_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkIRHKC : public CKestoBoardWorkMulti {
public:
  // Byte 0 identifier, 1 status, 2-3 x, 4-5 y (little-endian), 6 unused.
  static constexpr int kTouchReportLength = 7;

  CKestoBoardWorkIRHKC();
  static const MultiTouchSettings &Record();

  bool ParseData() override;

protected:
  bool AcceptLength(int r) const override { return r == kTouchReportLength; }
};

#endif // CKESTOBOARDWORKIRHKC_H
