/*
 * Builds one settings record for this board by copying the DVT family defaults and overriding the
 * report number, part of the start sequence, block and slot counts, press rules and log switches;
 * the constructor hands that record to CKestoBoardWorkMulti, which does all report handling.
 */
#include "boards/CKestoBoardWorkDVTH.h"

const MultiTouchSettings &CKestoBoardWorkDVTH::Record() {
  // The lambda runs only on the first call, C++ makes that initialization happen once even with
  // concurrent callers, and every later call returns the same record.
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::DvtFamilySettings();
    s.workType = "KestoBoardWorkDVT";
    s.reportIds[0] = 11;
    // Only bytes 0 and 3 of the family start sequence are replaced; bytes 1 and 2 keep the family
    // values, and startLength then cuts the sequence to its first four bytes.
    s.start[0] = 0x05;
    s.start[3] = 0x1F;
    s.startLength = 4;
    s.oneUser = MultiTouchSettings::ONE_A;
    s.pressSize = MultiTouchSettings::SIZE_A;
    s.pressDivisor = 1;
    s.pressInsideOnly = true;
    s.toolNeedsSoftware = true;
    s.pressSideKeyHeld = true;
    s.blockCount = 2;
    s.slotCount = 2;
    s.screenTest = MultiTouchSettings::SCREEN_NONE;
    s.sendSsup = false;
    s.classify = MultiTouchSettings::CLASSIFY_NONE;
    s.driverSetLog = "**Mavrent**VALUE1>>%d  VALUE2>>%d  m_bGesture>>%d\n";
    s.driverSetLogsSource = false;
    s.entryLogsLimit = false;
    s.entryLogBefore = "DVT H Entry";
    s.dumpReports = false;
    s.orientStepLog = nullptr;
    s.dualStepLog = nullptr;
    s.oneUserStepLog = nullptr;
    s.orientDvtLogs = false;
    s.trackLogs = true;
    return s;
  }();
  return settings;
}

// The base receives a reference to the static record, which outlives every instance.
CKestoBoardWorkDVTH::CKestoBoardWorkDVTH() : CKestoBoardWorkMulti(Record()) {}
