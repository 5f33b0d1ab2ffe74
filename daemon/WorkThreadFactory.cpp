#include "WorkThreadFactory.h"

#include "CConsoleLog.h"
#include "CKestoBoardWorkBase.h"
#include "boards/CKestoBoardWorkDVT.h"

CKestoBoardWorkBase *CreateWorkThread(int type) {
  CConsoleLog::Line("CreateWorkThread");
  // Each board family adds its type numbers here as it joins the daemon;
  // a type no family serves gets no work thread.
  switch (type) {
  case 20:
    return new CKestoBoardWorkDVT();
  default:
    return nullptr;
  }
}
