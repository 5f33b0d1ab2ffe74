// What tavio-calibrate needs from the driver's configuration: the IPC port
// and the size of the stored calibration. Read with the driver's own
// settings code from Config/config.xml in the driver's working directory.
#ifndef CALIBRATE_DRIVERSETTINGS_H
#define CALIBRATE_DRIVERSETTINGS_H

#include <string>

struct DriverSettings {
  std::string workDir;   // the driver's working directory
  bool readable = false; // Config/config.xml could be read
  int ipcPort = 0;       // Global/port/Karnum; 0 when missing
  std::string workType;  // section of the running board's calibration
  int storedPoints = 0;  // its dotNum; 0 when none is stored
};

// $BOARD_DRIVER_HOME when set and not empty, else the installed working
// directory.
std::string DriverWorkDir();

// Changes into the driver's working directory (as the driver does, so that
// the relative configuration path is the same) and reads the settings.
DriverSettings ReadDriverSettings();

// The points a calibration measures when none are asked for: as many as the
// stored calibration has when that is a grid the driver lays out, else 9.
int DefaultPointCount(const DriverSettings &settings);

#endif // CALIBRATE_DRIVERSETTINGS_H
