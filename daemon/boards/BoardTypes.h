// The board types the daemon knows, in one table: for each type number the
// style name that tells the whiteboard software which board is attached,
// the work thread that serves it (none for the types no family serves) and
// the traits that the parts shared by every board need to know of it.
//
// The factory, the UDP channel's style names, the orientation, the side
// keys, the conversion and the base loop all read it; a board family's own
// differences live in its classes.
#ifndef BOARDTYPES_H
#define BOARDTYPES_H

#include <wx/string.h>

class CKestoBoardWorkBase;

// The optical touch screen: the board the daemon attaches by itself.
constexpr int kBoardTypeOptical = 20;

struct BoardTraits {
  // The orientation lets 12 samples of each touch settle instead of 8.
  bool longOrientSettling = false;
  // Soft side keys are 13/25 of the key pitch wide instead of 9/25.
  bool wideSideKeys = false;
  // The stored calibration maps through per-cell projective fits (a
  // camera's picture) instead of cell interpolation.
  bool projectiveConversion = false;
  // A board reported lost and back gets its start-up handshake again
  // before the base loop takes its report.
  bool handshakeWhenBack = false;
  // The board's own read paces its failures: the base loop neither wakes it
  // nor reports it lost.
  bool readsOnItsOwn = false;
};

struct BoardType {
  int type;
  const char *styleName; // "StyleDVT", ...
  // The work thread's name, also its section in config.xml; null for a
  // type no family serves.
  const char *workType;
  CKestoBoardWorkBase *(*make)(); // null with workType
  BoardTraits traits;
};

// The row of a type number; null for a number outside the table.
const BoardType *FindBoardType(int type);
// The traits of a work type (the defaults for a name no row has).
const BoardTraits &BoardTraitsOf(const wxString &workType);

#endif // BOARDTYPES_H
