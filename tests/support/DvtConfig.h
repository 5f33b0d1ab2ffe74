// The configuration file of a daemon that serves the optical touch screen,
// as the tests, the benchmarks and the demo give it: the shipped defaults
// (the four default calibration corners, LIMIT_COUNT 120, LIMIT_MOVE 3,
// RC1 0.4, RC2 0.6, soft side keys off) with the caller's IPC port and tool
// choice.
#ifndef TESTS_SUPPORT_DVTCONFIG_H
#define TESTS_SUPPORT_DVTCONFIG_H

#include <string>

struct DvtToolChoice {
  int gesture = 0;  // DriverSet GESTURE_T: choose the tool by contact size
  int value1 = 100; // VALUE1_T: pen threshold
  int value2 = 200; // VALUE2_T: eraser threshold
};

// hotKeys: a measured HOTKEY element ("<HOTKEY key0=... />"); given, it turns
// the soft side keys on.
inline std::string DvtConfigText(int ipcPort,
                                 const DvtToolChoice &tool = DvtToolChoice(),
                                 const std::string &hotKeys = std::string()) {
  return "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
         "    <port Karnum=\"" +
         std::to_string(ipcPort) +
         "\" />\n"
         "    <sort kar=\"0\" />\n    <CurrentRun TYPE=\"\" />\n  </Global>\n"
         "  <KestoBoardWorkDVT>\n"
         "    <coordinate dotNum=\"4\" dot0=\"(1000.000000,500.000000)\" "
         "dot1=\"(1000.000000,32000.000000)\" "
         "dot2=\"(32000.000000,500.000000)\" "
         "dot3=\"(32000.000000,32000.000000)\" />\n"
         "    <Constants LIMIT_COUNT=\"120\" LIMIT_MOVE=\"3\" RC1=\"0.4\" "
         "RC2=\"0.6\" ORIENT_RECV_DATA_SIZE=\"10\" SIDEKEY_POINT_SIZE=\"0\" "
         "/>\n"
         "    <Flag Enable_Soft_Sidekey=\"" +
         std::string(hotKeys.empty() ? "0" : "1") +
         "\" Is_Had_Hand=\"0\" />\n" + hotKeys + "    <DriverSet VALUE1_T=\"" +
         std::to_string(tool.value1) + "\" VALUE2_T=\"" +
         std::to_string(tool.value2) + "\" GESTURE_T=\"" +
         std::to_string(tool.gesture) +
         "\" />\n"
         "  </KestoBoardWorkDVT>\n</BoardDriver>\n";
}

// config (a DvtConfigText) with Global/Monitor naming monitor.
inline std::string WithMonitor(std::string config, const std::string &monitor) {
  const std::string anchor = "    <CurrentRun TYPE=\"\" />\n";
  const std::size_t at = config.find(anchor);
  if (at != std::string::npos)
    config.insert(at + anchor.size(),
                  "    <Monitor name=\"" + monitor + "\" />\n");
  return config;
}

#endif // TESTS_SUPPORT_DVTCONFIG_H
