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

#include "touch/TouchContact.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// What a touch asks of the first user's pointer.
enum class PointerAction : int {
  Release = 0,    // release the left button
  Drag = 1,       // press, or drag while pressed
  RightClick = 2, // the right-click sequence
  Click = 3,      // a left click where the pointer is
  Move = 4,       // move only, no button
  RePress = 5,    // release and press again where pressed
  Forget = 6,     // forget the press without a release
  HoldDrag = 7,   // press or drag, with the long-hold right click
};

// How a drag moves the pointer; each board uses one.
enum class PointerMotion {
  Plain,    // exponential smoothing with RC1 and RC2
  Smoothed, // the process-wide two-stage filter
  Filtered, // the stillness filter and the three-point smoother
};

class CMouseCtrlBase {
public:
  explicit CMouseCtrlBase(const wxString &workType);
  virtual ~CMouseCtrlBase();
  CMouseCtrlBase(const CMouseCtrlBase &) = delete;
  CMouseCtrlBase &operator=(const CMouseCtrlBase &) = delete;

  // Reads LIMIT_COUNT, LIMIT_MOVE, RC1 and RC2 of the work type's
  // "Constants" from config.xml.
  void LoadLimits();

  // point: packed screen point (ScreenPoint.h). One action with the given
  // motion of a drag; an action the motion does not know does nothing.
  void Act(int64_t point, PointerAction action, PointerMotion motion);
  // Every action with the plain motion.
  void MouseAction(int64_t point, PointerAction action);
  // Release to Move with the process-wide two-stage filter.
  void MouseActionSmooth(int64_t point, PointerAction action);
  // Release to RePress with the stillness filter and three-point smoother.
  void MouseActionFiltered(int64_t point, PointerAction action);
  // Whether the motion knows the action.
  static bool Takes(PointerMotion motion, PointerAction action);
  // Second user: Release, Drag (touch or move), Click (tap), Move; records
  // go to the application's SendDualPoint.
  void TouchAction(int64_t point, PointerAction action);
  // Clears the process-wide two-stage filter of MouseActionSmooth.
  static void ResetSmoothFilter();

  // Weights of the new and the previous point of the first user's
  // smoothing (a board that sets them per report).
  void SetWeights(float rc1, float rc2) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_fRC1 = rc1;
    m_fRC2 = rc2;
  }
  // Holds the object's lock for one action, or for several actions that
  // belong together (the passes one report needs), and sends what their X
  // operations left unsent in one flush when the outermost scope ends.
  class ActionScope {
  public:
    explicit ActionScope(CMouseCtrlBase &ctrl);
    ~ActionScope();
    ActionScope(const ActionScope &) = delete;
    ActionScope &operator=(const ActionScope &) = delete;

  private:
    std::lock_guard<std::recursive_mutex> m_guard;
    CMouseCtrlBase &m_ctrl;
  };

  // Whether this object holds the left button down.
  bool IsPressed();
  // How many more Drag or HoldDrag actions at point (with motion) give the
  // press its right click, if the pen stays there; -1 when none would (not
  // pressed, clicked already, right clicks off, or point is not still).
  long ActionsToRightClick(int64_t point, PointerAction action,
                           PointerMotion motion);
  // X requests sent so far (motions and button events). Any thread.
  unsigned long EventsSent() const { return m_ulEventsSent; }
  // Size of the screen the pointer moves on; false (0, 0) without display.
  virtual bool GetScreenSize(int &width, int &height) = 0;

  // A touch-screen output (every contact of a board frame becomes a touch
  // of its own) instead of a pointer: the boards then hand it whole frames
  // and leave the pointer's behaviours (the long-hold right click, the
  // tool messages, the two-user split) to the desktop.
  virtual bool TakesTouchFrames() const { return false; }
  // One board frame: the contacts that touch and those that have just
  // lifted. A pointer does nothing with it.
  virtual void TouchFrame(const std::vector<TouchContact> &contacts) {
    (void)contacts;
  }
  // Lifts every touch still down (detach, exit).
  virtual void LiftAllTouches() {}

  // The X operations; each is flushed at once and does nothing without a
  // display.
  virtual void LeftDown() = 0;
  virtual void RightDown() = 0;
  virtual void LeftUp() = 0;
  virtual void RightUp() = 0;
  virtual void MoveTo(int x, int y) = 0;

