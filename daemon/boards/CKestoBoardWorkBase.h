// The work thread of an attached board: the base of every board family.
//
// One work thread serves the attached board. It owns the board's device (if
// any) and four companions: coordinate conversion, pointer control, the
// orientation process and the side-key process. The base loop reads one
// report at a time, checks it, decodes it and hands it to the handler of its
// kind; board families override the virtual operations (most do nothing
// here) and some bring their own loop.
//
// Life: the factory (WorkThreadFactory.h) constructs it; the application
// calls wxThread::Create, AttachDevice (with no device when the data arrive
// through the SDK receiver) and wxThread::Run. wxThread::Delete ends it: the
// loop sees TestDestroy (a thread waiting on an event is woken), Entry
// returns, and the detached thread object destroys itself on its own thread,
// which detaches the device (DetachDevice). The creator drops its pointer
// when it calls Delete; WaitUntilAllEnded lets it wait for the end.
//
// Threads: Entry and the handlers run on the work thread. OnCommand runs on
// its caller's thread (IPC and UDP: the main thread), OnAppTimer and
// ReloadConversion on the main or the work thread. Every handler runs under
// m_handlerLock: the loop holds it for one report at a time (never across a
// blocking read), and OnCommand, OnAppTimer and ReloadConversion take it, so
// a command or timer never interleaves with the processing of a report and
// a companion is never replaced while the loop uses it.
#ifndef CKESTOBOARDWORKBASE_H
#define CKESTOBOARDWORKBASE_H

#include "boards/WorkCommands.h"
#include "touch/CMouseCtrlBase.h"
#include "touch/ToolChoice.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

class CConversionBase;
class CDeviceBase;
class COrientProcess;
class CSidekeyProcess;
struct SplitDecision;

class CKestoBoardWorkBase : public wxThread {
public:
  // Orientation modes (m_iOrientMode).
  enum {
    MODE_NORMAL = 0,
    MODE_ORIENT = 1,  // calibration points
    MODE_SIDEKEY = 2, // side-key strips
    MODE_STOP = 3,    // ends every loop
  };
  // Report kinds returned by GetDataType and dispatched by the base loop.
  enum {
    DATA_PRESS_T = 0,
    DATA_PRESS_S = 1,
    DATA_RELEASE_T = 2,
    DATA_RELEASE_S = 3,
    DATA_FRONT_KEY = 4,
    DATA_BACK_KEY = 5,
    DATA_PEN_MODE = 6,
    DATA_7 = 7,
    DATA_8 = 8,
    DATA_9 = 9,
    // A report of no kind above: the base loop passes it to the key codes
    // of a pen board and nothing else.
    DATA_NONE = 10,
  };

  CKestoBoardWorkBase();
  ~CKestoBoardWorkBase() override;

  virtual void SetOption(int option);
  // Takes ownership of device (may be null) and builds the companions.
  // False when the thread cannot work; the creator then deletes it.
  virtual bool AttachDevice(CDeviceBase *device);
  virtual bool CheckData();
  virtual int GetDataType() = 0;
  virtual bool ParseData() = 0;
  virtual int ReadData(unsigned char *buffer, int length);
  virtual int WriteData(const unsigned char *buffer, int length);
  virtual int WakeDevice();
  virtual bool LoadDriverSet();
  virtual bool LoadPanelSet();
  virtual void OnOrient();
  virtual void OnTouch();
  virtual void OnDualFull();
  virtual void OnDualSplit();
  virtual void OnPressT();
  virtual void OnPressS();
  virtual void OnReleaseT();
  virtual void OnReleaseS();
  virtual void OnFrontKey();
  virtual void OnBackKey();
  virtual void OnPenMode();
  virtual void OnData7();
  virtual void OnData9();
  virtual void OnData8();
  virtual bool OnSideKey(int x, int y, int user);
  // The command entry (WorkCommand). Runs on the caller's thread.
  virtual bool OnCommand(int type, int value);

  // Releases the device and the companions; run by the destructor.
  void DetachDevice();
  // Builds a fresh conversion from the stored calibration and replaces the
  // current one.
  virtual void ReloadConversion();
  // Byte 2 of the report looked up in the key-code map.
  void HandleKeyCode();
  // The application's one-shot timers (AppTimerKind). Main thread.
  virtual void OnAppTimer(int which);
  // Waits until every work thread object has been destroyed, at most
  // timeoutMs (negative: no limit). True when none is left.
  static bool WaitUntilAllEnded(int timeoutMs);
  // Work-thread objects that exist. Any thread.
  static int LiveCount();

  int GetOrientMode() const { return m_iOrientMode; }
  const wxString &GetWorkType() const { return m_strWorkType; }
  int64_t GetScreenPoint() const { return m_lScreenPt; }
  int GetSplitLine() const { return m_iMid; }

