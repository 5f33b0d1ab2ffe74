// Where the calibration targets are on the screen: the grid that a number of
// calibration points forms and the screen pixel of each point. The
// conversion maps board points through these targets, and the calibration
// program shows its targets at them, so both take them from here.
//
// Points are in grid order: column-major (all rows of column 0 first),
// column 0 the left edge and row 0 the top. The targets span the screen from
// 4 % to 96 % in both directions.
//
// Plain functions without state; any thread.
#ifndef TARGETLAYOUT_H
#define TARGETLAYOUT_H

namespace TargetLayout {

// Columns and rows of the grid that dotNum points form: 4 -> 2 x 2,
// 12 -> 4 x 3, 20 -> 5 x 4, 25 -> 5 x 5, any other count 3 x 3.
void GridSize(int dotNum, int &cols, int &rows);

// The screen pixel of the point in column i and row j of a cols x rows grid
// on a width x height screen (each coordinate truncated toward zero).
void TargetAt(int width, int height, int cols, int rows, int i, int j, int &x,
              int &y);

// The screen pixel of point k (grid order) of a dotNum-point calibration.
// False when k is outside the grid.
bool TargetOf(int width, int height, int dotNum, int k, int &x, int &y);

} // namespace TargetLayout

#endif // TARGETLAYOUT_H