protected:
  // Whether a still hold right-clicks; an output whose desktop does the
  // long press itself says no.
  virtual bool HoldRightClicks() const { return true; }
  // Sends whatever the X operations of the current action left unsent.
  // The actions call it before each pause of the right click and once at
  // their end; the default has nothing to send.
  virtual void Flush() {}
  // Whether an action is running on this object: its X operations may
  // then leave the sending to the action's final Flush. Under m_lock.
  bool InAction() const { return m_iActionDepth > 0; }

  // Held by every action and by the X operations of the subclass;
  // recursive, because the actions call the X operations.
  std::recursive_mutex m_lock;
  // Counted by the subclass for every X request it sends.
  std::atomic<unsigned long> m_ulEventsSent{0};

  // Everything below: under m_lock.

  // Filtered motion (MouseActionFiltered).
  int m_iPrimeCount = 0;  // motions already passed through unfiltered
  int m_iSampleIndex = 0; // position within the 10-sample window
  int m_iPairStage = 0;   // 0..3 within a group of four still samples
  int m_iAnchorX = 0, m_iAnchorY = 0;       // sample 1 of the window
  int m_iPairFirstX = 0, m_iPairFirstY = 0; // first sample of the group
  int m_iPairLastX = 0, m_iPairLastY = 0;   // fourth sample of the group
  int m_iStillMode = 0;                     // 1 while the pen counts as still
  int m_iMidX = 0, m_iMidY = 0;             // combined point of the group
  // Three-point smoother.
  int m_iSmoothStage = 0;
  int m_iOutY = 0, m_iOutX = 0;
  int m_iPrevY1 = 0, m_iPrevY2 = 0, m_iPrevX1 = 0, m_iPrevX2 = 0;

  wxString m_strWorkType; // config.xml section; set once at construction

  // First user.
  int m_iLastX = 0, m_iLastY = 0; // last point of the exponential smoother
  int m_iDownX = 0, m_iDownY = 0; // where the press began
  int m_iLimitCount = 0;          // stationary reports before a right click
  int m_iLimitMove = 0;           // per-axis pixels that still count as still
  float m_fRC1 = 0.4f, m_fRC2 = 0.6f; // weights of the new and previous point
  bool m_bPressed = false;            // this object holds the left button
  bool m_bRightDone = false;          // this press already right-clicked
  int m_MiceDotCount = 0;             // stationary reports in this press
  bool m_bMoveLogged = false; // action 7's moving line printed this press

  // Second user.
  int m_iSX = 0, m_iSY = 0;         // last smoothed touch point
  int m_iSDownX = 0, m_iSDownY = 0; // where the touch began
  bool m_bSPressed = false;
  bool m_bSLongHold = false;
  int m_iSCount = 0;        // stationary reports in this touch
  bool m_bSTap = false;     // this touch still qualifies as a tap
  bool m_bSLastTap = false; // the previous touch ended as a tap
  int m_iSLastTapX = 0, m_iSLastTapY = 0;
  // Monotonic milliseconds of the first user's last left release and of the
  // second user's last tap (one field for both).
  int64_t m_lLastUpTime = 0;

  int m_iActionDepth = 0;

private:
  void Press(int x, int y);
  void Drag(int x, int y, bool longHold, PointerMotion motion);
  void Release(PointerMotion motion);
  void RightClickSequence();
  // Whether (x, y) is still against the press point: within LIMIT_MOVE,
  // or LIMIT_MOVE + 3 pixels for the long hold.
  bool IsStill(int x, int y, bool longHold) const;
  // Still actions after which a press right-clicks (more than this many).
  long StillLimit(bool longHold, PointerMotion motion) const;
  void ExponentialMove(int x, int y);
  void FilteredMotion(int x, int y);
  void ThreePointSmooth(int x, int y);
  void ActionClick();
  void ActionRePress();
  static int64_t NowMs();
};

#endif // CMOUSECTRLBASE_H
