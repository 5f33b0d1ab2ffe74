/*
 * Configures two-block reports numbered 5 from the IR family settings. In full two-user mode it
 * gives the two blocks to users T and S by the identifiers remembered in m_iIdT and m_iIdS, with
 * no tracker. A report carrying those identifiers swapped reverses the blocks, and a press needs
 * status 7 with nonzero x and y.
 */
#include "boards/CKestoBoardWorkIRX.h"

const MultiTouchSettings &CKestoBoardWorkIRX::Record() {
  static const MultiTouchSettings settings = [] {
    MultiTouchSettings s = CKestoBoardWorkMulti::IrFamilySettings();
    s.workType = "KestoBoardWorkIRX";
    s.reportIds[0] = 5;
    s.reportIdCount = 1;
    s.entryLogAfter = "irx entry";
    s.pressDivisor = 10;
    s.pressScale = 5;
    s.pressValueLog = "iPressVal:%d\n";
    s.noToolInDual = true;
    s.frame = MultiTouchSettings::FRAME_ONE_REPORT;
    s.blockCount = 2;
    s.slotCount = 0;
    s.classify = MultiTouchSettings::CLASSIFY_NONE;
    s.driverSetLog = "**KestoLog**VALUE1>>%d VALUE2>>%d m_bGesture>>%d\n";
    s.releaseLogs = true;
    return s;
  }();
  return settings;
}

CKestoBoardWorkIRX::CKestoBoardWorkIRX()
    : CKestoBoardWorkMulti(Record()), m_iIdT(0), m_iIdS(0) {}

// A key on either block consumes the report, block A being checked first.
bool CKestoBoardWorkIRX::SideKeys() {
  return CheckSideKeyOf(0) || CheckSideKeyOf(1);
}

void CKestoBoardWorkIRX::OnDualFull() {
  const int a = m_iTouchId[0], b = m_iTouchId[1];
  // Block of user T and of user S.
  int t = 0, s = 1;
  // known: either block carries an identifier recorded from an earlier report.
  const bool known = a == m_iIdT || a == m_iIdS || b == m_iIdT || b == m_iIdS;
  if (known && (m_iIdT != 0 || m_iIdS != 0)) {
    if (a == m_iIdS || b == m_iIdT) {
      // The frame swapped the two touches' blocks.
      t = 1;
      s = 0;
    } else if (a != m_iIdT) {
      // Here A's identifier is new while B still holds S's, so T's old touch has ended and is
      // released before T is reassigned.
      OnReleaseT();
    }
  }
  m_iIdT = m_iTouchId[t];
  m_iIdS = m_iTouchId[s];
  // With both blocks at status 0 the identifiers are forgotten, so the next touch starts again
  // with block A as T.
  if (m_iTouchState[0] == 0 && m_iTouchState[1] == 0)
    m_iIdT = m_iIdS = 0;

  if (m_iTouchState[t] == 7 && m_iTouchX[t] != 0) {
    if (m_iTouchY[t] != 0) {
      m_dX = m_iTouchX[t];
      m_dY = m_iTouchY[t];
      OnPressT();
    }
  } else if (m_iTouchState[t] == 0) {
    OnReleaseT();
  }
  if (m_iTouchState[s] == 7 && m_iTouchX[s] != 0) {
    if (m_iTouchY[s] != 0) {
      m_dXS = m_iTouchX[s];
      m_dYS = m_iTouchY[s];
      OnPressS();
    }
  } else if (m_iTouchState[s] == 0) {
    OnReleaseS();
  }
}
