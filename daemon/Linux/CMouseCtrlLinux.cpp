/*
 * Holds one X display connection, opened by the constructor and closed by the destructor, and kept
 * only when it has XTEST. Each injection takes m_lock, returns at once without a display, sends
 * one XTest request and goes through Sent. Sent counts the request and flushes it at once, or,
 * while InAction is true, leaves it for Flush. MoveTo maps the point through the followed monitor
 * before clamping it. GetScreenSize prefers the followed monitor's size to the root window's
 * geometry.
 */
#include "Linux/CMouseCtrlLinux.h"

#include "HopTrace.h"
#include "app/CConsoleLog.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The X protocol carries coordinates as signed 16-bit values.
int ProtocolCoordinate(int v) {
  // 40000 becomes 32767 and -50000 becomes -32768.
  return std::clamp(v, -32768, 32767);
}

} // namespace

void CMouseCtrlLinux::DisplayCloser::operator()(Display *display) const {
  XCloseDisplay(display);
}

CMouseCtrlLinux::CMouseCtrlLinux(const wxString &workType)
    : CMouseCtrlBase(workType) {
  OpenDisplay();
}

CMouseCtrlLinux::~CMouseCtrlLinux() {
  CloseDisplay();
}

bool CMouseCtrlLinux::OpenDisplay() {
  Guard guard(m_lock);
  // An open connection is kept; false here means one is already open, not that opening failed.
  if (m_pDisplay)
    return false;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    CConsoleLog::Line(".....TavioBoard Server must be run under in X Window!");
    return false;
  }
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major,
                           &minor)) {
    // Without XTEST every injection would fail: behave as without display.
    CConsoleLog::Line("[Server]........the X server has no XTEST extension: "
                      "the pointer is not driven!");
    // Returning drops the local pointer, which closes the connection through DisplayCloser, so
    // m_pDisplay stays null.
    return false;
  }
  m_pDisplay = std::move(display);
  m_bUnflushed = false;
  return true;
}

bool CMouseCtrlLinux::CloseDisplay() {
  Guard guard(m_lock);
  CConsoleLog::Line("In CloseDisplay()");
  if (!m_pDisplay)
    return false;
  m_pDisplay.reset();
  m_bUnflushed = false;
  CConsoleLog::Line("[Server]........display closed!");
  return true;
}

bool CMouseCtrlLinux::HasDisplay() {
  Guard guard(m_lock);
  return m_pDisplay != nullptr;
}

bool CMouseCtrlLinux::FollowMonitor(const std::string &name,
                                    std::string &note) {
  Guard guard(m_lock);
  // No monitor is followed without a display: Start is not called then.
  return m_pDisplay && m_monitor.Start(name, note);
}

bool CMouseCtrlLinux::GetScreenSize(int &width, int &height) {
  Guard guard(m_lock);
  // Zeroed first, so every failing path reports 0 x 0.
  width = height = 0;
  if (!m_pDisplay)
    return false;
  if (m_monitor.Active()) {
    width = m_monitor.Width();
    height = m_monitor.Height();
    return true;
  }
  Display *display = m_pDisplay.get();
  Window root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, RootWindow(display, DefaultScreen(display)), &root,
                    &x, &y, &w, &h, &border, &depth))
    return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

void CMouseCtrlLinux::Sent() {
  ++m_ulEventsSent;
  // Runs with m_lock already held by Button or MoveTo, so the flag and the flush cannot interleave
  // with another action.
  if (InAction()) {
    m_bUnflushed = true;
  } else {
    XFlush(m_pDisplay.get());
    HopTrace::Flushed();
  }
}

void CMouseCtrlLinux::Flush() {
  Guard guard(m_lock);
  if (m_pDisplay && m_bUnflushed) {
    XFlush(m_pDisplay.get());
    HopTrace::Flushed();
  }
  // Cleared even without a display, so a later connection starts with nothing pending.
  m_bUnflushed = false;
}

void CMouseCtrlLinux::Button(unsigned int button, bool pressed) {
  Guard guard(m_lock);
  if (!m_pDisplay)
    return;
  // A delay of 0 makes the server act on the event at once.
  XTestFakeButtonEvent(m_pDisplay.get(), button, pressed ? True : False, 0);
  Sent();
}

void CMouseCtrlLinux::LeftDown() {
  Button(1, true);
}
void CMouseCtrlLinux::RightDown() {
  Button(3, true);
}
void CMouseCtrlLinux::LeftUp() {
  Button(1, false);
}
void CMouseCtrlLinux::RightUp() {
  Button(3, false);
}

void CMouseCtrlLinux::MoveTo(int x, int y) {
  Guard guard(m_lock);
  if (!m_pDisplay)
    return;
  Display *display = m_pDisplay.get();
  // Mapped before the clamp, so the 16-bit limit applies to the final screen position.
  m_monitor.Map(x, y);
  XTestFakeMotionEvent(display, DefaultScreen(display), ProtocolCoordinate(x),
                       ProtocolCoordinate(y), 0);
  HopTrace::MotionQueued();
  Sent();
}
