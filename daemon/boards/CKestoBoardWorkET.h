// The older pen board of type 0: the ETPD board's handling with its own
// report kinds (0x51 pen down or moving, 0x61 pen up) and 12-bit position.
// A pen-up report moves the pointer to its own position after the release.
#ifndef CKESTOBOARDWORKET_H
#define CKESTOBOARDWORKET_H

#include "boards/CKestoBoardWorkETPD.h"

class CKestoBoardWorkET : public CKestoBoardWorkETPD {
public:
  enum : unsigned char {
    KIND_ET_PRESS = 0x51,
    KIND_ET_RELEASE = 0x61,
  };

  CKestoBoardWorkET();

  int GetDataType() override;
  bool ParseData() override;
};

#endif // CKESTOBOARDWORKET_H
