/*
 * Reuses the ETPD board's handling with the record that moves the pointer after a pen-up, and
 * changes only the recognized report kinds and the position decoding. Unlike ETPD it ignores the
 * head byte, so every pen event belongs to the first pen.
 */
#include "boards/CKestoBoardWorkET.h"

CKestoBoardWorkET::CKestoBoardWorkET() : CKestoBoardWorkETPD(EtSettings()) {}

int CKestoBoardWorkET::GetDataType() {
  switch (m_pData[2]) {
  case KIND_ET_PRESS:
    return DATA_PRESS_T;
  case KIND_ET_RELEASE:
    return DATA_RELEASE_T;
  case KIND_FRONT:
    return DATA_FRONT_KEY;
  case KIND_BACK:
    return DATA_BACK_KEY;
  default:
    return DATA_NONE;
  }
}

bool CKestoBoardWorkET::ParseData() {
  // Bytes 3 and 4 give x and bytes 5 and 6 give y, the same layout as ETPD with a different axis
  // decoding.
  m_dX = Axis12(m_pData[3], m_pData[4]);
  m_dY = Axis12(m_pData[5], m_pData[6]);
  return true;
}
