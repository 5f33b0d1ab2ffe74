/*
 * Gives this board the IR family settings unchanged, built once on first use and shared by every
 * instance.
 */
#include "boards/CKestoBoardWorkIRQ16.h"

const MultiTouchSettings &CKestoBoardWorkIRQ16::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::IrFamilySettings();
    return s;
  }();
  return settings;
}

CKestoBoardWorkIRQ16::CKestoBoardWorkIRQ16() : CKestoBoardWorkMulti(Record()) {}
