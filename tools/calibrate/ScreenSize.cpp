#include "ScreenSize.h"

#include <X11/Xlib.h>

bool XScreenSize(int &width, int &height) {
  // The driver takes the size of the default screen of its own X
  // connection; so does this.
  Display *display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  const int screen = DefaultScreen(display);
  width = DisplayWidth(display, screen);
  height = DisplayHeight(display, screen);
  XCloseDisplay(display);
  return width > 0 && height > 0;
}
