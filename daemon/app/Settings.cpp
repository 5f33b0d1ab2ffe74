/*
 * Reads and writes daemon settings through one loaded CConfigXML document. The constructor loads
 * the file and records whether that worked, and every read falls back to its key's default when it
 * did not. Writes change the loaded document at once and are also kept as closures in m_writes.
 * Save replays exactly those closures inside m_config.Update, so they land on the file as it is at
 * saving time. ReportUnreadable is a process-wide notice that logs once.
 */
#include "app/Settings.h"

#include "CLocaleNumbers.h"
#include "app/CConsoleLog.h"

#include <atomic>
#include <cmath>

namespace Settings {

void ReportUnreadable() {
  // exchange returns the previous value, so however many threads call this, only the first sees
  // false and logs.
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true))
    CConsoleLog::Line("**KestoLog**Cannot read Config/config.xml (missing or "
                      "not valid XML): built-in defaults apply");
}

} // namespace Settings

// m_config is declared before m_bOpen, so it is constructed first and Open may be called in this
// initializer; reordering those two members would break that.
SettingsFile::SettingsFile(const char *path) : m_bOpen(m_config.Open(path)) {}

SettingsFile::~SettingsFile() {
  m_config.Close();
}

int SettingsFile::Read(const std::string &section,
                       const Settings::IntKey &key) const {
  return Read(section, key, key.def);
}

int SettingsFile::Read(const std::string &section, const Settings::IntKey &key,
                       int def) const {
  // value starts at def, so a file that failed to load yields def without touching m_config.
  int value = def;
  if (m_bOpen)
    m_config.GetInt(section.c_str(), key.element, key.attribute, value, def);
  return value;
}

bool SettingsFile::Has(const std::string &section, const char *element) const {
  return m_bOpen && m_config.FindKey(section.c_str(), element) != nullptr;
}

bool SettingsFile::Read(const std::string &section,
                        const Settings::TextKey &key, char *out,
                        std::size_t outSize) const {
  return m_bOpen && m_config.GetString(section.c_str(), key.element,
                                       key.attribute, out, outSize);
}

float SettingsFile::Read(const std::string &section,
                         const Settings::RealKey &key) const {
  char text[64];
  double value = 0;
  // Both finiteness checks are needed: text "1e300" is a finite double but becomes infinity as a
  // float, so it also gives key.def. Text that does not fit the 64-byte buffer fails GetString and
  // gives the default too.
  if (!m_bOpen ||
      !m_config.GetString(section.c_str(), key.element, key.attribute, text,
                          sizeof text) ||
      !CLocaleNumbers::ScanDouble(text, value) || !std::isfinite(value) ||
      !std::isfinite(static_cast<float>(value)))
    return key.def;
  return static_cast<float>(value);
}

bool SettingsFile::ReadPoints(const std::string &section, const char *element,
                              const char *prefix, int count,
                              double out[][2]) const {
  return m_bOpen &&
         m_config.GetPoints(section.c_str(), element, prefix, count, out);
}

bool SettingsFile::ReadPoints(const std::string &section,
                              const Settings::PointsKey &key,
                              double out[][2]) const {
  return ReadPoints(section, key.element, key.prefix, key.count, out);
}

int SettingsFile::ReadCalibrationCount(const std::string &section,
                                       const std::string &element) const {
  // Copying kCalibrationCount keeps its default and bounds and replaces only the element.
  // key.element points into the caller's string, which lives for the whole call.
  Settings::IntKey key = Settings::kCalibrationCount;
  key.element = element.c_str();
  return Read(section, key);
}

bool SettingsFile::ReadCalibrationPoints(const std::string &section,
                                         const std::string &element, int count,
                                         double out[][2]) const {
  return ReadPoints(section, element.c_str(), Settings::kCalibrationPrefix,
                    count, out);
}

bool SettingsFile::WriteCalibration(const std::string &section,
                                    const std::string &element, int count,
                                    const double in[][2]) {
  Settings::IntKey key = Settings::kCalibrationCount;
  key.element = element.c_str();
  // The points are written only when the count write succeeds.
  return Write(section, key, count) &&
         WritePoints(section, element.c_str(), Settings::kCalibrationPrefix,
                     count, in);
}

bool SettingsFile::Change(const std::function<bool(CConfigXML &)> &write) {
  // A write that fails on the loaded document is not recorded, so Save never replays it.
  if (!m_bOpen || !write(m_config))
    return false;
  m_writes.push_back(write);
  return true;
}

bool SettingsFile::Write(const std::string &section,
                         const Settings::IntKey &key, int value) {
  // The key's texts and the section are copied into the closure by value, because Save calls it
  // again after this call's arguments are gone.
  const std::string element = key.element, attribute = key.attribute;
  return Change([=](CConfigXML &c) {
    return c.SetInt(section.c_str(), element.c_str(), attribute.c_str(), value);
  });
}

bool SettingsFile::Write(const std::string &section,
                         const Settings::TextKey &key, const char *value) {
  const std::string element = key.element, attribute = key.attribute;
  // A null value is stored as empty text.
  const std::string text = value ? value : "";
  return Change([=](CConfigXML &c) {
    return c.SetString(section.c_str(), element.c_str(), attribute.c_str(),
                       text.c_str());
  });
}

bool SettingsFile::WritePoints(const std::string &section, const char *element,
                               const char *prefix, int count,
                               const double in[][2]) {
  // A negative count, or a null array with count > 0, is rejected before anything is changed or
  // recorded.
  if (count < 0 || (count > 0 && !in))
    return false;
  const std::string elementName = element ? element : "";
  const std::string prefixName = prefix ? prefix : "";
  // The caller's array is copied so the closure owns its points: count 3 gives a vector of 6
  // doubles, x0,y0,x1,y1,x2,y2, and count 0 with a null array gives an empty vector.
  const std::vector<double> points(in ? &in[0][0] : nullptr,
                                   in ? &in[0][0] + 2 * count : nullptr);
  return Change([=](CConfigXML &c) {
    return c.SetPoints(section.c_str(), elementName.c_str(), prefixName.c_str(),
                       count,
                       reinterpret_cast<const double(*)[2]>(points.data()));
  });
}

bool SettingsFile::WritePoints(const std::string &section,
                               const Settings::PointsKey &key,
                               const double in[][2]) {
  return WritePoints(section, key.element, key.prefix, key.count, in);
}

bool SettingsFile::Save() {
  if (!m_bOpen)
    return false;
  // Every write of the burst again, on the file as it is now; a write that
  // no longer finds its element (another writer removed it) is dropped.
  return m_config.Update([this](CConfigXML &c) {
    for (const auto &write : m_writes)
      write(c);
    // The results of the individual writes are ignored here; Save returns whatever Update returns.
    return true;
  });
}
