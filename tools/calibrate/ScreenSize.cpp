#include "ScreenSize.h"

#include <X11/Xlib.h>

bool XScreenArea(const std::string &monitor, ScreenArea &area,
                 std::string &note) {
  // The driver looks the monitor up the same way on its own connection.
  Display *display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  area = FindScreenArea(display, monitor, note);
  XCloseDisplay(display);
  return area.width > 0 && area.height > 0;
}
