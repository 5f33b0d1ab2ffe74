/*
 * Sends the marker motion through the test's own pointer control, then takes the recorder's events
 * up to and including that motion.
 */
#include "PointerMarker.h"

#include <gtest/gtest.h>

std::vector<XPointerEvent>
PointerMarker::TakeUpToMark(XPointerRecorder &pointer) {
  const XPointerEvent mark = XPointerEvent::Motion(kX, kY);
  m_mouse.MoveTo(mark.x, mark.y);
  bool ok = false;
  std::vector<XPointerEvent> events = pointer.TakeUntil(mark, &ok);
  EXPECT_TRUE(ok) << "the marker motion never arrived";
  return events;
}
