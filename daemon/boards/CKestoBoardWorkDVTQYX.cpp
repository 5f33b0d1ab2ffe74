/*
 * Runs this board on the shared multi-touch code with two report numbers, a ten-byte start
 * sequence and ten slots over two-part frames, and tells reports apart by length alone. Touch
 * reports of kReportLength feed the touch steps and calibration points. Reports of
 * kKeyReportLength feed side-key strips and are always consumed by SideKeys. SideKeys takes the
 * point held in m_iTouchX[0] and m_iTouchY[0] as the key position and byte 2 as the contact state.
 */
#include "boards/CKestoBoardWorkDVTQYX.h"

#include "app/CConsoleLog.h"
#include "touch/CSidekeyProcess.h"

const MultiTouchSettings &CKestoBoardWorkDVTQYX::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::DvtFamilySettings();
    s.reportIds[0] = 10;
    s.reportIds[1] = 18;
    s.reportIdCount = 2;
    const unsigned char start[] = {0x09, 0x53, 0x73, 0x01, 0xCC,
                                   0x03, 0x00, 0x00, 0x00, 0x20};
    // The loop bound and startLength must both match the ten bytes of start, or the frame gets a
    // cut or padded sequence.
    for (int i = 0; i < 10; ++i)
      s.start[i] = start[i];
    s.startLength = 10;
    s.oneUserTouching = 1;
    s.oneUser = MultiTouchSettings::ONE_A_ALONE;
    s.blockTouching = 1;
    s.blockCount = 5;
    s.slotCount = 10;
    s.frame = MultiTouchSettings::FRAME_TWO_PARTS;
    s.countByte = 53;
    s.screenTest = MultiTouchSettings::SCREEN_NONE;
    s.classifyWholeFramesOnly = true;
    s.oneUserStepLog = nullptr;
    s.pointerLiftLog = "OnReleaseT();----------------------------------------";
    return s;
  }();
  return settings;
}

CKestoBoardWorkDVTQYX::CKestoBoardWorkDVTQYX()
    : CKestoBoardWorkMulti(Record()) {}

void CKestoBoardWorkDVTQYX::LogReport() {
  CKestoBoardWorkMulti::LogReport();
  // The point of the report before (this one is not decoded yet).
  if (m_iReportLength == kKeyReportLength)
    CConsoleLog::Printf("x=%d,y=%d\n", m_iTouchX[0], m_iTouchY[0]);
}

bool CKestoBoardWorkDVTQYX::OrientReport(int mode) const {
  return mode == MODE_ORIENT ? m_iReportLength == kReportLength
                             : m_iReportLength == kKeyReportLength;
}

bool CKestoBoardWorkDVTQYX::OrientTouching() const {
  if (m_iReportLength == kReportLength)
    return m_pData[2] != 0;
  // A side-key report carries no touching flag here, so the first slot's touch state decides.
  return m_iTouchState[0] != 0;
}

bool CKestoBoardWorkDVTQYX::SideKeys() {
  if (m_iReportLength != kKeyReportLength)
    return false; // touch reports have no side-key test
  // A side-key report never reaches the touch steps.
  if (!m_pSidekey)
    return true;
  const int key = m_pSidekey->FindKey(m_iTouchX[0], m_iTouchY[0]);
  if (key < 0)
    return true;
  const int user = KeyOwner(key);
  const int state = m_pData[2];
  // A byte-2 value other than 0 or 255 leaves the key untouched, but the report is still consumed.
  if (state == kKeyReleased)
    KeyDown(user) = 0;
  else if (state == kKeyPressed)
    PressKeyOnce(key, user);
  return true;
}
