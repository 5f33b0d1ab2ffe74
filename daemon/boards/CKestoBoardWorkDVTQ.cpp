/*
 * Gives this board the DVT family settings unchanged, built once into a static record that the
 * constructor passes to CKestoBoardWorkMulti.
 */
#include "boards/CKestoBoardWorkDVTQ.h"

const MultiTouchSettings &CKestoBoardWorkDVTQ::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::DvtFamilySettings();
    return s;
  }();
  return settings;
}

CKestoBoardWorkDVTQ::CKestoBoardWorkDVTQ() : CKestoBoardWorkMulti(Record()) {}
