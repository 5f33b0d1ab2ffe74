// The targets of one calibration, in the order the driver stores the points:
// where each is shown and what the window says about it.
//
// Screen calibration: the driver's own target layout (TargetLayout), one
// target per point in grid order. Side-key calibration: the two ends of the
// two side-key strips of the board's frame, which are not on the screen; the
// window marks the screen edge next to each end and names it.
#ifndef CALIBRATE_TARGETPLAN_H
#define CALIBRATE_TARGETPLAN_H

#include <string>
#include <vector>

struct Target {
  bool onScreen = true; // false: a side-key end off the screen
  int x = 0, y = 0;     // the pixel to touch, or the screen point marked
                        // next to the side-key end
  std::string instruction;
};

// count screen targets on a width x height screen.
std::vector<Target> ScreenTargets(int width, int height, int count);

// The four side-key ends: the left strip's top and bottom end, then the
// right strip's.
std::vector<Target> SideKeyTargets(int width, int height);

// "target 3 of 9 at 640,360" (3 is index + 1; "at -" off the screen): the
// line printed as each target is shown.
std::string AnnouncementLine(const Target &target, int index, int count);

#endif // CALIBRATE_TARGETPLAN_H
