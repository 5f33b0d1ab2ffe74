// The work thread of the optical touch screen (board type 20).
//
// It reads no device: the SDK receiver's callback publishes the two contacts
// of each report in g_SdkTouchState, and this thread turns them into pointer
// actions (press, smoothed drag, the long-hold right click, release), the
// choice of pen, mouse or eraser by contact size, side keys, orientation
// and, in the two-user modes, a touch stream to the whiteboard software.
//
// The loop sleeps until a report arrives (or it is stopped). While a
// one-user press is held it goes on working at a fixed pass rate, since the
// smoothing and the long-hold right click count passes; orientation, the
// two-user stream and the choice of tool take each report once.
//
// Threads: Entry and the handlers on the work thread, under m_handlerLock;
// OnCommand on its caller's thread, also under m_handlerLock.
#ifndef CKESTOBOARDWORKDVT_H
#define CKESTOBOARDWORKDVT_H

#include "CTouchPoint.h"
#include "CTouchTracker.h"
#include "boards/CKestoBoardWorkBase.h"
#include "touch/SdkTouchState.h"

#include <atomic>
#include <chrono>
#include <vector>

class CKestoBoardWorkDVT : public CKestoBoardWorkBase {
public:
  // Time between two passes while a one-user press is held. The long-hold
  // right click comes after 32 x LIMIT_COUNT still passes: about 1 s at the
  // shipped LIMIT_COUNT of 120.
  static constexpr int kHoldPassPeriodUs = 260;
  // While a held press sends nothing to X (the pointer has settled on the
  // finger), the thread sleeps until the next report, or while the finger
  // is still, until the pass that right-clicks; it then makes the passes up
  // together, so the hold is counted in passes.
  // Passes run back to back after a report to smooth the pointer onto the
  // pen. With the shipped weights each takes 0.4 of the way left, so 24
  // cover any screen; with smaller weights the passes beyond the bound go
  // on one per period.
  static constexpr int kMaxSmoothingPasses = 24;

  CKestoBoardWorkDVT();
  ~CKestoBoardWorkDVT() override;

  bool AttachDevice(CDeviceBase *device) override;
  bool CheckData() override;
  int GetDataType() override;
  bool ParseData() override;
  int ReadData(unsigned char *buffer, int length) override;
  int WriteData(const unsigned char *buffer, int length) override;
  int WakeDevice() override;
  bool LoadDriverSet() override;
  void OnOrient() override;
  void OnTouch() override;
  void OnPressT() override;
  void OnReleaseT() override;
  bool OnSideKey(int x, int y, int user) override;
  bool OnCommand(int type, int value) override;

  bool CheckSideKey();
  void ClassifyPress(int size);
  void TrackTouches();

protected:
  ExitCode Entry() override;
  void OnStopRequested() override;

private:
  // What the loop does after a pass.
  enum PassEnd {
    PASS_WAIT_REPORT, // nothing changes until the next report
    PASS_PACED,       // a held press: the next pass after the pass period
  };

  PassEnd Pass(bool freshReport);
  // The frame's contacts, converted and tracked, to a touch-screen output.
  void FrameToTouchScreen();
  // With a touch-screen output, the contacts (SdkTouchState contacts bits)
  // a new report is waited for until they have reported; 0 otherwise.
  uint32_t ExpectedTouchContacts();
  // After a pass that moved the pointer: the further passes of the same
  // report at once (see kMaxSmoothingPasses); settled tells whether the
  // last of them left the pointer where it was; next advances a period for
  // each pass.
  PassEnd SmoothOntoPen(bool &settled,
                        std::chrono::steady_clock::time_point &next,
                        std::chrono::microseconds period);
  // True when the next pass must see the whole frame (both contacts of a
  // report): in the two-user modes and while one user's tool is chosen.
  // Otherwise a report's first contact moves the pointer at once.
  bool NeedsWholeFrame();
  // Two users: the software's touch is the first (so the only touching)
  // entry of the frame; and ending its stream.
  bool SecondaryIsLeftAlone() const;
  void EndSecondaryStream();

  int m_iTouchX[2], m_iTouchY[2], m_iTouchState[2];
  int m_iScreenW, m_iScreenH;
  int m_iPointerId, m_iSecondaryId;
  std::vector<CTouchPoint> m_vTouches;
  // Contacts down in the last frame sent to a touch-screen output.
  uint32_t m_uTouchContactsDown = 0;
  CTouchTracker m_Tracker;
  int m_bSecondaryDown;

  // The report the current pass works on.
  SdkTouchSnapshot m_snapshot;
  // Where the software's touch was last sent: its stream ends there.
  int m_iSecondaryX, m_iSecondaryY;
  // Transitions that are logged once, not on every pass.
  bool m_bOrientLifted;
  bool m_bReleaseLogged;
  // What contact A's touch is, decided when it goes down: a key press
  // (down on a side-key strip) or a stroke (anywhere else).
  enum TouchKind { TOUCH_UP, TOUCH_STROKE, TOUCH_KEY } m_eTouchKind;
  // The user whose key the current key press fired.
  int m_iKeyUser;

  // The pointer must start a fresh press at its next move (1), or not (-1);
  // a board of its own for each attach (work thread).
  int m_iHandOver = -1;
};

#endif // CKESTOBOARDWORKDVT_H
