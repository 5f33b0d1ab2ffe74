/*
 * Reads one calibration back from the settings file as a flat list, so that a read before and a
 * read after a calibration can be compared with operator!=. A file that cannot be opened leaves
 * m_bRead false, which makes any comparison report a difference.
 */
#include "StoredPoints.h"

#include "app/Settings.h"

StoredPoints StoredPoints::Read(const std::string &section, bool sideKeys) {
  StoredPoints stored;
  SettingsFile file;
  if (!file.IsOpen())
    return stored;
  // The buffer fits whichever is larger: the hotkey positions or the 25 points of the largest
  // grid.
  constexpr int kMax =
      Settings::kHotkeys.count > 25 ? Settings::kHotkeys.count : 25;
  double points[kMax][2] = {};
  int count = 0;
  if (sideKeys) {
    count = Settings::kHotkeys.count;
    file.ReadPoints(section, Settings::kHotkeys, points);
  } else {
    // The count read from the file is clamped through kCalibrationCount before it bounds the loop
    // over points.
    count = Settings::kCalibrationCount.Clamp(
        file.ReadCalibrationCount(section, Settings::kCalibrationElement));
    file.ReadCalibrationPoints(section, Settings::kCalibrationElement, count,
                               points);
  }
  stored.m_bRead = true;
  // The count goes first, so calibrations with different counts compare unequal even when their
  // common points match.
  stored.m_values.push_back(count);
  for (int i = 0; i < count; ++i) {
    stored.m_values.push_back(points[i][0]);
    stored.m_values.push_back(points[i][1]);
  }
  return stored;
}
