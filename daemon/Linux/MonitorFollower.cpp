/*
 * Maps points onto a followed monitor's area. Start asks MonitorWatch to follow the named monitor,
 * and Map re-reads the area whenever the watch's generation has changed before mapping.
 * ConfiguredMonitor reads the monitor name from the global settings.
 */
#include "Linux/MonitorFollower.h"

#include "Linux/MonitorWatch.h"
#include "app/Settings.h"

bool MonitorFollower::Start(const std::string &name, std::string &note) {
  note.clear();
  m_bActive = false;
  // While inactive, Map leaves x and y unchanged.
  if (name.empty())
    return false;
  MonitorWatch &watch = MonitorWatch::Instance();
  const ScreenArea area = watch.Follow(name, note);
  if (area.width <= 0 || area.height <= 0)
    return false;
  m_generation = watch.Generation();
  m_map.Start(area);
  m_bActive = true;
  return true;
}

void MonitorFollower::Map(int &x, int &y) {
  if (!m_bActive)
    return;
  Refresh();
  m_map.Map(x, y);
}

void MonitorFollower::Refresh() {
  MonitorWatch &watch = MonitorWatch::Instance();
  const uint64_t now = watch.Generation();
  if (now == m_generation)
    return;
  m_generation = now;
  const ScreenArea area = watch.Current();
  // An area with no size is ignored and the old mapping stays, though its generation is still
  // recorded.
  if (area.width > 0 && area.height > 0)
    m_map.Follow(area);
}

std::string ConfiguredMonitor() {
  SettingsFile file;
  char name[256] = "";
  // Returns an empty name when the setting cannot be read.
  if (!file.Read(Settings::kGlobal, Settings::kMonitor, name, sizeof name))
    return std::string();
  return name;
}
