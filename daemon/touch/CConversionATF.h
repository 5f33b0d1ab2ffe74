// Coordinate conversion of the camera board (work type "KestoBoardWorkLT"):
// a projective transform per grid cell,
//   X = (c0 x + c1 y + c2) / (c6 x + c7 y + 1)
//   Y = (c3 x + c4 y + c5) / (c6 x + c7 y + 1),
// fitted to the cell's four corners; the outer cells then reach to the
// edges of the camera's coordinate range (0..3200 x 0..2400) and map what
// lies beyond the measured corners through their own transforms.
//
// Threads: the owning work thread (see CConversionBase).
#ifndef CCONVERSIONATF_H
#define CCONVERSIONATF_H

#include "touch/CConversionBase.h"

class CConversionATF final : public CConversionBase {
public:
  static constexpr int kMaxCells = 20;
  static constexpr double kCameraWidth = 3200;
  static constexpr double kCameraHeight = 2400;

  CConversionATF(const wxString &workType, const wxString &section);
  ~CConversionATF() override;

  // The base steps, then FitCells and ExtendEdges.
  void Update() override;
  // ConvertTo's point; (0, 0) when it has none.
  int64_t Convert(double x, double y) override;
  // The transform of the first cell (in cell order) whose outline, corners
  // truncated to integers, holds the truncated point (even-odd rule). True
  // only when the result lies on the screen.
  bool ConvertTo(double x, double y, int out[2]) override;

  // Solves the eight coefficients of every cell from its corners (board
  // TL, TR, BR, BL to their screen targets) by Gauss-Jordan elimination
  // with full pivoting. False when a cell's system is singular; that
  // cell's coefficients are then zero and it converts nothing.
  bool FitCells();
  // Moves the outer ring of board points to the edges of the camera range,
  // keeping the fitted coefficients.
  void ExtendEdges();
  // Coefficients c0..c7 of cell k (k < kMaxCells).
  void GetCell(int k, double c[8]) const;

protected:
  // The base checks plus a fit of every cell that is not singular.
  bool GridUsable() override;

private:
  bool FitCell(int i, int j, double c[8]) const;

  double m_Cell[kMaxCells][8];
  // Whether cell k has a transform; a point in a cell without one has no
  // screen point.
  bool m_bCellFitted[kMaxCells];
};

#endif // CCONVERSIONATF_H
