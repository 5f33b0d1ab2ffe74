#include "boards/CKestoBoardWorkIRQ.h"

#include "app/CConsoleLog.h"

#include <mutex>

const MultiTouchSettings &CKestoBoardWorkIRQ::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::IrFamilySettings();
    s.penTray = false;
    // One user: the pointer follows A alone; a second touch (a palm beside
    // the pen) neither moves nor presses it.
    s.oneUser = MultiTouchSettings::ONE_A;
    s.entryLogAfter = "**Mavrent**KestoBoardWorkIRQ::Entry()";
    s.pressSize = MultiTouchSettings::SIZE_A;
    s.pressScale = 10;
    s.pressInsideOnly = true;
    s.toolNeedsSoftware = true;
    s.frame = MultiTouchSettings::FRAME_ONE_REPORT;
    s.blockCount = kDefaultBlocks;
    s.slotCount = kDefaultBlocks;
    s.screenTest = MultiTouchSettings::SCREEN_STRICT;
    s.pointerAnyFree = true;
    s.fallbackValue1 = 31;
    s.fallbackValue2 = 93;
    s.driverSetLog = "**Mavrent**VALUE1>>%d VALUE2>>%d m_bGesture>>%d\n";
    s.orientReturnLog = false;
    return s;
  }();
  return settings;
}

CKestoBoardWorkIRQ::CKestoBoardWorkIRQ() : CKestoBoardWorkMulti(Record()) {}

void CKestoBoardWorkIRQ::SetOption(int option) {
  std::lock_guard<std::recursive_mutex> hold(m_handlerLock);
  if (option < 1 || option > kMaxBlocks) {
    CConsoleLog::Printf("block count %d refused\n", option);
    return;
  }
  m_iBlockCount = option;
  m_iSlotCount = option;
  // Slots beyond the new table are given up.
  for (int j = option; j < kMaxSlots; ++j) {
    m_iSlotId[j] = -1;
    m_bSlotPressed[j] = 0;
  }
}
