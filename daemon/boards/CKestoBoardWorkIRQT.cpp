/*
 * Gives this board the IR family settings with one-report frames of six blocks and six slots and a
 * changed first start byte. The record is built once on first use.
 */
#include "boards/CKestoBoardWorkIRQT.h"

const MultiTouchSettings &CKestoBoardWorkIRQT::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::IrFamilySettings();
    s.frame = MultiTouchSettings::FRAME_ONE_REPORT;
    s.blockCount = 6;
    s.slotCount = 6;
    s.start[0] = 0x07;
    s.driverSetLog = "VALUE1=%d VALUE2=%d m_bGesture=%d\n";
    return s;
  }();
  return settings;
}

CKestoBoardWorkIRQT::CKestoBoardWorkIRQT() : CKestoBoardWorkMulti(Record()) {}
