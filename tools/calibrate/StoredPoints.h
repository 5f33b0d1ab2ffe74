// The points a calibration writes into Config/config.xml, read back to see
// whether the driver saved a calibration: it reports the last point just
// before it saves, and may fail to save (a file its user cannot write, a
// missing element) without telling its IPC client.
#ifndef CALIBRATE_STOREDPOINTS_H
#define CALIBRATE_STOREDPOINTS_H

#include <string>
#include <vector>

class StoredPoints {
public:
  // The screen calibration (dotNum and its points) of section, or with
  // sideKeys the 36 side-key positions; from Config/config.xml of the
  // working directory.
  static StoredPoints Read(const std::string &section, bool sideKeys);

  // Whether other holds different points (or one of the two could not be
  // read). A calibration that measured exactly the stored values again
  // compares equal; with a real pen's averaged reports that does not occur.
  bool operator!=(const StoredPoints &other) const {
    return !m_bRead || !other.m_bRead || m_values != other.m_values;
  }

private:
  bool m_bRead = false;
  std::vector<double> m_values; // the count first, then x and y of each
};

#endif // CALIBRATE_STOREDPOINTS_H
