// Saves config.xml over and over, as the daemon does when it stores a
// calibration or a mark, for the kill campaign (ConfigKillCampaignTest):
// loads the file through CConfigXML, then in a loop writes a counter into
// three places (the first element, the calibration points and the last
// element) and a padding attribute whose length changes with it, and saves.
// A whole document has the same counter in all three places.
//
//   config_save_loop <path/config.xml> [once]
//
// Prints "ready <counter>" once the file is loaded; runs until killed, or,
// with "once", saves once and exits 0 (4 when that save fails).
// Exits 2 when the file cannot be loaded, 3 when a value cannot be set.
#include "CConfigXML.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "once"))
    return 1;
  const bool once = argc == 3;
  CConfigXML config;
  if (!config.Open(argv[1]))
    return 2;
  int n = 0;
  config.GetInt("Global", "port", "Karnum", n, 0);
  std::printf("ready %d\n", n);
  std::fflush(stdout);
  for (;;) {
    ++n;
    const double dots[4][2] = {{double(n), 500.0},
                               {double(n), 32000.0},
                               {32000.0, double(n)},
                               {32000.0, 32000.0}};
    const std::string pad(size_t(n % 200), 'x');
    if (!config.SetInt("Global", "port", "Karnum", n) ||
        !config.SetPoints("KestoBoardWorkDVT", "coordinate", "dot", 4, dots) ||
        !config.SetString("KestoBoardWorkDVT", "HOTKEY", "pad", pad.c_str()) ||
        !config.SetInt("KestoBoardWorkDVT", "DriverSet", "VALUE1_T", n))
      return 3;
    const bool saved = config.Save();
    if (once)
      return saved ? 0 : 4;
  }
}