  // The lost-board limit L of the base loop for a device read time-out.
  static int LostBoardLimit(int readTimeoutMs);

protected:
  ExitCode Entry() override;
  // wxThread::Delete calls it once the thread's TestDestroy answers true:
  // wakes the thread wherever it waits.
  void OnDelete() override;
  // Runs on the thread after Entry, before the thread object frees itself:
  // waits for the stop request, so that a thread whose loop ended on its
  // own never frees itself while the application still points to it, and
  // never while Delete is still working on it.
  void OnExit() final;

  // A subclass's wake-up for a stop request (a loop that waits on an event
  // of its own); called under m_stopMutex, and must not wait. The base
  // loop's read ends by its time-out.
  virtual void OnStopRequested() {}
  // Sleeps up to ms milliseconds; returns early (false) when a stop was
  // requested. For the pauses of the loops.
  bool SleepUnlessStopped(int ms);
  // Sleeps until the deadline; false when a stop was requested first.
  bool SleepUntilUnlessStopped(std::chrono::steady_clock::time_point deadline);
  // The pause of a loop after a read that brought no report, begun at
  // readStart: sleeps what is left of paceMs after the time the read itself
  // took. A read that waited for its time-out has used the pace up, so the
  // next read starts at once and an idle board's next report is taken as
  // soon as it comes; a read that failed at once (a board that has gone)
  // waits, so the loop never spins. False when a stop was requested. Work
  // thread.
  bool PauseAfterFailedRead(std::chrono::steady_clock::time_point readStart,
                            int paceMs);
  // --- The end of an orientation, the same in every family ---------------
  // A family's orientation step calls OrientationTaken, under
  // m_handlerLock, once the orientation process has taken the last point.
  // FinishOrientation then runs without m_handlerLock (the loop calls it
  // after the report when TakeOrientationEnd says one is due; a family
  // that ends in the handler itself releases the lock around it), so that
  // commands and timers are not held up by its pauses:
  //   1. a pause of m_iOrientShowMs;
  //   2. the pointer shown on the last target without a button
  //      (ShowOrientationTarget);
  //   3. a pause of m_iOrientSettleMs;
  //   4. WaitForOrientationLift (a family that reads its pen's lift there:
  //      true once it has seen it);
  //   5. the new calibration or side-key positions take effect
  //      (ApplyOrientation), and normal mode returns unless another
  //      orientation has been started meanwhile.
  // Afterwards, unless the lift was seen, the pen still held on the last
  // target is not a touch: each family passes its reports through
  // DropUntilLift, which drops them until one shows no touch, so no family
  // clicks at the last target after a calibration. Work thread.
  void OrientationTaken(int mode);
  bool TakeOrientationEnd();
  void FinishOrientation();
  virtual void ShowOrientationTarget();
  virtual bool WaitForOrientationLift() { return false; }
  virtual void ApplyOrientation(int mode);
  // True when the report (touching or not) is to be dropped.
  bool DropUntilLift(bool touching);
  // A report of a touch, as far as the end of an orientation is concerned;
  // for the base loop's boards (their own loops ask their own way).
  virtual bool ReportTouching() const { return false; }

  // --- The two-user commands, the same in every family -------------------
  // START_DUAL and START_DUAL_SPLIT (value: the software's TCP port, 1 to
  // 65535, else refused with a console line), SHUTDOWN_DUAL and WORK_RECT
  // (value: the split line). True when type is one of them and the family
  // takes it (a bit 1 << type in m_uDualCommands); result is then the
  // command's result. Caller's thread, under m_handlerLock.
  bool DualCommand(int type, int value, bool &result);
  // A family's additions when a two-user mode starts (before the
  // software's socket opens) and once it has ended.
  virtual void OnDualStarting(int /*type*/) {}
  virtual void OnDualEnded() {}

  // --- Side keys, the same in every family ---------------------------------
  // The user a key belongs to: in the split screen the second strip is the
  // second user's; otherwise every key is the first user's.
  int KeyOwner(int key) const;
  // The key-down flag of user (2: the second user, else the first).
  std::atomic<int> &KeyDown(int user) {
    return user == 2 ? m_bKeyDownS : m_bKeyDownT;
  }
  // Fires key for user unless one already fired in this press of user.
  void PressKeyOnce(int key, int user);
  // A press handler's side-key test at the board point (x, y). Outside the
  // split screen the base OnSideKey for the first user, except that with
  // heldAnswers a key already fired in this press answers true without a
  // lookup; in the split screen the key fires once for its owner. True
  // when the point is on a key.
  bool PressSideKey(int x, int y, bool heldAnswers);

