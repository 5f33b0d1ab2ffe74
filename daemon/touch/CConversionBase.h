// Coordinate conversion: maps a point in board units to a screen pixel
// through the calibration stored in config.xml.
//
// The calibration is a grid of board points (section = work type, element
// "coordinate", attributes "dotNum" and "dot0".."dotN-1") measured while the
// user touched screen targets; the targets are not stored but laid out again
// from the screen size and the number of points (4 % to 96 % of the screen
// in both directions). Points are in grid order: column-major, column 0 the
// left edge and row 0 the top.
//
// Threads: built, updated and used by the owning work thread; the owner
// serialises any use from other threads.
#ifndef CCONVERSIONBASE_H
#define CCONVERSIONBASE_H

#include "app/Settings.h"
#include "touch/SaturatingInt.h"

#include <wx/string.h>

#include <cstdint>

class CConversionBase {
public:
  static constexpr int kMaxPoints = Settings::kCalibrationCount.max;

  CConversionBase(const wxString &workType, const wxString &section);
  virtual ~CConversionBase();
  CConversionBase(const CConversionBase &) = delete;
  CConversionBase &operator=(const CConversionBase &) = delete;

  // LoadPoints, LayoutTargets and, for the camera work type,
  // ComputeWorkArea.
  virtual void Update();
  // The packed screen point (ScreenPoint.h) of board point (x, y).
  virtual int64_t Convert(double x, double y) = 0;
  // out[0], out[1] := the screen point; false when there is none.
  virtual bool ConvertTo(double x, double y, int out[2]);
  // Reads the calibration points from config.xml (defaults when the file
  // cannot be read).
  virtual void LoadPoints();

  // The screen size in pixels that the targets are laid out on. The owner
  // takes it from pointer control's X connection (CMouseCtrlBase).
  void InitScreen(int width, int height);
  void LayoutTargets();
  void ComputeWorkArea();
  // Camera working area in tens of board units.
  void GetWorkArea(int &right, int &left, int &top, int &bottom) const;

  int GetDotNum() const { return m_DotNum; }
  int GetScreenWidth() const { return m_iScreenW; }
  int GetScreenHeight() const { return m_iScreenH; }
  // Screen target k of the current layout (k < 25).
  void GetScreenTarget(int k, double &x, double &y) const;
  void GetBoardPoint(int k, double &x, double &y) const;

protected:
  // Columns and rows of the grid that dotNum points form.
  static void GridSize(int dotNum, int &cols, int &rows);
  // Index of the point in column i, row j.
  int PointIndex(int i, int j) const { return i * m_iRows + j; }
  // The four corners of the grid cell whose top-left corner is point (i, j).
  struct Cell {
    const double *tl, *bl, *tr, *br;
  };
  Cell CellAt(int i, int j) const {
    return {m_BoardPt[PointIndex(i, j)], m_BoardPt[PointIndex(i, j) + 1],
            m_BoardPt[PointIndex(i + 1, j)],
            m_BoardPt[PointIndex(i + 1, j) + 1]};
  }
  // Whether the loaded points form a grid this conversion can map through:
  // as many points as the grid has, all finite, every cell a strictly convex
  // quadrilateral turning the same way as the others. Subclasses add what
  // their own mapping needs.
  virtual bool GridUsable();
  // Targets of the current grid without the log lines.
  void LayoutTargetsQuietly();
  // The four corners of a board whose coordinates run to about 32767.
  void UseDefaultCorners();

  double m_BoardPt[kMaxPoints][2];
  int m_DotNum;
  double m_ScreenPt[kMaxPoints][2];
  wxString m_strWorkType;
  wxString m_strSection;
  int m_iScreenW, m_iScreenH;
  int m_iRows, m_iCols;
  int m_iAreaRight, m_iAreaLeft, m_iAreaTop, m_iAreaBottom;
};

// A new CConversionATF for the camera work type "KestoBoardWorkLT", else a
// new CConversion. The caller owns it and calls InitScreen and Update.
CConversionBase *CreateConversion(const wxString &workType,
                                  const wxString &section);

#endif // CCONVERSIONBASE_H
