#include "WorkThreadFactory.h"

#include "CConsoleLog.h"
#include "CKestoBoardWorkBase.h"
#include "boards/CKestoBoardWorkDVT.h"
#include "boards/CKestoBoardWorkET.h"
#include "boards/CKestoBoardWorkETPD.h"
#include "boards/CKestoBoardWorkIR.h"
#include "boards/CKestoBoardWorkPS.h"
#include "boards/CKestoBoardWorkPSD.h"
#include "boards/CKestoBoardWorkUI.h"

CKestoBoardWorkBase *CreateWorkThread(int type) {
  CConsoleLog::Line("CreateWorkThread");
  // Each board family adds its type numbers here as it joins the daemon;
  // a type no family serves gets no work thread.
  switch (type) {
  case 0:
    return new CKestoBoardWorkET();
  case 1:
  case 25:
  case 26:
    return new CKestoBoardWorkETPD();
  case 2:
    return new CKestoBoardWorkPS();
  case 4:
    return new CKestoBoardWorkPSD();
  case 7:
    return new CKestoBoardWorkIR();
  case 16:
    return new CKestoBoardWorkUI();
  case 20:
    return new CKestoBoardWorkDVT();
  default:
    return nullptr;
  }
}
