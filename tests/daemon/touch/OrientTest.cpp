// The orientation process inside the real application: touches are fed from
// a thread of their own (as the work thread does), the whiteboard software
// is a real IPC client in another process that receives the "fin" advises,
// and the result is read back from config.xml.
#include "CConfigXML.h"
#include "DaemonTestApp.h"
#include "IpcPeer.h"
#include "WxTestApp.h"
#include "support/StdoutCapture.h"
#include "touch/COrientProcess.h"
#include "touch/CSidekeyProcess.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

using ::testing::HasSubstr;

namespace {

using Sample = std::pair<int, int>;
using Samples = std::vector<Sample>;

const char kDVT[] = "KestoBoardWorkDVT";
// "fin" and a zero byte on advise item 4 in the private format (20).
const char kFinAdvise[] = "4 20 4 66696e00";

// A point far from every target: what a pen sends while it settles.
const Sample kSettling{60000, 60000};

// A configuration with a DVT and an IR section; constants is the text of
// the Constants element's attributes.
std::string OrientConfig(int ipcPort, const std::string &constants) {
  std::string work;
  for (const char *section : {"KestoBoardWorkDVT", "KestoBoardWorkIR"})
    work += std::string("  <") + section +
            ">\n"
            "    <coordinate dotNum=\"6\" dot0=\"(1.000000,1.000000)\" "
            "dot1=\"(2.000000,2.000000)\" dot2=\"(3.000000,3.000000)\" "
            "dot3=\"(4.000000,4.000000)\" dot4=\"(5.000000,5.000000)\" "
            "dot5=\"(6.000000,6.000000)\" note=\"keep\" />\n"
            "    <Constants LIMIT_COUNT=\"120\" " +
            constants +
            " />\n"
            "    <Flag Enable_Soft_Sidekey=\"1\" />\n"
            "    <HOTKEY key0=\"(7.000000,7.000000)\" />\n"
            "  </" +
            section + ">\n";
  return "<?xml version=\"1.0\" ?>\n<BoardDriver>\n  <Global>\n"
         "    <port Karnum=\"" +
         std::to_string(ipcPort) +
         "\" />\n    <sort kar=\"1\" />\n  </Global>\n" + work +
         "</BoardDriver>\n";
}

// One touch of a target: the settling samples, N samples around (x, y)
// with one stray sample on either side (the trimmed mean drops them), the
// sample that takes the point and a few more while the pen stays down.
Samples TouchAt(int x, int y, int skip = 8, int n = 10) {
  Samples s(static_cast<std::size_t>(skip), kSettling);
  for (int i = 0; i < n; ++i) {
    int dx = 0;
    if (i == 3)
      dx = 300;
    else if (i == n - 1)
      dx = -10;
    s.emplace_back(x + dx, y - dx);
  }
  for (int i = 0; i < 4; ++i)
    s.push_back(kSettling);
  return s;
}

class OrientTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    WriteConfig("ORIENT_RECV_DATA_SIZE=\"10\"");
  }

  void WriteConfig(const std::string &constants) {
    dir.write("Config/config.xml", OrientConfig(ipcPort, constants));
  }
  std::string ConfigPath() const { return dir.file("Config/config.xml"); }

  // A working board and the software listening on advise item 4.
  void ConnectSoftware() {
    record = AttachRecordingBoard();
    ASSERT_TRUE(software.Connect(ipcPort, "Orient"));
    ASSERT_TRUE(software.StartAdvise("4"));
  }

  // Feeds one touch on a thread of its own and lifts the pen; the results
  // of AddPoint in order.
  static std::vector<bool> Touch(COrientProcess &orient,
                                 const Samples &samples) {
    std::vector<bool> results;
    std::thread work([&] {
      for (const auto &s : samples)
        results.push_back(orient.AddPoint(s.first, s.second));
      orient.ClearPara();
    });
    work.join();
    return results;
  }

  // Index of the first true result, -1 when none.
  static int Completed(const std::vector<bool> &results) {
    for (std::size_t i = 0; i < results.size(); ++i)
      if (results[i])
        return static_cast<int>(i);
    return -1;
  }

  // The points prefix0.. of element in section, as stored.
  std::vector<std::pair<double, double>> StoredPoints(const char *section,
                                                      const char *element,
                                                      const char *prefix,
                                                      int count) {
    std::vector<double> raw(static_cast<std::size_t>(count) * 2, NAN);
    CConfigXML config;
    EXPECT_TRUE(config.Open(ConfigPath().c_str()));
    config.GetPoints(section, element, prefix, count,
                     reinterpret_cast<double(*)[2]>(raw.data()));
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < count; ++i)
      points.emplace_back(raw[2 * i], raw[2 * i + 1]);
    return points;
  }

  int StoredInt(const char *section, const char *element,
                const char *attribute) {
    CConfigXML config;
    int value = -1;
    if (config.Open(ConfigPath().c_str()))
      config.GetInt(section, element, attribute, value, -1);
    return value;
  }

  std::string StoredString(const char *section, const char *element,
                           const char *attribute) {
    CConfigXML config;
    char text[64] = "";
    if (config.Open(ConfigPath().c_str()))
      config.GetString(section, element, attribute, text, sizeof text);
    return text;
  }

  std::shared_ptr<WorkRecord> record;
  IpcPeer software;
};

