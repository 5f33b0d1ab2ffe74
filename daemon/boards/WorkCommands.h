// The numbers through which the application, the whiteboard software's links
// and the work threads talk to each other, named once.
#ifndef WORKCOMMANDS_H
#define WORKCOMMANDS_H

// OnCommand(type, value) of a work thread.
enum WorkCommand {
  ORIENT_STOP = 0,      // value 0: leave the orientation mode
  ORIENT_START = 1,     // value: number of calibration points
  SIDEKEY_ORIENT = 2,   // value: number of side-key points
  SIDEKEY_FLAG = 3,     // reread the soft side-key flag
  PEN_SET = 4,          // reread the panel settings
  DRIVER_SET = 5,       // reread the driver settings
  SIZE_REPORT = 6,      // value 1 on, 0 off
  AUTO_LEVEL = 7,       // value 0..3: sensitivity preset
  START_DUAL = 8,       // value: port of the software's touch server
  START_DUAL_SPLIT = 9, // value: port
  SHUTDOWN_DUAL = 10,   // back to one user
  WORK_RECT = 11,       // value: split line x + w / 2
  SET_SPEED = 12,       // value 0 / 1
  PENTRAY_SET = 13,     // pen-tray settings
  HEAD_CHECK = 14,      // repeat the start-up handshake
};

// OnAppTimer(which): the application's one-shot timers.
enum AppTimerKind {
  APP_TIMER_RELEASE = 0, // 100 ms release timer
  APP_TIMER_SIDEKEY = 1, // 500 ms side-key timer
};

// PostAppEvent(kind): work handed to the main thread.
enum AppEventKind {
  APP_EVENT_START_SOFTWARE = 0, // start the whiteboard software
  APP_EVENT_RUN_ORIENT = 1,     // run "Orient_Run"
  APP_EVENT_RELEASE_TIMER = 2,  // start the 100 ms release timer
  APP_EVENT_SIDEKEY_TIMER = 3,  // start the 500 ms side-key timer
  APP_EVENT_RUN_NOTTOUCH = 4,   // run "NotTouch_Run"
};

// LogLine(kind, text, value): what follows the text.
enum LogLineKind {
  LOG_TEXT = 0,  // the text alone
  LOG_VALUE = 1, // "----->  :" and the value in decimal
  LOG_BOOL = 2,  // "----->  :" and "True" or "False"
};

#endif // WORKCOMMANDS_H
