// The IR multi-touch frame of board type 12: N touch blocks per report (4
// unless SetOption chooses 1 to 6), as many dual slots, and presses only
// strictly inside the screen.
#ifndef CKESTOBOARDWORKIRQ_H
#define CKESTOBOARDWORKIRQ_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkIRQ : public CKestoBoardWorkMulti {
public:
  static constexpr int kDefaultBlocks = 4;
  // Six blocks of 10 bytes after the report number fill the 64-byte
  // report; a seventh would lie past its end.
  static constexpr int kMaxBlocks = 6;

  CKestoBoardWorkIRQ();
  static const MultiTouchSettings &Record();

  // Touch blocks per report (and dual slots): 1 to 6; any other value
  // leaves the current number. Any thread.
  void SetOption(int option) override;
};

#endif // CKESTOBOARDWORKIRQ_H
