// Follows the monitor the board maps onto while the daemon runs: a
// connection of its own to the X server, whose thread sleeps in poll until
// the server reports a change of the screen's layout (RandR screen, output
// and CRTC changes, and the root window's configure events, which monitor
// definitions send), then looks the monitor up again. A monitor that appears,
// disappears, moves or changes resolution is followed without a restart and
// without polling.
//
// One per process, started by the first pointer control that maps onto a
// named monitor; the monitor named last is the one followed.
//
// Threads: any.
#ifndef MONITORWATCH_H
#define MONITORWATCH_H

#include "Linux/ScreenArea.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class MonitorWatch {
public:
  static MonitorWatch &Instance();

  MonitorWatch();
  ~MonitorWatch();
  MonitorWatch(const MonitorWatch &) = delete;
  MonitorWatch &operator=(const MonitorWatch &) = delete;

  // Follows the monitor called name from now on and returns its area now
  // (note as FindScreenArea's). Starts the watch on first use; without an X
  // display the area is 0 x 0.
  ScreenArea Follow(const std::string &name, std::string &note);
  // The followed area as last seen.
  ScreenArea Current() const;
  // Changes whenever Current() does; cheap enough for every pointer motion.
  uint64_t Generation() const {
    return m_generation.load(std::memory_order_acquire);
  }

private:
  void Run();
  // Looks the monitor up again; prints one line when the area changed.
  void Refresh();

  mutable std::mutex m_lock;
  std::string m_name;           // under m_lock
  ScreenArea m_area;            // under m_lock
  Display *m_display = nullptr; // under m_lock
  bool m_bLost = false;         // the server dropped the connection; m_lock
  int m_stop = -1;              // eventfd that ends the thread
  int m_eventBase = 0;
  std::atomic<uint64_t> m_generation{0};
  std::thread m_thread;
};

#endif // MONITORWATCH_H