  // --- The second user's touch in the two-user modes ---------------------
  // Down or moving at the screen point: a touch event to the software.
  void PressSecondUser(int64_t point);
  // Lifted, at the screen point it was last sent (or at point): its key
  // may fire again.
  void ReleaseSecondUser();
  void ReleaseSecondUser(int64_t point);

  // --- The split screen ---------------------------------------------------
  // The split line in screen pixels: WORK_RECT's, or below 1 the middle of
  // the screen. Needs the conversion.
  int SplitMiddle() const;
  // Carries out a split-screen decision (DualSplit.h): each user takes the
  // board point of A or B (OnPressT with m_dX, m_dY; OnPressS with m_dXS,
  // m_dYS), is released, or is left as it is; the pointer user first.
  void ApplySplitDecision(const SplitDecision &d, double xA, double yA,
                          double xB, double yB);

  // --- The tool commands -------------------------------------------------
  // DRIVER_SET (LoadDriverSet) and SIZE_REPORT (the tool choice's flag),
  // taken by the base OnCommand when the family sets m_bToolCommands.
  bool ToolCommand(int type, int value, bool &result);

  // Blocks until Delete has asked the thread to stop.
  void WaitForStopRequest();
  bool StopRequested() const { return m_bStopRequested; }

  // One report's processing, or a command, at a time.
  std::recursive_mutex m_handlerLock;

  // One pointer action with this board's motion (nothing without pointer
  // control).
  void ActPointer(int64_t point, PointerAction action);
  // A contact's size on the screen, (longer side, shorter side) in pixels,
  // from its width and height in board units at board point (x, y); 0 x 0
  // without a conversion or a size. Measured over a long stretch of the
  // conversion, so that its truncation to whole pixels does not show.
  std::pair<int, int> ContactExtent(double x, double y, double width,
                                    double height) const;
  CMouseCtrlBase *m_pMouse;
  // How this board's drags move the pointer (set once by the family).
  PointerMotion m_eMotion = PointerMotion::Plain;
  CDeviceBase *m_pDev;
  CConversionBase *m_pConversion;
  COrientProcess *m_pOrient;
  CSidekeyProcess *m_pSidekey;
  std::map<unsigned char, wxString> m_keyCodes;
  double m_dX, m_dY;
  // Read by the side-key process on the main thread (right click).
  std::atomic<int64_t> m_lScreenPt;
  unsigned char *m_pData;
  int m_iDataLen;
  std::atomic<int> m_bKeyDownT, m_bKeyDownS;
  // Set by commands on other threads, read by the loop.
  std::atomic<int> m_iOrientMode;
  wxString m_strWorkType;
  std::atomic<bool> m_bDualFull, m_bDualSplit;
  // Orientations started so far: tells a finishing orientation whether a
  // newer one has begun meanwhile.
  std::atomic<unsigned> m_uOrientStarts;
  // The two-user commands the family takes (bits 1 << type).
  unsigned m_uDualCommands = (1u << START_DUAL) | (1u << START_DUAL_SPLIT) |
                             (1u << SHUTDOWN_DUAL) | (1u << WORK_RECT);
  // The split line of the split screen in screen pixels (WORK_RECT); below
  // 1, the middle of the screen. Set by commands, read by the loop.
  std::atomic<int> m_iMid{-1};
  // The second user's board point and the screen point last sent for it.
  double m_dXS = 0, m_dYS = 0;
  int64_t m_lScreenPtS = 0;
  // The choice of pen, mouse or eraser (families that measure touches),
  // and whether the family takes DRIVER_SET and SIZE_REPORT.
  CToolChoice m_tools;
  bool m_bToolCommands = false;
  // The pauses of an orientation's end (a family's own values).
  int m_iOrientShowMs = 1000;
  int m_iOrientSettleMs = 2000;

private:
  // A press held when an orientation starts ends first: button 1 must not
  // stay down through the calibration, nor its closing move drag.
  bool StartOrientation(int count, int mode);
  void ReleaseHeldPress();
  void ReportBoard(bool present);
  // One checked report to the handler of its kind (pen: key codes too).
  void Dispatch(bool pen);
  CConversionBase *BuildConversion();
  void WriteCurrentRun(bool attached);

  // The end of an orientation (work thread only): due, for which mode,
  // and how many orientations had started when its last point was taken;
  // then whether reports are dropped until the pen lifts.
  bool m_bOrientEndDue = false;
  int m_iOrientEndMode = MODE_NORMAL;
  unsigned m_uOrientEndStart = 0;
  bool m_bDropUntilLift = false;

  std::mutex m_stopMutex;
  std::condition_variable m_stopWake;
  std::atomic<bool> m_bStopRequested;

  static std::mutex s_liveMutex;
  static std::condition_variable s_allEnded;
  static int s_iLive; // under s_liveMutex
};

#endif // CKESTOBOARDWORKBASE_H
