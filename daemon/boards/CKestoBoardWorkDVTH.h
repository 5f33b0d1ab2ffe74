// The DVT HID frame of board type 21: two touches, one on the pointer and
// one streamed to the software.
#ifndef CKESTOBOARDWORKDVTH_H
#define CKESTOBOARDWORKDVTH_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkDVTH : public CKestoBoardWorkMulti {
public:
  CKestoBoardWorkDVTH();
  // The class's settings record.
  static const MultiTouchSettings &Record();
};

#endif // CKESTOBOARDWORKDVTH_H
