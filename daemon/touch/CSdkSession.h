// The optical touch screen as the daemon holds it open through libLumo: the
// device handle and the callback manager whose threads deliver its touches.
//
// A receiver opens the touch screen and hands both handles over here, where
// they stay while the board is attached. Release() gives them back to the
// library (callbacks unregistered, manager deleted, device closed) and clears
// SdkTouchState: on detach, before a receiver opens the touch screen again,
// and at exit. Every plug then costs the same and nothing piles up on
// devices that are gone.
//
// Openings in progress: each receiver takes a ticket when it is made. A
// detach (Release) or a stop (CancelOpenings) ends every opening that holds
// an older ticket: a receiver still looking for the touch screen is woken
// from its wait between two enumerations and gives up, one that has not yet
// opened it opens nothing. A touch screen found for a board that is already
// gone, or while the daemon exits, is never opened.
//
// Threads: the receiver thread, the hotplug thread and the main thread; all
// under the session's mutex. A receiver holds it while it opens the touch
// screen and hands it over, so that a release never races with that; it does
// not hold it while it waits for the touch screen's node to appear.
#ifndef CSDKSESSION_H
#define CSDKSESSION_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class CSdkSession {
public:
  static CSdkSession &Get();

  // Held by a receiver from its first SDK call on the found touch screen to
  // Adopt.
  std::mutex &Mutex() { return m_mutex; }

  // Takes over an opened device and its manager (either may be null).
  // Caller holds Mutex(); anything held before is released first.
  void AdoptLocked(void *device, void *manager);
  // Releases what is held; caller holds Mutex(). Openings go on.
  void ReleaseLocked();
  // The board is gone: takes the mutex, ends the openings in progress and
  // releases what is held.
  void Release();

  bool IsOpen();

  // The ticket of an opening that starts now. Any thread, without the mutex
  // (the hotplug thread takes one while a receiver may hold the mutex).
  unsigned long OpeningTicket() const;
  // Ends the openings in progress (their tickets are older than any taken
  // from now on) and wakes those waiting in WaitBeforeRetry. Takes the mutex.
  void CancelOpenings();
  // Whether the opening holding ticket has been ended. Caller holds Mutex().
  bool IsCancelledLocked(unsigned long ticket) const;
  // Waits up to delay before the next look for the touch screen, without
  // holding the mutex. False, at once, when the opening holding ticket is
  // ended (before or during the wait). Takes the mutex.
  bool WaitBeforeRetry(unsigned long ticket, std::chrono::milliseconds delay);

private:
  CSdkSession() = default;
  // Ends the openings in progress; caller holds m_mutex.
  void CancelOpeningsLocked();

  std::mutex m_mutex;
  void *m_pDevice = nullptr;  // libLumo device handle; under m_mutex
  void *m_pManager = nullptr; // libLumo callback manager; under m_mutex
  // The ticket of openings that start now; raised under m_mutex (so that a
  // waiter on m_openingsEnded cannot miss it), read by OpeningTicket without
  // it.
  std::atomic<unsigned long> m_ulTicket{0};
  std::condition_variable m_openingsEnded; // with m_mutex
};

#endif // CSDKSESSION_H
