// What every single-point pen board (ET/ETPD, PS/PSD, UI, and the IR and
// camera boards that build on it) does the same way, written once: the end
// of an orientation, the pen tray's front and back keys with "bard", the
// panel settings (tray-key commands) and driver settings (tool thresholds)
// from config.xml, the pen / mouse / eraser messages to the whiteboard
// software, the two-user commands and the exclusive-or check.
//
// A board class derives from it, passes a SinglePointSettings record that
// says where its reports differ, and supplies its report decoding and the
// handlers that use these helpers.
//
// Threads: as the work-thread base. The helpers run on the work thread
// under m_handlerLock (the loop holds it once while a handler runs), except
// DualCommand, which runs under it on the command's thread.
#ifndef CKESTOBOARDWORKSINGLE_H
#define CKESTOBOARDWORKSINGLE_H

#include "boards/CKestoBoardWorkBase.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// A board's key code and the side-key name it stands for.
struct BoardKeyCode {
  unsigned char code;
  const char *name;
};

// Where the single-point boards differ in the shared behaviour.
struct SinglePointSettings {
  // Work-type name: the thread's name and config.xml section.
  const char *workType;
  // Key codes of the board frame (may be null with count 0).
  const BoardKeyCode *keyCodes;
  std::size_t keyCodeCount;
  // A report still carries the pen pressed when byte pressByte holds one of
  // pressCodes (pressCodeCount of them, at most 2): the end of an
  // orientation drops such reports.
  int pressByte;
  unsigned char pressCodes[2];
  int pressCodeCount;
  // Pointer actions through MouseActionSmooth instead of MouseAction.
  bool smoothPointer;
  // Tray keys move the pointer to the pen first and the front key sends
  // the board's own configured name (the UI board); otherwise the side-key
  // process acts on "front" and "back".
  bool trayKeysMovePointer;
  // After a pen-up report outside orientation the pointer moves to the
  // report's own position (the ET board).
  bool moveAfterRelease;
  // The eraser: ask for the software first and then send "earh" (false),
  // or send "earh" and, when the software has not started, ask for it and
  // give it a second (true).
  bool eraserWaitsForSoftware;
  // Tool sizes are classified only outside orientation.
  bool toolOnlyInNormalMode;
  // Two-user commands served: bit n for command n (8 to 11).
  unsigned dualCommands;
  // The board is switched in and out of split mode with 8-byte commands.
  bool splitBoardCommands;
};

class CKestoBoardWorkSingle : public CKestoBoardWorkBase {
public:
  // Pauses of the shared handlers.
  static constexpr int kOrientShowMs = 1000;  // before the last point shows
  static constexpr int kBardWaitMs = 20;      // for the software's answer
  static constexpr int kEraserStartMs = 1000; // for the software to start
  // Tray-key commands selectable in config.xml (ETPANSET FRONT and BACK).
  static constexpr int kTrayCommandCount = 11;
  // Board commands of the split mode.
  static const unsigned char kEnterSplit[8];
  static const unsigned char kLeaveSplit[8];

  // The wait after "bard" for the software's answer (kBardWaitMs unless
  // set; a test on a loaded machine lengthens it). Any thread.
  static void SetBardWait(int ms) { s_iBardWaitMs = ms; }

  // The tray-key command of index, or null for an index outside the table.
  static const char *TrayCommand(int index);
  // A 12-bit value from two bytes of six bits each.
  static int Axis12(unsigned char high, unsigned char low) {
    return (high & 0x3F) * 64 + (low & 0x3F);
  }
  // Exclusive-or of count bytes.
  static unsigned char XorOf(const unsigned char *bytes, int count);

  // A board that takes the tool commands (m_bToolCommands) loads its
  // driver settings once attached.
  bool AttachDevice(CDeviceBase *device) override;
  // The driver settings (LoadToolSet).
  bool LoadDriverSet() override;

