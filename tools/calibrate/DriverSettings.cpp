/*
 * Finds the driver's working directory, changes into it and reads the IPC port, the running
 * board's section and its stored point count through SettingsFile. ReadDriverSettings returns
 * early when the directory or the file cannot be used, so callers check readable before using the
 * port or the work type.
 */
#include "DriverSettings.h"

#include "Options.h"

#include "app/Settings.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// The optical board's work type, used when no board has run yet.
constexpr const char kDefaultWorkType[] = "KestoBoardWorkDVT";

} // namespace

std::string DriverWorkDir() {
  const char *home = std::getenv("BOARD_DRIVER_HOME");
  // An empty BOARD_DRIVER_HOME counts as unset.
  return home && *home ? home : BOARD_WORKDIR;
}

DriverSettings ReadDriverSettings() {
  DriverSettings settings;
  settings.workDir = DriverWorkDir();
  if (chdir(settings.workDir.c_str()) != 0)
    return settings;

  SettingsFile file;
  settings.readable = file.IsOpen();
  if (!settings.readable)
    return settings;
  settings.ipcPort = file.Read(Settings::kGlobal, Settings::kIpcPort);
  if (!Settings::kIpcPort.Accepts(settings.ipcPort))
    settings.ipcPort = 0;
  // The buffer starts empty, so a failed read and an empty value both fall back to the default
  // work type.
  char type[64] = "";
  if (file.Read(Settings::kGlobal, Settings::kCurrentRun, type, sizeof type) &&
      type[0] != '\0')
    settings.workType = type;
  else
    settings.workType = kDefaultWorkType;
  settings.storedPoints = file.ReadCalibrationCount(
      settings.workType, Settings::kCalibrationElement);
  return settings;
}

int DefaultPointCount(const DriverSettings &settings) {
  // For example, a stored count of 12 is kept, while 16 or 0 gives 9.
  return IsGridCount(settings.storedPoints) ? settings.storedPoints : 9;
}
