// The drawing the demo plays through the emulated touch screen, in the
// board's own units, and where the daemon should put each board point on
// the screen.
//
// The picture: a wave across the top, a square, a circle and a zigzag below
// it (four strokes), a tap (a dot) and a long hold (a dot where the finger
// rested, then the daemon's right click there).
#ifndef TOOLS_DEMO_DEMOSCRIPT_H
#define TOOLS_DEMO_DEMOSCRIPT_H

#include <string>
#include <vector>

struct BoardPoint {
  double x, y; // board units
};

struct PixelPoint {
  double x, y; // screen pixels
};

struct DemoScript {
  std::vector<std::vector<BoardPoint>> strokes; // one report per point
  BoardPoint tap;
  BoardPoint hold;
};

// The script; consecutive points of a stroke lie a few pixels apart.
const DemoScript &TheDemoScript();

// The daemon's configuration for the demo (Config/config.xml): a four-dot
// calibration, the IPC server on ipcPort.
std::string DemoDaemonConfig(int ipcPort);

// Where the daemon puts a board point on a width x height screen with that
// calibration: the dots' rectangle stretched over the orientation targets'
// rectangle, 4 % in from the screen's edges.
PixelPoint BoardToScreen(const BoardPoint &point, int width, int height);

#endif
