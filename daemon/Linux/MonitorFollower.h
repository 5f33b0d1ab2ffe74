// A pointer backend's view of the monitor the board maps onto (config.xml
// Global/Monitor name): the size the conversion works in, and the mapping of
// its points onto the monitor as MonitorWatch sees it now. Inactive (no
// monitor named) it changes nothing: the board maps onto the whole screen.
//
// Threads: the owner's lock guards it.
#ifndef MONITORFOLLOWER_H
#define MONITORFOLLOWER_H

#include "Linux/ScreenArea.h"

#include <cstdint>
#include <string>

class MonitorFollower {
public:
  // Follows the monitor called name (empty: none). note as FindScreenArea's.
  // False when it stays inactive: no name, or no X display to ask.
  bool Start(const std::string &name, std::string &note);
  bool Active() const { return m_bActive; }

  // The monitor's size when Start ran: the conversion's space.
  int Width() const { return m_map.Width(); }
  int Height() const { return m_map.Height(); }

  // A point of the conversion's space -> desktop pixels on the monitor.
  void Map(int &x, int &y);

private:
  void Refresh();

  bool m_bActive = false;
  uint64_t m_generation = 0;
  ScreenMapping m_map;
};

// The monitor config.xml names (Global/Monitor name); empty when none.
std::string ConfiguredMonitor();

#endif // MONITORFOLLOWER_H
