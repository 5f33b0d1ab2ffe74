/*
 * Builds the ordered targets of a calibration and the standard-output line for each one. Screen
 * targets come from TargetLayout. Side-key targets are four fixed marks near the left and right
 * screen edges with onScreen false, which AnnouncementLine prints as "-".
 */
#include "TargetPlan.h"

#include "touch/TargetLayout.h"

std::vector<Target> ScreenTargets(int width, int height, int count) {
  std::vector<Target> targets;
  for (int k = 0; k < count; ++k) {
    Target t;
    // The loop stops at the first index the layout refuses, so the list can be shorter than count;
    // callers should use its size.
    if (!TargetLayout::TargetOf(width, height, count, k, t.x, t.y))
      break;
    t.instruction = "Touch the centre of the cross with the pen and hold it "
                    "there until the next cross appears.";
    targets.push_back(t);
  }
  return targets;
}

std::vector<Target> SideKeyTargets(int width, int height) {
  // Marks a little inside the screen edge, next to each end of a strip.
  const int left = width / 50, right = width - 1 - width / 50;
  const int top = height / 20, bottom = height - 1 - height / 20;
  const struct {
    int x, y;
    const char *end;
  } ends[4] = {{left, top, "the top end of the LEFT side-key strip"},
               {left, bottom, "the bottom end of the LEFT side-key strip"},
               {right, top, "the top end of the RIGHT side-key strip"},
               {right, bottom, "the bottom end of the RIGHT side-key strip"}};
  std::vector<Target> targets;
  for (const auto &e : ends) {
    Target t;
    t.onScreen = false;
    t.x = e.x;
    t.y = e.y;
    t.instruction = std::string("On the board's frame, touch ") + e.end +
                    " (the first or last key) and hold the pen there until "
                    "this text changes.";
    targets.push_back(t);
  }
  return targets;
}

std::string AnnouncementLine(const Target &target, int index, int count) {
  // index is zero-based, so index 0 prints "target 1".
  std::string line = "target " + std::to_string(index + 1) + " of " +
                     std::to_string(count) + " at ";
  if (target.onScreen)
    line += std::to_string(target.x) + "," + std::to_string(target.y);
  else
    line += "-";
  return line;
}
