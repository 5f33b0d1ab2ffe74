// The daemon's client of libLumo: opens the optical touch screen, registers
// the raw-touch callback and sets the touch screen's data mode, then ends.
// From then on libLumo's dispatcher thread calls rawTouchReceived for every
// reported contact, which publishes the two contacts in g_SdkTouchState for
// the DVT work thread.
//
// A detached thread, started by the application when the board attaches.
// The opened device and callback manager are handed to CSdkSession, which
// keeps them while the board is attached. While the touch screen's node has
// not appeared yet the receiver looks again for a short while; a detach of
// the board or a stop (StopAll, at exit) ends that at once. When a step fails
// (no touch screen, the node does not open, no callback manager or
// registration) the receiver prints why ("no device found", "open device
// defeat", ...), gives back whatever it had opened and ends. A data mode that
// cannot be set is only reported ("set data mode defeat"): the touch screen
// stays open, since a controller already in that mode still streams touches.
#ifndef CRECEIVEMESSAGE_H
#define CRECEIVEMESSAGE_H

#include <wx/string.h>
#include <wx/thread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class CReceiveMessage : public wxThread {
public:
  // The touch screen's data mode that streams raw touches (driver working
  // mode 0xF2 of the main controller).
  static constexpr unsigned char kDataMode = 2;
  // Enumerations made before "no device found" (a retry every
  // kEnumerateRetryMs): the touch screen's node may appear up to about 2 s
  // after the board's USB interface. A detach or a stop ends them early.
  static constexpr int kEnumerateAttempts = 20;
  static constexpr int kEnumerateRetryMs = 100;

  CReceiveMessage();
  ~CReceiveMessage() override;

  // libLumo's raw-touch callback: record is a _TouchPoint. Dispatcher thread.
  static void rawTouchReceived(void *user, const void *record);

  // Tells every receiver made so far to end: one still looking for the touch
  // screen stops looking, one that has not opened it yet opens nothing. A
  // receiver made afterwards runs as usual. Any thread.
  static void StopAll();
  // Waits until no receiver thread runs any more (each ends on its own after
  // setting the data mode, or sooner after StopAll). Main thread, at exit.
  static void WaitUntilAllEnded();
  // Receivers whose thread runs. Any thread.
  static int RunningCount();

protected:
  ExitCode Entry() override;
  void OnExit() override;

private:
  // Enumerates until a touch screen is found, the attempts are used up or
  // the opening is ended; the sysfs paths found.
  std::vector<std::string> FindTouchScreens();

  void *m_pDevice;  // libLumo device handle, until handed to CSdkSession
  void *m_pManager; // libLumo callback manager, likewise
  wxString m_strUnused;
  // CSdkSession's ticket of this receiver's opening, taken when it is made
  // (on the thread that starts it); a detach or stop after that ends it.
  const unsigned long m_ulTicket;

  static std::mutex s_runningMutex;
  static std::condition_variable s_allEnded;
  static int s_iRunning; // under s_runningMutex
};

#endif // CRECEIVEMESSAGE_H