using Points = std::vector<std::pair<double, double>>;

TEST_F(OrientTest, EachPointIsAdvisedAndTheLastStoresAllInTouchOrder) {
  ConnectSoftware();
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(4, 1));

  const Points targets = {
      {1000, 500}, {1000, 32000}, {32000, 500}, {32000, 32000}};
  for (std::size_t k = 0; k < targets.size(); ++k) {
    SCOPED_TRACE(k);
    const auto results =
        Touch(orient, TouchAt(static_cast<int>(targets[k].first),
                              static_cast<int>(targets[k].second)));
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise));
    EXPECT_EQ(advise, kFinAdvise);
    // Only the touch of the last target reports completion, at the sample
    // after the retained ones.
    EXPECT_EQ(Completed(results), k + 1 == targets.size() ? 18 : -1);
    if (k + 1 < targets.size()) {
      EXPECT_EQ(record->reloads, 0);
    }
  }
  EXPECT_EQ(orient.GetCollected(), 4);
  EXPECT_EQ(record->reloads, 1);

  EXPECT_EQ(StoredInt(kDVT, "coordinate", "dotNum"), 4);
  EXPECT_EQ(StoredPoints(kDVT, "coordinate", "dot", 4), targets);
  EXPECT_EQ(StoredString(kDVT, "coordinate", "dot0"),
            "(1000.000000,500.000000)");
  // Everything else stays as it was.
  EXPECT_EQ(StoredPoints(kDVT, "coordinate", "dot", 6)[5],
            std::make_pair(6.0, 6.0));
  EXPECT_EQ(StoredString(kDVT, "coordinate", "note"), "keep");
  EXPECT_EQ(StoredInt(kDVT, "Constants", "LIMIT_COUNT"), 120);
  EXPECT_EQ(StoredString(kDVT, "HOTKEY", "key0"), "(7.000000,7.000000)");
  EXPECT_EQ(StoredInt("KestoBoardWorkIR", "coordinate", "dotNum"), 6);
  EXPECT_EQ(StoredInt("Global", "port", "Karnum"), ipcPort);

  // Touches after the orientation change nothing.
  EXPECT_EQ(Completed(Touch(orient, TouchAt(5, 5))), -1);
  EXPECT_EQ(orient.GetCollected(), 4);
  EXPECT_EQ(record->reloads, 1);
}

TEST_F(OrientTest, SettlingSamplesAreDroppedAndStrayOnesTrimmed) {
  // The trimmed mean: x = 100, 100, 100, 400, 100, 100, 100, 100, 100, 90
  // is 100; y = 10 .. 19 is (145 - 10 - 19) / 8.
  Samples retained;
  const int xs[] = {100, 100, 100, 400, 100, 100, 100, 100, 100, 90};
  for (int i = 0; i < 10; ++i)
    retained.emplace_back(xs[i], 10 + i);

  const struct {
    const char *workType;
    int skip;
  } cases[] = {{"KestoBoardWorkIR", 12}, {"KestoBoardWorkDVT", 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.workType);
    COrientProcess orient(c.workType);
    EXPECT_EQ(orient.GetSkip(), c.skip);
    ASSERT_TRUE(orient.Start(1, 1));
    Samples touch(static_cast<std::size_t>(c.skip), kSettling);
    touch.insert(touch.end(), retained.begin(), retained.end());
    touch.push_back(kSettling); // takes the point
    touch.push_back(kSettling); // ignored
    const auto results = Touch(orient, touch);
    // IR: samples 13 to 22 are averaged when the 23rd arrives.
    EXPECT_EQ(Completed(results), c.skip + 10);
    EXPECT_EQ(StoredPoints(c.workType, "coordinate", "dot", 1)[0],
              std::make_pair(100.0, 14.5));
  }
}

