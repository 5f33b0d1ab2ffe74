#include "app/Settings.h"

#include "CLocaleNumbers.h"
#include "app/CConsoleLog.h"

#include <atomic>
#include <cmath>

namespace Settings {

void ReportUnreadable() {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true))
    CConsoleLog::Line("**KestoLog**Cannot read Config/config.xml (missing or "
                      "not valid XML): built-in defaults apply");
}

} // namespace Settings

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
  return Write(section, key, count) &&
         WritePoints(section, element.c_str(), Settings::kCalibrationPrefix,
                     count, in);
}

bool SettingsFile::Write(const std::string &section,
                         const Settings::IntKey &key, int value) {
  return m_bOpen &&
         m_config.SetInt(section.c_str(), key.element, key.attribute, value);
}

bool SettingsFile::Write(const std::string &section,
                         const Settings::TextKey &key, const char *value) {
  return m_bOpen &&
         m_config.SetString(section.c_str(), key.element, key.attribute, value);
}

bool SettingsFile::WritePoints(const std::string &section, const char *element,
                               const char *prefix, int count,
                               const double in[][2]) {
  return m_bOpen &&
         m_config.SetPoints(section.c_str(), element, prefix, count, in);
}

bool SettingsFile::WritePoints(const std::string &section,
                               const Settings::PointsKey &key,
                               const double in[][2]) {
  return WritePoints(section, key.element, key.prefix, key.count, in);
}

bool SettingsFile::Save() {
  return m_bOpen && m_config.Save();
}
