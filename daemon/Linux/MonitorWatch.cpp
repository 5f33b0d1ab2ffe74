#include "Linux/MonitorWatch.h"

#include "app/CConsoleLog.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether the server has closed the connection on descriptor fd (it reads
// as end of file, or poll reports it hung up or failed).
bool ServerGone(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) < 0)
    return false;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
    return true;
  char byte;
  return (p.revents & POLLIN) &&
         recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

} // namespace

MonitorWatch &MonitorWatch::Instance() {
  static MonitorWatch watch;
  return watch;
}

MonitorWatch::MonitorWatch() = default;

MonitorWatch::~MonitorWatch() {
  if (m_thread.joinable()) {
    const uint64_t one = 1;
    if (write(m_stop, &one, sizeof one) != sizeof one)
      CConsoleLog::Line("[Server]........the monitor watch cannot be stopped");
    m_thread.join();
  }
  if (m_stop >= 0)
    close(m_stop);
  // Closing a connection the server has dropped would end the process in
  // Xlib's error handler; the process is ending anyway. The thread may have
  // been stopped before it saw the server go, so the connection is looked
  // at once more.
  if (m_display && !m_bLost && !ServerGone(ConnectionNumber(m_display)))
    XCloseDisplay(m_display);
}

ScreenArea MonitorWatch::Follow(const std::string &name, std::string &note) {
  std::lock_guard<std::mutex> hold(m_lock);
  note.clear();
  if (m_bLost) {
    note = "the X server has closed the connection: the board maps onto the "
           "whole screen";
    return ScreenArea();
  }
  if (!m_display) {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
      note = "no X display to find monitor " + name +
             " on: the board maps onto the whole screen";
      return ScreenArea();
    }
    int errorBase = 0;
    if (HasRandr(m_display) &&
        XRRQueryExtension(m_display, &m_eventBase, &errorBase)) {
      const Window root = DefaultRootWindow(m_display);
      XRRSelectInput(m_display, root,
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                         RROutputChangeNotifyMask);
      // Defining or deleting a monitor reconfigures the root window.
      XSelectInput(m_display, root, StructureNotifyMask);
      XFlush(m_display);
    }
  }
  m_name = name;
  const ScreenArea area = FindScreenArea(m_display, name, note);
  // The look-up's round trips may have read change events off the
  // connection, which the watch thread's poll then never sees: the area
  // just read already reflects them.
  while (XEventsQueued(m_display, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(m_display, &event);
    XRRUpdateConfiguration(&event);
  }
  if (area != m_area) {
    m_area = area;
    m_generation.fetch_add(1, std::memory_order_acq_rel);
  }
  if (!m_thread.joinable() && m_eventBase != 0) {
    m_stop = eventfd(0, EFD_CLOEXEC);
    if (m_stop >= 0)
      m_thread = std::thread([this] { Run(); });
  }
  return area;
}

ScreenArea MonitorWatch::Current() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_area;
}

void MonitorWatch::Run() {
  const int connection = ConnectionNumber(m_display);
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {m_stop, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0)
      continue; // EINTR
    if (fds[1].revents & POLLIN)
      return;
    // A connection the server closed reads as end of file; Xlib would end
    // the process on it, so the watch stops first: nothing more will change.
    if (ServerGone(connection)) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_bLost = true;
      return;
    }
    Refresh();
  }
}

void MonitorWatch::Refresh() {
  std::lock_guard<std::mutex> hold(m_lock);
  bool changed = false;
  while (XPending(m_display) > 0) {
    XEvent event;
    XNextEvent(m_display, &event);
    XRRUpdateConfiguration(&event);
    changed = true;
  }
  if (!changed)
    return;
  std::string note;
  const ScreenArea area = FindScreenArea(m_display, m_name, note);
  if (area == m_area)
    return;
  m_area = area;
  m_generation.fetch_add(1, std::memory_order_acq_rel);
  if (!note.empty())
    CConsoleLog::Line("[Server]........" + note);
  CConsoleLog::Line("[Server]........the board now maps onto " +
                    DescribeScreenArea(area));
}
