// The IR multi-touch frame of board type 14: as type 15 with the count in
// byte 62 and its own size rules.
#ifndef CKESTOBOARDWORKIRQH_H
#define CKESTOBOARDWORKIRQH_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkIRQH : public CKestoBoardWorkMulti {
public:
  CKestoBoardWorkIRQH();
  // The class's settings record.
  static const MultiTouchSettings &Record();
};

#endif // CKESTOBOARDWORKIRQH_H
