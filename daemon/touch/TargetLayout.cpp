/*
 * Maps a calibration point count to a grid, and a point to a screen pixel. TargetOf gets the grid
 * from GridSize, splits k into column k / rows and row k % rows, and places that cell with
 * TargetAt.
 */
#include "touch/TargetLayout.h"

#include "touch/SaturatingInt.h"

namespace TargetLayout {

void GridSize(int dotNum, int &cols, int &rows) {
  switch (dotNum) {
  case 4:
    cols = 2, rows = 2;
    break;
  case 12:
    cols = 4, rows = 3;
    break;
  case 20:
    cols = 5, rows = 4;
    break;
  case 25:
    cols = 5, rows = 5;
    break;
  default:
    cols = 3, rows = 3;
    break;
  }
}

void TargetAt(int width, int height, int cols, int rows, int i, int j, int &x,
              int &y) {
  const double w = width;
  const double h = height;
  // Example: width 1920, cols 3, i 1 gives 1920 * 0.92 / 2 + 76.8 = 883.2 + 76.8 = 960, the screen
  // centre.
  x = TruncToInt(w * 0.92 / (cols - 1) * i + w * 0.04);
  y = TruncToInt(h * 0.92 / (rows - 1) * j + 0.04 * h);
}

bool TargetOf(int width, int height, int dotNum, int k, int &x, int &y) {
  int cols = 0, rows = 0;
  GridSize(dotNum, cols, rows);
  if (k < 0 || k >= cols * rows)
    return false;
  TargetAt(width, height, cols, rows, k / rows, k % rows, x, y);
  return true;
}

} // namespace TargetLayout