TEST_F(OrientTest, TooShortTouchGivesNoPointAndTheNextStartsAfresh) {
  ConnectSoftware();
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(1, 1));

  // Settling and retained samples, but the pen lifts before the next one.
  Samples shortTouch(8, kSettling);
  for (int i = 0; i < 10; ++i)
    shortTouch.emplace_back(9000, 9000);
  EXPECT_EQ(Completed(Touch(orient, shortTouch)), -1);
  EXPECT_EQ(orient.GetCollected(), 0);
  EXPECT_EQ(record->reloads, 0);

  // None of the short touch's samples reach the point.
  EXPECT_EQ(Completed(Touch(orient, TouchAt(300, 400))), 18);
  std::string advise;
  ASSERT_TRUE(software.NextAdvise(advise));
  EXPECT_EQ(advise, kFinAdvise);
  EXPECT_EQ(StoredPoints(kDVT, "coordinate", "dot", 1)[0],
            std::make_pair(300.0, 400.0));
}

TEST_F(OrientTest, NewStartAfterAStoppedOrientationBeginsAgain) {
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(4, 1));
  Touch(orient, TouchAt(1, 1));
  Touch(orient, TouchAt(2, 2));
  EXPECT_EQ(orient.GetCollected(), 2);

  // The software stopped after two points and asks for three.
  ASSERT_TRUE(orient.Start(3, 1));
  EXPECT_EQ(orient.GetCollected(), 0);
  const Points targets = {{10, 20}, {30, 40}, {50, 60}};
  int completed = 0;
  for (const auto &t : targets)
    completed +=
        Completed(Touch(orient, TouchAt(static_cast<int>(t.first),
                                        static_cast<int>(t.second)))) >= 0;
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(StoredInt(kDVT, "coordinate", "dotNum"), 3);
  EXPECT_EQ(StoredPoints(kDVT, "coordinate", "dot", 3), targets);
}

TEST_F(OrientTest, StartWhileTouchesArrive) {
  // The software restarts the orientation (main thread) while the work
  // thread feeds touches: each touch counts for one orientation or the
  // other, never past its number of points.
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(3, 1));
  std::atomic<bool> done{false};
  std::thread work([&] {
    for (int k = 0; k < 40; ++k) {
      for (const auto &s : TouchAt(k, k))
        orient.AddPoint(s.first, s.second);
      orient.ClearPara();
    }
    done = true;
  });
  while (!done) {
    orient.Start(3, 1);
    EXPECT_LE(orient.GetCollected(), orient.GetTarget());
    std::this_thread::yield();
  }
  work.join();
  EXPECT_LE(orient.GetCollected(), 3);
}

TEST_F(OrientTest, StartOutsideItsRangeIsRefusedAndChangesNothing) {
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(4, 2));
  Touch(orient, TouchAt(1, 1));

  const struct {
    int count, mode;
  } refused[] = {{0, 1}, {-1, 1}, {31, 1}, {1000000, 2},
                 {4, 0}, {4, 3},  {4, -1}};
  for (const auto &r : refused) {
    SCOPED_TRACE(std::to_string(r.count) + " points, mode " +
                 std::to_string(r.mode));
    std::string console;
    {
      StdoutCapture out;
      EXPECT_FALSE(orient.Start(r.count, r.mode));
      console = out.Text();
    }
    EXPECT_THAT(console, HasSubstr("Orient refused"));
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1);
    EXPECT_EQ(orient.GetTarget(), 4);
    EXPECT_EQ(orient.GetMode(), 2);
    EXPECT_EQ(orient.GetCollected(), 1);
  }

  // The ends of the range are accepted.
  EXPECT_TRUE(orient.Start(1, 1));
  EXPECT_TRUE(orient.Start(30, 2));
  EXPECT_EQ(orient.GetTarget(), 30);
}

TEST_F(OrientTest, SamplesPerPointAreBounded) {
  const struct {
    std::string constants;
    int samples;
  } cases[] = {
      {"ORIENT_RECV_DATA_SIZE=\"10\"", 10},
      {"ORIENT_RECV_DATA_SIZE=\"4\"", 4},
      {"", 10}, // missing: the shipped default
      {"ORIENT_RECV_DATA_SIZE=\"many\"", 10},
      {"ORIENT_RECV_DATA_SIZE=\"3\"", 3},
      {"ORIENT_RECV_DATA_SIZE=\"2\"", 3},
      {"ORIENT_RECV_DATA_SIZE=\"0\"", 3},
      {"ORIENT_RECV_DATA_SIZE=\"-7\"", 3},
      {"ORIENT_RECV_DATA_SIZE=\"200\"", 200},
      {"ORIENT_RECV_DATA_SIZE=\"201\"", 200},
      {"ORIENT_RECV_DATA_SIZE=\"100000\"", 200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.constants);
    WriteConfig(c.constants);
    COrientProcess orient(kDVT);
    ASSERT_TRUE(orient.Start(1, 1));
    EXPECT_EQ(orient.GetSampleSize(), c.samples);
    // The point is the mean of the retained samples, never a division by
    // zero or a negative count.
    EXPECT_EQ(Completed(Touch(orient, TouchAt(700, 800, 8, c.samples))),
              8 + c.samples);
    EXPECT_EQ(StoredString(kDVT, "coordinate", "dot0"),
              "(700.000000,800.000000)");
  }

  // No config file at all: the default.
  std::remove(ConfigPath().c_str());
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(1, 1));
  EXPECT_EQ(orient.GetSampleSize(), 10);
}

