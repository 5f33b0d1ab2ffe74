// The DVT HID frame of board type 22: four touch blocks per report.
#ifndef CKESTOBOARDWORKDVTQ_H
#define CKESTOBOARDWORKDVTQ_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkDVTQ : public CKestoBoardWorkMulti {
public:
  CKestoBoardWorkDVTQ();
  // The class's settings record.
  static const MultiTouchSettings &Record();
};

#endif // CKESTOBOARDWORKDVTQ_H
