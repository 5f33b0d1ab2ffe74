/*
 * Looks up a named RandR 1.5 monitor on the default screen and falls back to the root window's
 * size. FindScreenArea first reads the whole screen, then checks for RandR 1.5 through HasRandr
 * and the version query. It then lists the active monitors and returns the first whose name
 * matches and whose size is not zero, collecting the names it saw for the note.
 */
#include "Linux/ScreenArea.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace {

ScreenArea WholeScreen(Display *display) {
  ScreenArea area;
  Window root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  // On a failed request the area stays 0 x 0, which FindScreenArea passes on as unknown.
  if (XGetGeometry(display, RootWindow(display, DefaultScreen(display)), &root,
                   &x, &y, &w, &h, &border, &depth)) {
    area.width = static_cast<int>(w);
    area.height = static_cast<int>(h);
  }
  return area;
}

bool HasMonitors(Display *display) {
  int major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5: version 1.4 fails, while 1.5 and 2.0 pass.
  return HasRandr(display) && XRRQueryVersion(display, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

std::string AtomName(Display *display, Atom atom) {
  // None has no name, so no request is sent for it; the Xlib string is copied and then freed.
  char *text = atom != None ? XGetAtomName(display, atom) : nullptr;
  std::string name = text ? text : "";
  if (text)
    XFree(text);
  return name;
}

struct MonitorsFree {
  void operator()(XRRMonitorInfo *monitors) const { XRRFreeMonitors(monitors); }
};

} // namespace

bool HasRandr(Display *display) {
  // Asked through the core protocol first: libXrandr keeps a record it never
  // frees when its own query finds no extension.
  int opcode = 0, eventBase = 0, errorBase = 0;
  return XQueryExtension(display, "RANDR", &opcode, &eventBase, &errorBase) &&
         XRRQueryExtension(display, &eventBase, &errorBase);
}

ScreenArea FindScreenArea(Display *display, const std::string &name,
                          std::string &note) {
  note.clear();
  if (!display)
    return ScreenArea();
  const ScreenArea whole = WholeScreen(display);
  if (name.empty())
    return whole;
  if (!HasMonitors(display)) {
    note = "the X server has no RandR 1.5 monitors: the board maps onto the "
           "whole screen instead of monitor " +
           name;
    return whole;
  }
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, MonitorsFree> monitors(XRRGetMonitors(
      display, RootWindow(display, DefaultScreen(display)), True, &count));
  std::string known;
  for (int i = 0; monitors && i < count; ++i) {
    const XRRMonitorInfo &m = monitors.get()[i];
    const std::string monitor = AtomName(display, m.name);
    // A matching monitor of zero size is skipped and still listed among the known names, so it
    // reads as not found.
    if (monitor == name && m.width > 0 && m.height > 0) {
      ScreenArea area;
      area.x = m.x;
      area.y = m.y;
      area.width = m.width;
      area.height = m.height;
      area.monitor = monitor;
      return area;
    }
    // Builds a list such as "DP-1, HDMI-1" for the note.
    known += (known.empty() ? "" : ", ") + monitor;
  }
  note = "no monitor is called " + name +
         " (monitors: " + (known.empty() ? std::string("none") : known) +
         "): the board maps onto the whole screen";
  return whole;
}

std::string DescribeScreenArea(const ScreenArea &area) {
  const std::string size =
      std::to_string(area.width) + "x" + std::to_string(area.height);
  if (area.monitor.empty())
    return "the whole screen " + size;
  return "monitor " + area.monitor + " " + size + "+" + std::to_string(area.x) +
         "+" + std::to_string(area.y);
}
