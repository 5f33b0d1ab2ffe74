// The daemon's settings facade: bursts of writes from different threads of
// the daemon (the application's board mark, a work thread's running type, an
// orientation's calibration) that overlap in time all reach the file.
#include "app/Settings.h"
#include "support/TempDir.h"

#include "CConfigXML.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kConfig[] = R"XML(<?xml version="1.0" ?>
<BoardDriver>
  <Global>
    <sort kar="1" />
    <CurrentRun TYPE="KestoBoardWorkDVT" />
  </Global>
  <KestoBoardWorkDVT>
    <coordinate dotNum="0" />
  </KestoBoardWorkDVT>
</BoardDriver>
)XML";

TEST(SettingsFileTest, OverlappingBurstsKeepEachOthersWrites) {
  TempDir dir;
  const std::string path = dir.write("Config/config.xml", kConfig);
  {
    // Opened in this order, saved in the other: each save keeps the others.
    SettingsFile calibration(path.c_str());
    SettingsFile running(path.c_str());
    SettingsFile mark(path.c_str());
    ASSERT_TRUE(mark.IsOpen());
    const double points[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    ASSERT_TRUE(calibration.WriteCalibration(
        "KestoBoardWorkDVT", Settings::kCalibrationElement, 4, points));
    ASSERT_TRUE(running.Write(Settings::kGlobal, Settings::kCurrentRun, ""));
    ASSERT_TRUE(mark.Write(Settings::kGlobal, Settings::kBoardAttached, 0));
    // A burst reads its own writes before it saves.
    EXPECT_EQ(mark.Read(Settings::kGlobal, Settings::kBoardAttached), 0);
    EXPECT_TRUE(mark.Save());
    EXPECT_TRUE(running.Save());
    EXPECT_TRUE(calibration.Save());
  }
  const SettingsFile file(path.c_str());
  EXPECT_EQ(file.Read(Settings::kGlobal, Settings::kBoardAttached), 0);
  char type[64] = "unchanged";
  EXPECT_TRUE(
      file.Read(Settings::kGlobal, Settings::kCurrentRun, type, sizeof type));
  EXPECT_STREQ(type, "");
  EXPECT_EQ(file.ReadCalibrationCount("KestoBoardWorkDVT",
                                      Settings::kCalibrationElement),
            4);
  double read[4][2] = {};
  EXPECT_TRUE(file.ReadCalibrationPoints(
      "KestoBoardWorkDVT", Settings::kCalibrationElement, 4, read));
  EXPECT_EQ(read[3][0], 7);
  EXPECT_EQ(read[3][1], 8);
}

} // namespace
