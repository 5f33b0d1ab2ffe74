// The end of what a board sent to the X pointer, marked by the test's own
// pointer control: its motion to a pixel no board uses comes after every
// request the board made before it, so a test collects the board's pointer
// events up to that motion. (The board's X connection and the marker's are
// separate clients: a test first lets the board's requests reach the
// server, by waiting for what it expects or for a moment.)
#ifndef TESTS_DAEMON_POINTERMARKER_H
#define TESTS_DAEMON_POINTERMARKER_H

#include "Linux/CMouseCtrlLinux.h"
#include "XPointerRecorder.h"

#include <vector>

class PointerMarker {
public:
  // The marker's pixel.
  static constexpr int kX = 3, kY = 4;

  explicit PointerMarker(const char *workType) : m_mouse(workType) {}

  // The recorder's events before the marker motion sent now (the motion
  // itself taken too); a failed expectation when it never arrives.
  std::vector<XPointerEvent> TakeUpToMark(XPointerRecorder &pointer);

private:
  CMouseCtrlLinux m_mouse;
};

#endif
