// The IR multi-touch frame of board type 13: six touch blocks per report.
#ifndef CKESTOBOARDWORKIRQT_H
#define CKESTOBOARDWORKIRQT_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkIRQT : public CKestoBoardWorkMulti {
public:
  CKestoBoardWorkIRQT();
  // The class's settings record.
  static const MultiTouchSettings &Record();
};

#endif // CKESTOBOARDWORKIRQT_H