TEST_F(OrientTest, ThirtyPointsOfTwoHundredSamples) {
  WriteConfig("ORIENT_RECV_DATA_SIZE=\"200\"");
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(30, 1));
  Points targets;
  int completed = -1;
  for (int k = 0; k < 30; ++k) {
    targets.emplace_back(100 * k, 50 * k);
    completed = Completed(Touch(orient, TouchAt(100 * k, 50 * k, 8, 200)));
  }
  EXPECT_EQ(completed, 208);
  EXPECT_EQ(StoredInt(kDVT, "coordinate", "dotNum"), 30);
  EXPECT_EQ(StoredPoints(kDVT, "coordinate", "dot", 30), targets);
}

TEST_F(OrientTest, UnreadableConfigStillAdvisesEachPointAndKeepsTheFile) {
  ConnectSoftware();
  const std::string broken = "<BoardDriver><KestoBoardWorkDVT>";
  dir.write("Config/config.xml", broken);
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(2, 1));

  std::string console;
  {
    StdoutCapture out;
    Touch(orient, TouchAt(1, 2));
    EXPECT_EQ(Completed(Touch(orient, TouchAt(3, 4))), 18);
    console = out.Text();
  }
  for (int i = 0; i < 2; ++i) {
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise)) << i;
    EXPECT_EQ(advise, kFinAdvise);
  }
  EXPECT_THAT(console, HasSubstr("2 points measured but not saved"));
  EXPECT_EQ(TempDir::read(ConfigPath()), broken);
  EXPECT_EQ(record->reloads, 1);
}

TEST_F(OrientTest, SideKeyModeStoresEighteenKeysPerStrip) {
  ConnectSoftware();
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(4, 2));
  // Strip ends A, B, then C, D.
  const Points ends = {{0, 0}, {1700, 0}, {100, 200}, {100, 3600}};
  for (const auto &e : ends)
    Touch(orient,
          TouchAt(static_cast<int>(e.first), static_cast<int>(e.second)));
  for (int i = 0; i < 4; ++i) {
    std::string advise;
    ASSERT_TRUE(software.NextAdvise(advise)) << i;
    EXPECT_EQ(advise, kFinAdvise);
  }
  EXPECT_EQ(record->reloads, 1);

  Points expected;
  for (int i = 0; i < 18; ++i)
    expected.emplace_back(100.0 * i, 0.0);
  for (int i = 0; i < 18; ++i)
    expected.emplace_back(100.0, 200.0 + 200.0 * i);
  EXPECT_EQ(StoredPoints(kDVT, "HOTKEY", "key", 36), expected);
  // The calibration is not touched.
  EXPECT_EQ(StoredInt(kDVT, "coordinate", "dotNum"), 6);
  EXPECT_EQ(StoredString(kDVT, "coordinate", "dot0"), "(1.000000,1.000000)");

  // Two points only: the second strip's ends are zero.
  ASSERT_TRUE(orient.Start(2, 2));
  Touch(orient, TouchAt(0, 0));
  EXPECT_EQ(Completed(Touch(orient, TouchAt(0, 1700))), 18);
  const Points stored = StoredPoints(kDVT, "HOTKEY", "key", 36);
  EXPECT_EQ(stored[17], std::make_pair(0.0, 1700.0));
  for (int i = 18; i < 36; ++i)
    EXPECT_EQ(stored[static_cast<std::size_t>(i)], std::make_pair(0.0, 0.0))
        << i;
}

TEST_F(OrientTest, SideKeysFollowASideKeyOrientation) {
  // Two vertical strips, keys 100 units apart, the second measured bottom
  // to top.
  COrientProcess orient(kDVT);
  ASSERT_TRUE(orient.Start(4, 2));
  for (const auto &e : Points{{50, 100}, {50, 1800}, {3000, 1800}, {3000, 100}})
    Touch(orient,
          TouchAt(static_cast<int>(e.first), static_cast<int>(e.second)));

  CSidekeyProcess keys(false, kDVT);
  keys.Load();
  EXPECT_EQ(keys.GetPointSize(), 62);
  EXPECT_EQ(keys.FindKey(50 + 31, 100 + 6 * 100), 6);      // "bpen"
  EXPECT_EQ(keys.FindKey(3000, 1800 - 16 * 100), 18 + 16); // "orient"
  EXPECT_EQ(CSidekeyProcess::CodeOf(34), "orient");
}

} // namespace
