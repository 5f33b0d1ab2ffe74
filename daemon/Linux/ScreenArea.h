// The part of the X desktop the board maps onto: one monitor of a
// multi-monitor desktop, or the whole screen.
//
// FindScreenArea looks a monitor up by its RandR 1.5 name (as
// "xrandr --listmonitors" shows it). ScreenMapping turns the points the
// conversion computes, which span the area's size as it was when the board
// attached, into desktop pixels of the area as it is now, so that a monitor
// that moves or changes resolution is followed without rebuilding the
// calibration.
#ifndef SCREENAREA_H
#define SCREENAREA_H

#include <string>

typedef struct _XDisplay Display;

struct ScreenArea {
  int x = 0, y = 0;          // top-left corner on the desktop
  int width = 0, height = 0; // 0 x 0: unknown
  std::string monitor;       // the monitor's name; empty: the whole screen

  bool operator==(const ScreenArea &o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height &&
           monitor == o.monitor;
  }
  bool operator!=(const ScreenArea &o) const { return !(*this == o); }
};

// The rectangle of the monitor called name on display's default screen.
// The whole screen (the root window) when name is empty, when the server has
// no RandR 1.5 monitors, or when no monitor has that name; in the last two
// cases note says so on one line (naming the monitors that exist), else it
// is left empty. A 0 x 0 area when the root window cannot be read.
ScreenArea FindScreenArea(Display *display, const std::string &name,
                          std::string &note);

// Whether the X server has the RandR extension.
bool HasRandr(Display *display);

// "monitor HDMI-1 1280x1024+1920+0" or "the whole screen 3200x1080".
std::string DescribeScreenArea(const ScreenArea &area);

class ScreenMapping {
public:
  // The area when the board attached: its size is the space the conversion
  // works in from then on.
  void Start(const ScreenArea &area) {
    m_width = area.width;
    m_height = area.height;
    m_area = area;
  }
  // The area as it is now.
  void Follow(const ScreenArea &area) { m_area = area; }

  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // A point of the conversion's space -> desktop pixels: scaled from the
  // attach-time size to the area's present size, then offset by its corner.
  void Map(int &x, int &y) const {
    x = m_area.x + Scale(x, m_width, m_area.width);
    y = m_area.y + Scale(y, m_height, m_area.height);
  }

private:
  static int Scale(int v, int from, int to) {
    if (from <= 0 || to <= 0 || from == to)
      return v;
    return static_cast<int>(static_cast<long long>(v) * to / from);
  }

  int m_width = 0, m_height = 0;
  ScreenArea m_area;
};

#endif // SCREENAREA_H
