#include "XPointerRecorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <poll.h>

std::string ToString(const XPointerEvent &event) {
  switch (event.type) {
  case XPointerEvent::kMotion:
    return "Motion(" + std::to_string(event.x) + "," + std::to_string(event.y) +
           ")";
  case XPointerEvent::kPress:
    return "Press(" + std::to_string(event.button) + ")";
  case XPointerEvent::kRelease:
    return "Release(" + std::to_string(event.button) + ")";
  }
  return "?";
}

std::ostream &operator<<(std::ostream &out, const XPointerEvent &event) {
  return out << ToString(event);
}

XPointerRecorder::~XPointerRecorder() {
  Close();
}

bool XPointerRecorder::Open(const std::string &display) {
  Close();
  m_display = XOpenDisplay(display.c_str());
  if (!m_display)
    return false;
  int event = 0, error = 0;
  int major = 2, minor = 2;
  if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event,
                       &error) ||
      XIQueryVersion(m_display, &major, &minor) != Success ||
      (major * 100 + minor) < 202) {
    Close();
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof bits;
  mask.mask = bits;
  XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
  // Once the server has answered, the selection is in force.
  XSync(m_display, False);
  Window root, child;
  int wx, wy;
  unsigned int buttons;
  XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child,
                &m_lastX, &m_lastY, &wx, &wy, &buttons);
  m_events.clear();
  return true;
}

void XPointerRecorder::Close() {
  if (m_display)
    XCloseDisplay(m_display);
  m_display = nullptr;
  m_events.clear();
}

void XPointerRecorder::Read(int waitMs) {
  if (!m_display)
    return;
  if (waitMs > 0 && XPending(m_display) == 0) {
    pollfd p = {ConnectionNumber(m_display), POLLIN, 0};
    poll(&p, 1, waitMs);
  }
  while (XPending(m_display) > 0) {
    XEvent ev;
    XNextEvent(m_display, &ev);
    XGenericEventCookie *cookie = &ev.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode ||
        !XGetEventData(m_display, cookie))
      continue;
    const XIRawEvent *raw = static_cast<const XIRawEvent *>(cookie->data);
    switch (raw->evtype) {
    case XI_RawMotion: {
      // Valuators 0 and 1 are the absolute x and y; one that is not set
      // kept its value.
      const double *value = raw->raw_values;
      for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
        if (!XIMaskIsSet(raw->valuators.mask, axis))
          continue;
        const int v = static_cast<int>(std::lround(*value++));
        if (axis == 0)
          m_lastX = v;
        else if (axis == 1)
          m_lastY = v;
      }
      m_events.push_back(XPointerEvent::Motion(m_lastX, m_lastY));
      break;
    }
    case XI_RawButtonPress:
      m_events.push_back(XPointerEvent::Press(raw->detail));
      break;
    case XI_RawButtonRelease:
      m_events.push_back(XPointerEvent::Release(raw->detail));
      break;
    default:
      break;
    }
    XFreeEventData(m_display, cookie);
  }
}

bool XPointerRecorder::WaitUntil(const std::size_t *count,
                                 const XPointerEvent *event, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto done = [&] {
    if (count)
      return m_events.size() >= *count;
    return std::find(m_events.begin(), m_events.end(), *event) !=
           m_events.end();
  };
  Read(0);
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - Clock::now())
                          .count();
    if (left <= 0 || !m_display)
      return false;
    Read(static_cast<int>(left));
  }
  return true;
}

bool XPointerRecorder::WaitForCount(std::size_t count, int timeoutMs) {
  return WaitUntil(&count, nullptr, timeoutMs);
}

bool XPointerRecorder::WaitForEvent(const XPointerEvent &event, int timeoutMs) {
  return WaitUntil(nullptr, &event, timeoutMs);
}

std::vector<XPointerEvent>
XPointerRecorder::TakeUntil(const XPointerEvent &marker, bool *ok,
                            int timeoutMs) {
  const bool found = WaitForEvent(marker, timeoutMs);
  if (ok)
    *ok = found;
  if (!found)
    return {};
  const auto at = std::find(m_events.begin(), m_events.end(), marker);
  std::vector<XPointerEvent> before(m_events.begin(), at);
  m_events.erase(m_events.begin(), at + 1);
  return before;
}

std::vector<XPointerEvent> XPointerRecorder::Events() {
  Read(0);
  return m_events;
}

std::vector<XPointerEvent> XPointerRecorder::Take() {
  Read(0);
  std::vector<XPointerEvent> all;
  all.swap(m_events);
  return all;
}

bool XPointerRecorder::QueryPointer(int &x, int &y, unsigned int &mask) {
  if (!m_display)
    return false;
  Window root, child;
  int wx, wy;
  return XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child,
                       &x, &y, &wx, &wy, &mask) == True;
}
