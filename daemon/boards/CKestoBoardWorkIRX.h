// The IR multi-touch frame of board types 10 and 11: two touch blocks in
// reports numbered 5. Its full two-user mode tracks nothing: the two blocks
// go to the two users by the identifiers the frame gives them.
#ifndef CKESTOBOARDWORKIRX_H
#define CKESTOBOARDWORKIRX_H

#include "boards/CKestoBoardWorkMulti.h"

class CKestoBoardWorkIRX : public CKestoBoardWorkMulti {
public:
  CKestoBoardWorkIRX();
  static const MultiTouchSettings &Record();

  void OnDualFull() override;

protected:
  // Side keys on block A, then on block B.
  bool SideKeys() override;

private:
  // Identifiers last given to users T and S (0: none).
  int m_iIdT, m_iIdS;
};

#endif // CKESTOBOARDWORKIRX_H
