/*
 * Decodes the single-pen board's reports and drives the pointer from them. GetDataType picks the
 * handler from byte 2, and ParseData fills the board point from bytes 3 to 6. A press first goes
 * to orientation or a side key and otherwise drags the pointer. A release ends the first user's
 * press, and a tool-size report is classified against the tool thresholds. kSettings tells the
 * shared base how this board differs.
 */
#include "boards/CKestoBoardWorkPS.h"

#include "touch/COrientProcess.h"

const BoardKeyCode CKestoBoardWorkPS::kKeyCodes[2 * kFirstPenKeys] = {
    {0xA1, "board"},
    {0xA2, "orient"},
    {0xA9, "anew"},
    {0xAA, "save"},
    {0xAB, "prev"},
    {0xAC, "next"},
    {0xAD, "cust"},
    {0xAE, "cusp"},
    {0xC1, "mous"},
    {0xC2, "eare"},
    {0xC3, "gpen"},
    {0xC4, "lpen"},
    {0xC5, "rpen"},
    {0xC6, "bpen"},
    // Second pen.
    {0xB1, "board"},
    {0xB2, "orient"},
    {0xB9, "anew"},
    {0xBA, "save"},
    {0xBB, "prev"},
    {0xBC, "next"},
    {0xBD, "cust"},
    {0xBE, "cusp"},
    {0xE1, "mous"},
    {0xE2, "eare"},
    {0xE3, "gpen"},
    {0xE4, "lpen"},
    {0xE5, "rpen"},
    {0xE6, "bpen"},
};

namespace {

// Only the first pen's 14 key codes are registered. A report counts as still pressed while byte 2
// holds EVENT_PRESS, and tool sizes are classified only in normal mode.
const SinglePointSettings kSettings = {
    "KestoBoardWorkPS",
    CKestoBoardWorkPS::kKeyCodes,
    CKestoBoardWorkPS::kFirstPenKeys,
    2,
    {CKestoBoardWorkPS::EVENT_PRESS, 0},
    1,
    false, // smoothPointer
    false, // trayKeysMovePointer
    false, // moveAfterRelease
    false, // eraserWaitsForSoftware
    true,  // toolOnlyInNormalMode
    0,     // no two-user mode
    false, // splitBoardCommands
};

} // namespace

CKestoBoardWorkPS::CKestoBoardWorkPS() : CKestoBoardWorkSingle(kSettings) {
  m_bToolCommands = true;
}

int CKestoBoardWorkPS::GetDataType() {
  switch (m_pData[2]) {
  case EVENT_PRESS:
    return DATA_PRESS_T;
  case EVENT_RELEASE:
    return DATA_RELEASE_T;
  case EVENT_TOOL_SIZE:
    return DATA_PEN_MODE;
  default:
    return DATA_NONE;
  }
}

bool CKestoBoardWorkPS::ParseData() {
  // Six bits from each byte: 0x05 and 0x10 give 5 * 64 + 16 = 336.
  m_dY = Axis12(m_pData[3], m_pData[4]);
  m_dX = Axis12(m_pData[5], m_pData[6]);
  return true;
}

void CKestoBoardWorkPS::OnPressT() {
  // A press taken by an orientation, by another mode or by a side key never moves the pointer.
  if (PressOutsideNormalMode() || OnSideKey(BoardX(), BoardY(), 1))
    return;
  ActPointer(ConvertPoint(), PointerAction::Drag);
}

void CKestoBoardWorkPS::OnReleaseT() {
  ReleaseFirstUser();
}

void CKestoBoardWorkPS::OnPenMode() {
  // This board sends the size in byte 4 alone.
  ClassifyTool(m_pData[4]);
}
