// Coordinate conversion of every work type but the camera board: a board
// point is interpolated inside the quadrilateral grid cell it belongs to.
//
// Cell choice by point count: 4 points form one cell; 9 points (and any
// count without a grid of its own) are split at the centre point; 20 points
// are tested against the inner grid points, and when no test holds the
// nearest cell is used; 12 and 25 points use the cell that contains the
// point (4 x 3 and 5 x 5 grids), else the nearest cell. Comparisons follow
// the grid's own direction, so boards whose x (or y) grows the other way
// map as well. Points beyond the outer calibration points extrapolate along
// the outer cells; results are not clipped to the screen.
//
// Threads: the owning work thread (see CConversionBase).
#ifndef CCONVERSION_H
#define CCONVERSION_H

#include "touch/CConversionBase.h"

class CConversion final : public CConversionBase {
public:
  CConversion(const wxString &workType, const wxString &section);

  // The packed screen point; when the point has no finite screen point
  // (a non-finite board point), the last point that had one (at first the
  // screen centre).
  int64_t Convert(double x, double y) override;
  // False, with out untouched, when the point has no finite screen point.
  bool ConvertTo(double x, double y, int out[2]) override;

protected:
  // The base checks plus: top and bottom edges of every cell run the same
  // x direction as the grid and are not vertical, left and right edges run
  // the same y direction.
  bool GridUsable() override;

private:
  // Largest pixel value a result is clamped to (either sign): far off every
  // screen, yet safe to add and compare.
  static constexpr double kPixelLimit = 1 << 20;

  bool Map(double x, double y, int out[2]);
  // Column and row of the cell that maps (bx, by).
  void ChooseCell(double bx, double by, int &ci, int &cj) const;
  void NearestCell(double bx, double by, int &ci, int &cj) const;
  bool CellContains(int i, int j, double bx, double by) const;
  double CellDistance(int i, int j, double bx, double by) const;
  // +1 when x grows from the first to the last column, else -1; likewise y
  // from the first to the last row.
  double XDirection() const;
  double YDirection() const;

  int64_t m_lLastGood = 0;
  bool m_bHaveLastGood = false;
};

#endif // CCONVERSION_H
