/*
 * Gives this board the IR family settings with block A alone driving the pointer while its status
 * is 1, four blocks and slots per report and no ssup message. It also parses the board's 7-byte
 * single-touch reports, where touch A takes the identifier, status and little-endian point.
 */
#include "boards/CKestoBoardWorkIRHKC.h"

const MultiTouchSettings &CKestoBoardWorkIRHKC::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::IrFamilySettings();
    s.workType = "KestoBoardWorkIRHKC";
    s.entryLogBefore = "**Mavrent**KestoBoardWorkIRHKC::Entry()";
    s.oneUserTouching = 1;
    s.oneUser = MultiTouchSettings::ONE_A;
    s.frame = MultiTouchSettings::FRAME_ONE_REPORT;
    s.blockCount = 4;
    s.slotCount = 4;
    s.pointerAnyFree = true;
    s.sendSsup = false;
    s.classify = MultiTouchSettings::CLASSIFY_NONE;
    s.driverSetLog = "**Mavrent**VALUE1>>%d VALUE2>>%d m_bGesture>>%d\n";
    s.orientReturnLog = false;
    return s;
  }();
  return settings;
}

CKestoBoardWorkIRHKC::CKestoBoardWorkIRHKC() : CKestoBoardWorkMulti(Record()) {}

bool CKestoBoardWorkIRHKC::ParseData() {
  if (!m_pData || m_iDataLen < kTouchReportLength)
    return false;
  m_iTouchId[0] = m_pData[0];
  m_iTouchState[0] = m_pData[1];
  m_iTouchX[0] = m_pData[2] | m_pData[3] << 8;
  m_iTouchY[0] = m_pData[4] | m_pData[5] << 8;
  // No size and no second contact come in this report, so A's size and all of B read zero instead
  // of keeping an earlier report's values.
  m_iTouchW[0] = m_iTouchH[0] = 0;
  m_iTouchX[1] = m_iTouchY[1] = m_iTouchId[1] = 0;
  m_iTouchW[1] = m_iTouchH[1] = 0;
  m_iTouchState[1] = 0;
  return true;
}
