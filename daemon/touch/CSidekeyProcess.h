// Side keys: command buttons along the board's frame (two strips of 18 soft
// keys pressed with the pen or a finger) and the hardware keys of some
// boards ("front" and "back" of a pen tray, key codes of a board).
//
// FindKey tells which soft key a touch hits; a press becomes a command text
// for the whiteboard software (UDP). A press waits for the application's
// 500 ms side-key timer: a second press of the same key before it expires is
// a double press ("bpen" twice -> "bped"), a press of another key lets the
// waiting one act at once. "orient", "board" and a double "back" start
// programs through the application; a single "back" outside the software's
// board frame right-clicks at the pointer.
//
// Threads: HandleKey, PressKey, Load and FindKey run on the work thread;
// HandleBoardKey (the timer) and LoadSoftKeyFlag (a command) on the main
// thread. m_lock guards the keys, the pending press and the commands. A
// decision is taken under the lock and its sends, posted events and clicks
// run after the lock is released, so the lock is never held across the
// network, the X server or the application.
//
// The pending press carries its own time stamp: the timer is only asked to
// fire (PostAppEvent), never queried or stopped from here. A timer expiry
// with nothing pending, or earlier than 500 ms after the press that is
// pending, is ignored; a press that finds the waiting press already due
// lets it act as a single press first.
#ifndef CSIDEKEYPROCESS_H
#define CSIDEKEYPROCESS_H

#include "app/Settings.h"

#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

class CMouseCtrlBase;

class CSidekeyProcess {
public:
  static constexpr int kKeyCount = Settings::kHotkeys.count;
  static constexpr int kKeysPerStrip = 18;
  static constexpr int kTimerMs = 500;
  // Longest text sent: "#KB@Stu" and four letters, plus the terminator.
  static constexpr int kSendBufferSize = 15;
  // Board x coordinates above this are 16-bit values just left of zero.
  static constexpr int kWrapX = 60000;
  static constexpr int kWrapSpan = 65535;

  using Clock = std::chrono::steady_clock;

  // disabled: soft keys stay off whatever config.xml says.
  CSidekeyProcess(bool disabled, const wxString &workType);
  virtual ~CSidekeyProcess();
  CSidekeyProcess(const CSidekeyProcess &) = delete;
  CSidekeyProcess &operator=(const CSidekeyProcess &) = delete;

  // Reads the 36 key positions (HOTKEY key0..key35; missing ones stay),
  // computes the key pitch and the hit tolerances, and reads the soft-key
  // flag. Work thread (attach, after a side-key orientation).
  void Load();
  // Rereads Flag "Enable_Soft_Sidekey". Command thread.
  void LoadSoftKeyFlag();
  // The soft key (0..35) at board point (x, y), or -1 (none, or soft keys
  // off).
  int FindKey(int x, int y);
  // A press of soft key index by user 1 (first) or 2 (second).
  void PressKey(int index, int user);
  // A press of the named key: a key code ("bpen", "save", ...), "front" or
  // "back".
  void HandleKey(const wxString &name);
  // The side-key timer expired: the pending press acts as a single press.
  // Main thread.
  void HandleBoardKey();
  // Sends the first four letters of name; for the second user's pen, mouse
  // and eraser codes (not raw) with the prefix "#KB@Stu".
  void SendKey(const wxString &name, bool raw);

  // Commands of the hardware front and back keys ("elfc", "elbc" by
  // default).
  void SetFrontCmd(const wxString &command);
  void SetBackCmd(const wxString &command);
  // Pointer control and the work thread's current screen point (packed),
  // for the right click of the "back" key; either may be null.
  void SetPointer(CMouseCtrlBase *mouse,
                  const std::atomic<int64_t> *screenPoint);

  // State, for the owner and for tests.
  bool IsEnabled() const { return m_bEnabled; }
  int GetPointSize();
  void GetTolerances(int &halfW, int &halfH);
  bool GetKey(int index, double &x, double &y);
  wxString GetLastKey();
  // Whether a press waits for the timer.
  bool IsPending();
  int GetUser() const { return m_iUser; }
  wxString GetFrontCmd();
  wxString GetBackCmd();
  // The name of soft key index (index mod 18 in the code table).
  static wxString CodeOf(int index);

protected:
  // The monotonic clock of the pending press; tests may shift it.
  virtual Clock::time_point Now() const { return Clock::now(); }

private:
  // What a decision asks for, carried out after m_lock is released.
  struct Action {
    enum Kind { SEND, POST, RIGHT_CLICK } kind;
    wxString text; // SEND
    bool raw;      // SEND
    int user;      // SEND: the user at the time of the decision
    int value;     // POST: event kind; RIGHT_CLICK: unused
  };
  using Actions = std::vector<Action>;

  // Under m_lock.
  void ComputeKeySize();
  // The waiting press acts as a single press (P keeps its name).
  void ActOnPending(Actions &actions);
  // A press while nothing waits: the default tray commands go out at once,
  // then the press waits for the timer.
  void StartPress(const wxString &name, Actions &actions);
  // Whether the waiting press (if any) is still within its 500 ms.
  bool TimerRunning() const;
  void Send(Actions &actions, const wxString &text, bool raw);
  static void Post(Actions &actions, int kind);

  // No lock.
  void Carry(const Actions &actions);
  void Transmit(const wxString &name, bool raw, int user);
  static bool IsToolCode(const wxString &name);
  int ReadSoftKeyFlag() const;

  std::mutex m_lock;
  const wxString m_strWorkType; // config.xml section; constant
  double m_Key[kKeyCount][2];   // m_lock
  const bool m_bDisabled;       // constant
  std::atomic<bool> m_bEnabled; // written by Load and LoadSoftKeyFlag
  int m_iPointSize;             // m_lock
  wxString m_strLastKey;        // m_lock
  std::atomic<int> m_iUser;     // written by PressKey; read by the sends
  wxString m_strFrontCmd;       // m_lock
  wxString m_strBackCmd;        // m_lock
  int m_iHalfW, m_iHalfH;       // m_lock
  bool m_bPending;              // m_lock: a press waits for the timer
  Clock::time_point m_since;    // m_lock: when the waiting press came
  CMouseCtrlBase *m_pMouse;     // m_lock
  const std::atomic<int64_t> *m_pScreenPoint; // m_lock
};

#endif // CSIDEKEYPROCESS_H
