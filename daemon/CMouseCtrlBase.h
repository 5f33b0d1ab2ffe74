// Pointer control: turns touches already in screen pixels into pointer
// events (motion, left press and release, the right click of a long still
// hold, a plain click), smoothing the motion while the pen is down; for the
// second user of a two-user board it turns touches into touch records sent
// to the whiteboard software instead.
//
// Threads: the work thread drives it; the main thread calls it for the
// release and side-key timers. One lock inside the object serialises every
// action and every use of the X connection.
#ifndef CMOUSECTRLBASE_H
#define CMOUSECTRLBASE_H

#include <wx/string.h>

#include <cstdint>
#include <mutex>

class CMouseCtrlBase {
public:
  explicit CMouseCtrlBase(const wxString &workType);
  virtual ~CMouseCtrlBase();
  CMouseCtrlBase(const CMouseCtrlBase &) = delete;
  CMouseCtrlBase &operator=(const CMouseCtrlBase &) = delete;

  // Reads LIMIT_COUNT, LIMIT_MOVE, RC1 and RC2 of the work type's
  // "Constants" from config.xml.
  void LoadLimits();

  // point: packed screen point (ScreenPoint.h).
  // 0 release, 1 press or drag, 2 right click, 3 left click, 4 move only,
  // 5 re-press, 6 forget the press, 7 press or drag with the long-hold
  // right click.
  void MouseAction(int64_t point, int action);
  // Actions 0 to 4 with the process-wide two-stage filter.
  void MouseActionSmooth(int64_t point, int action);
  // Actions 0 to 5 with the stillness filter and three-point smoother;
  // weight is accepted and not used.
  void MouseActionFiltered(int64_t point, int action, double weight);
  // Second user: 0 release, 1 touch or move, 3 tap, 4 move; records go to
  // the application's SendDualPoint.
  void TouchAction(int64_t point, int action);
  // Clears the process-wide two-stage filter of MouseActionSmooth.
  static void ResetSmoothFilter();

  // Whether this object holds the left button down.
  bool IsPressed();
  // Size of the screen the pointer moves on; false (0, 0) without display.
  virtual bool GetScreenSize(int &width, int &height) = 0;

  // The X operations; each is flushed at once and does nothing without a
  // display.
  virtual void LeftDown() = 0;
  virtual void RightDown() = 0;
  virtual void LeftUp() = 0;
  virtual void RightUp() = 0;
  virtual void LeftPress() = 0;
  virtual void MoveTo(int x, int y) = 0;

protected:
  // Held by every action and by the X operations of the subclass;
  // recursive, because the actions call the X operations.
  std::recursive_mutex m_lock;
};

#endif // CMOUSECTRLBASE_H
