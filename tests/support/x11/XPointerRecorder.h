// Watches the X server's core pointer from a connection of its own: the
// XInput2 raw events of every master pointer (motion, button press, button
// release, selected on the root window after XIQueryVersion 2.2) in the
// order the server generated them, and, on request, the pointer's position
// and button mask (XQueryPointer).
//
// Raw motion carries the coordinates exactly as they were injected (XTest
// absolute motion), before the server clips them to the screen, and is
// reported even when the pointer does not move.
//
//   XvfbDisplay x;                        // -noreset: the pointer stays put
//   ASSERT_TRUE(x.Start(1920, 1080));     // when a client disconnects
//   XPointerRecorder rec;
//   ASSERT_TRUE(rec.Open(x.Name()));
//   ... inject through another connection ...
//   ASSERT_TRUE(rec.WaitForCount(2));
//   EXPECT_EQ(rec.Take(), (std::vector<XPointerEvent>{
//                 XPointerEvent::Motion(10, 20), XPointerEvent::Press(1)}));
//
// A test cannot sync the injecting connection, so it waits here until the
// expected events arrive. To check that nothing else was sent, inject a
// marker last through the same connection (motion to a known point) and
// use TakeUntil(marker): the server keeps one client's requests in order.
//
// Threads: one at a time (the test's thread).
#ifndef TESTS_SUPPORT_X11_XPOINTERRECORDER_H
#define TESTS_SUPPORT_X11_XPOINTERRECORDER_H

#include <ostream>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

struct XPointerEvent {
  enum Type { kMotion, kPress, kRelease };
  Type type = kMotion;
  int button = 0;   // press and release
  int x = 0, y = 0; // motion: the injected root coordinates

  static XPointerEvent Motion(int x, int y) { return {kMotion, 0, x, y}; }
  static XPointerEvent Press(int button) { return {kPress, button, 0, 0}; }
  static XPointerEvent Release(int button) { return {kRelease, button, 0, 0}; }

  bool operator==(const XPointerEvent &o) const {
    return type == o.type && button == o.button && x == o.x && y == o.y;
  }
  bool operator!=(const XPointerEvent &o) const { return !(*this == o); }
};

// "Motion(10,20)", "Press(1)", "Release(3)" (also for test failure output).
std::string ToString(const XPointerEvent &event);
std::ostream &operator<<(std::ostream &out, const XPointerEvent &event);

class XPointerRecorder {
public:
  XPointerRecorder() = default;
  ~XPointerRecorder();
  XPointerRecorder(const XPointerRecorder &) = delete;
  XPointerRecorder &operator=(const XPointerRecorder &) = delete;

  // Connects to display (e.g. ":5") and selects the raw events; once Open
  // has returned, every later pointer event is recorded. False when the
  // server cannot be reached or lacks XInput 2.2.
  bool Open(const std::string &display);
  void Close();

  // Waits until at least count events are recorded. False on time-out.
  bool WaitForCount(std::size_t count, int timeoutMs = 5000);
  // Waits until an event equal to event is recorded. False on time-out.
  bool WaitForEvent(const XPointerEvent &event, int timeoutMs = 5000);
  // Waits for marker, then returns (and forgets) everything recorded before
  // its first occurrence; the marker itself is dropped, later events stay
  // recorded. On time-out *ok is false, nothing is forgotten and the list
  // is empty.
  std::vector<XPointerEvent> TakeUntil(const XPointerEvent &marker,
                                       bool *ok = nullptr,
                                       int timeoutMs = 5000);

  // Everything recorded so far (events that already arrived are read
  // first, without waiting).
  std::vector<XPointerEvent> Events();
  // The same, and forgets them.
  std::vector<XPointerEvent> Take();

  // Position of the pointer on the root window and the button mask
  // (Button1Mask, Button3Mask, ...). False without a connection.
  bool QueryPointer(int &x, int &y, unsigned int &mask);

private:
  // Reads every event already queued or readable; with waitMs > 0 first
  // waits up to waitMs for the connection to turn readable.
  void Read(int waitMs);
  bool WaitUntil(const std::vector<XPointerEvent>::size_type *count,
                 const XPointerEvent *event, int timeoutMs);

  Display *m_display = nullptr;
  int m_xiOpcode = 0;
  int m_lastX = 0, m_lastY = 0;
  std::vector<XPointerEvent> m_events;
};

#endif
