// The IR multi-touch frame of board type 15: up to 16 touches, a frame of
// more than 6 in several reports (count in byte 61).
#ifndef CKESTOBOARDWORKIRQ16_H
#define CKESTOBOARDWORKIRQ16_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkIRQ16 : public CKestoBoardWorkMulti {
public:
  CKestoBoardWorkIRQ16();
  // The class's settings record.
  static const MultiTouchSettings &Record();
};

#endif // CKESTOBOARDWORKIRQ16_H
