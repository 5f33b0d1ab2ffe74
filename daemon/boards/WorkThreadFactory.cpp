#include "boards/WorkThreadFactory.h"

#include "app/CConsoleLog.h"
#include "boards/BoardTypes.h"

CKestoBoardWorkBase *CreateWorkThread(int type) {
  CConsoleLog::Line("CreateWorkThread");
  // A type no family serves gets no work thread.
  const BoardType *row = FindBoardType(type);
  return row && row->make ? row->make() : nullptr;
}