  // Tray-key commands and tool thresholds as loaded (for tests and owners).
  wxString GetFrontCommand();
  wxString GetBackCommand();
  void GetToolLimits(int &eraser, int &mouse, int &gesture);
  bool IsSizeReport() const { return m_tools.SizeReport(); }
  bool IsDualFull() const { return m_bDualFull; }
  bool IsDualSplit() const { return m_bDualSplit; }
  double GetBoardX() const { return m_dX; }
  double GetBoardY() const { return m_dY; }

protected:
  explicit CKestoBoardWorkSingle(const SinglePointSettings &settings);
  ~CKestoBoardWorkSingle() override;

  // Releases m_handlerLock once for the life of the object, so that
  // commands and timers are not held up by a pause. Only for code that the
  // loop calls with the lock held once; the companions may be replaced
  // meanwhile and are looked up again afterwards.
  class HandlerLockRelease {
  public:
    explicit HandlerLockRelease(std::recursive_mutex &lock) : m_lock(lock) {
      m_lock.unlock();
    }
    ~HandlerLockRelease() { m_lock.lock(); }
    HandlerLockRelease(const HandlerLockRelease &) = delete;
    HandlerLockRelease &operator=(const HandlerLockRelease &) = delete;

  private:
    std::recursive_mutex &m_lock;
  };

  // m_lScreenPt := the screen point of the board point; returns it.
  int64_t ConvertPoint();
  // The first user's press ends: a half-taken orientation point is
  // dropped, the user's side key may fire again and the pointer is
  // released where it was.
  void ReleaseFirstUser();
  // The board point truncated.
  int BoardX() const { return static_cast<int>(m_dX); }
  int BoardY() const { return static_cast<int>(m_dY); }

  // During an orientation: one sample of the pressed pen; after the last
  // point, the orientation's end (FinishOrientation) runs here.
  void OrientSample();
  // A pen press outside normal mode: during an orientation one sample, in
  // any other mode nothing. True when the press was taken here.
  bool PressOutsideNormalMode();
  void ShowOrientationTarget() override;
  // Reads and drops the reports of the pen still pressed on the last
  // target; true when it lifted (or a read failed), false on the board's
  // limit or a stop request.
  bool WaitForOrientationLift() override;
  bool ReportTouching() const override;
  // The report in m_pData still has the pen pressed.
  bool ReportPressed() const;
  // Longest wait of OrientSample for the pen to lift, in milliseconds; 0:
  // until it lifts. A board whose frame may go on sending presses for ever
  // sets one; on the limit the wait ends as a failed read ends it.
  std::atomic<int> m_iOrientLiftLimitMs{0};

  // Panel settings: reads ETPANSET of the work type's section into the
  // tray-key commands and hands them to the side-key process. Is_Default
  // reads as withoutElement without the file or the element, and as
  // withoutAttribute when the element lacks it (1: the default commands, 0:
  // FRONT and BACK looked up, other values: the commands stay). True.
  bool LoadTraySet(int withoutElement = 0, int withoutAttribute = -1);
  // Driver settings: DriverSet VALUE1_T, VALUE2_T and GESTURE_T into the
  // tool thresholds (0 without the file or the element; a missing
  // attribute keeps its value). True.
  bool LoadToolSet();

  // Tool of a touch of size s: the size to the software in size-report
  // mode, else "pend", "moue" or "earh" by the thresholds.
  void ClassifyTool(int size);
  // When the software has started: "bard", then a short wait for its
  // answer. True when sent.
  bool SendBard();

  // The pen tray's keys (the first pen, once per press).
  void TrayFrontKey();
  void TrayBackKey();

  // The two-user commands (the base's DualCommand, as far as the settings
  // serve them): the ETPD line and the split commands of the board.
  void OnDualStarting(int type) override;
  void OnDualEnded() override;
  // Whether a two-user mode is on.
  bool DualMode() const { return m_bDualFull || m_bDualSplit; }

  // The board's record (a constant of its class).
  const SinglePointSettings &m_settings;

  // Tray-key commands (from ETPANSET); under m_handlerLock.
  wxString m_strFront, m_strBack;

private:
  static std::atomic<int> s_iBardWaitMs;
};

#endif // CKESTOBOARDWORKSINGLE_H
