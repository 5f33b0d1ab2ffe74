/*
 * Keeps one table of board types, indexed by type number, and the two lookups the rest of the
 * daemon uses on it. Each row pairs a style name with a work-thread name, a factory that allocates
 * that family's work thread, and traits built by small helpers that switch on one or two flags
 * over the all-false defaults. FindBoardType indexes the array directly, and BoardTraitsOf scans
 * it by work-thread name.
 */
#include "boards/BoardTypes.h"

#include "boards/CKestoBoardWorkDVT.h"
#include "boards/CKestoBoardWorkDVTH.h"
#include "boards/CKestoBoardWorkDVTQ.h"
#include "boards/CKestoBoardWorkDVTQYX.h"
#include "boards/CKestoBoardWorkET.h"
#include "boards/CKestoBoardWorkETPD.h"
#include "boards/CKestoBoardWorkIR.h"
#include "boards/CKestoBoardWorkIRHKC.h"
#include "boards/CKestoBoardWorkIRQ.h"
#include "boards/CKestoBoardWorkIRQ16.h"
#include "boards/CKestoBoardWorkIRQH.h"
#include "boards/CKestoBoardWorkIRQT.h"
#include "boards/CKestoBoardWorkIRX.h"
#include "boards/CKestoBoardWorkLT.h"
#include "boards/CKestoBoardWorkPS.h"
#include "boards/CKestoBoardWorkPSD.h"
#include "boards/CKestoBoardWorkUI.h"

#include <iterator>

namespace {

// One instantiation per family lets each row hold a plain function pointer; the caller owns the
// object it returns.
template <class Board> CKestoBoardWorkBase *Make() {
  return new Board();
}

// Each helper starts from the default traits (every flag false) and turns on only its own flags.
BoardTraits IrBoard() {
  BoardTraits t;
  t.longOrientSettling = true;
  t.handshakeWhenBack = true;
  return t;
}
BoardTraits UiBoard() {
  BoardTraits t;
  t.readsOnItsOwn = true;
  return t;
}
BoardTraits Camera() {
  BoardTraits t;
  t.projectiveConversion = true;
  return t;
}
BoardTraits WideKeys() {
  BoardTraits t;
  t.wideSideKeys = true;
  return t;
}

// By type number, every number from 0 to the last.
const BoardType kBoardTypes[] = {
    {0, "StyleET", "KestoBoardWorkETPD", Make<CKestoBoardWorkET>, {}},
    {1, "StyleETD", "KestoBoardWorkETPD", Make<CKestoBoardWorkETPD>, {}},
    {2, "StylePS", "KestoBoardWorkPS", Make<CKestoBoardWorkPS>, {}},
    {3, "StylePSG", nullptr, nullptr, {}},
    {4, "StylePSD", "KestoBoardWorkPSD", Make<CKestoBoardWorkPSD>, {}},
    {5, "StylePSDG", nullptr, nullptr, {}},
    {6, "StyleIR", nullptr, nullptr, {}},
    {7, "StyleIRG", "KestoBoardWorkIR", Make<CKestoBoardWorkIR>, IrBoard()},
    {8, "StyleIRD", nullptr, nullptr, {}},
    {9, "StyleIRDG", nullptr, nullptr, {}},
    {10, "StyleIRXG", "KestoBoardWorkIRX", Make<CKestoBoardWorkIRX>, {}},
    {11, "StyleIRXDG", "KestoBoardWorkIRX", Make<CKestoBoardWorkIRX>, {}},
    {12, "StyleIRQ", "KestoBoardWorkIRQ", Make<CKestoBoardWorkIRQ>, {}},
    {13, "StyleIRQ", "KestoBoardWorkIRQ", Make<CKestoBoardWorkIRQT>, {}},
    {14, "StyleIRQ", "KestoBoardWorkIRQ", Make<CKestoBoardWorkIRQH>, {}},
    {15, "StyleIRQ", "KestoBoardWorkIRQ", Make<CKestoBoardWorkIRQ16>, {}},
    {16, "StyleUI", "KestoBoardWorkUI", Make<CKestoBoardWorkUI>, UiBoard()},
    {17, "StyleLT", "KestoBoardWorkLT", Make<CKestoBoardWorkLT>, Camera()},
    {18, "StyleLTFD", "KestoBoardWorkLT", Make<CKestoBoardWorkLT>, Camera()},
    {19, "StyleLTTD", nullptr, nullptr, {}},
    {20, "StyleDVT", "KestoBoardWorkDVT", Make<CKestoBoardWorkDVT>, WideKeys()},
    {21, "StyleDVT", "KestoBoardWorkDVT", Make<CKestoBoardWorkDVTH>,
     WideKeys()},
    {22, "StyleDVTQ", "KestoBoardWorkDVTQ", Make<CKestoBoardWorkDVTQ>,
     WideKeys()},
    {23, "StyleDVTQ", "KestoBoardWorkDVTQ", Make<CKestoBoardWorkDVTQYX>,
     WideKeys()},
    {24, "StyleOI", nullptr, nullptr, {}},
    {25, "StyleETP", "KestoBoardWorkETPD", Make<CKestoBoardWorkETPD>, {}},
    {26, "StyleETPD", "KestoBoardWorkETPD", Make<CKestoBoardWorkETPD>, {}},
    {27, "StyleIRHKC", "KestoBoardWorkIRHKC", Make<CKestoBoardWorkIRHKC>, {}},
    {28, "StylePenHolder", nullptr, nullptr, {}},
};

} // namespace

const BoardType *FindBoardType(int type) {
  // Direct indexing holds only because the rows are in type order with no gaps, so row i has type
  // i. With 29 rows (0 to 28), a negative type or one of 29 and above gives null.
  if (type < 0 || type >= static_cast<int>(std::size(kBoardTypes)))
    return nullptr;
  return &kBoardTypes[type];
}

const BoardTraits &BoardTraitsOf(const wxString &workType) {
  // Returned for a name no row has: every flag false. Static, so the returned reference stays
  // valid after the call.
  static const BoardTraits kDefault;
  // Several rows share a work type (KestoBoardWorkIRQ for 12 to 15, KestoBoardWorkDVT for 20 and
  // 21), and the first match wins. Rows sharing a name therefore need identical traits. Rows with
  // a null work type are skipped and never match.
  for (const BoardType &row : kBoardTypes)
    if (row.workType && workType == row.workType)
      return row.traits;
  return kDefault;
}
