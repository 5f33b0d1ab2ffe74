/*
 * Gives this board the IR family settings with the frame count read from byte 62, its own start
 * bytes, press-size divisors and ratio classification. The record is built once and shared.
 */
#include "boards/CKestoBoardWorkIRQH.h"

const MultiTouchSettings &CKestoBoardWorkIRQH::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::IrFamilySettings();
    s.countByte = 62;
    s.start[0] = 0x05;
    s.start[1] = 0x0B;
    s.pressDivisor = 10;
    s.pressScale = 1;
    s.reportDivisor = 5;
    s.pressValueLog = "%d\n";
    s.classify = MultiTouchSettings::CLASSIFY_RATIO;
    s.entryLogAfter = "irqh entry";
    s.driverSetLog = "VALUE1=%d VALUE2=%d m_bGesture=%d\n";
    return s;
  }();
  return settings;
}

CKestoBoardWorkIRQH::CKestoBoardWorkIRQH() : CKestoBoardWorkMulti(Record()) {}
