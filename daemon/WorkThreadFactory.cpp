/*
 * Maps a board type number to a newly allocated work-thread object of the class that serves it.
 * The caller owns the result: the application's StartWorkThread creates, attaches and runs it, or
 * deletes it on failure.
 */
#include "WorkThreadFactory.h"

#include "CConsoleLog.h"
#include "CKestoBoardWorkBase.h"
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

CKestoBoardWorkBase *CreateWorkThread(int type) {
  // Logged on every call before the type is checked, so an unknown type also leaves a console
  // line.
  CConsoleLog::Line("CreateWorkThread");
  // Each board family adds its type numbers here as it joins the daemon;
  // a type no family serves gets no work thread.
  switch (type) {
  case 0:
    return new CKestoBoardWorkET();
  // Several numbers share one class: 1, 25 and 26 all get CKestoBoardWorkETPD, 10 and 11 get
  // CKestoBoardWorkIRX, and 17 and 18 get CKestoBoardWorkLT.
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
  case 10:
  case 11:
    return new CKestoBoardWorkIRX();
  case 12:
    return new CKestoBoardWorkIRQ();
  case 13:
    return new CKestoBoardWorkIRQT();
  case 14:
    return new CKestoBoardWorkIRQH();
  case 15:
    return new CKestoBoardWorkIRQ16();
  case 16:
    return new CKestoBoardWorkUI();
  case 17:
  case 18:
    return new CKestoBoardWorkLT();
  case 20:
    return new CKestoBoardWorkDVT();
  case 21:
    return new CKestoBoardWorkDVTH();
  case 22:
    return new CKestoBoardWorkDVTQ();
  case 23:
    return new CKestoBoardWorkDVTQYX();
  case 27:
    return new CKestoBoardWorkIRHKC();
  // A number without a case, such as 3, 19, 24, a negative or anything above 27, gives nullptr,
  // and StartWorkThread then starts no thread.
  default:
    return nullptr;
  }
}
