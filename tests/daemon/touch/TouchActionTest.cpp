// The second user's touches: TouchAction turns them into records that the
// real application sends over its dual socket to a TCP peer playing the
// whiteboard software.
#include "DaemonTestApp.h"
#include "Linux/CMouseCtrlLinux.h"
#include "support/StdoutCapture.h"
#include "support/TcpListener.h"
#include "touch/ScreenPoint.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using ::testing::ElementsAreArray;

namespace {

const char *const kWorkType = "KestoBoardWorkDVT";

// kind, x, y of one record.
using Record = std::tuple<int, int, int>;
using Records = std::vector<Record>;

class TouchActionTest : public DaemonFixture {
protected:
  void SetUp() override {
    DaemonFixture::SetUp();
    std::string config = ConfigText(ipcPort);
    const std::string end = "</BoardDriver>";
    config.insert(config.rfind(end),
                  "  <KestoBoardWorkDVT>\n"
                  "    <Constants LIMIT_COUNT=\"120\" LIMIT_MOVE=\"3\" "
                  "RC1=\"0.4\" RC2=\"0.6\" />\n"
                  "  </KestoBoardWorkDVT>\n");
    dir.write("Config/config.xml", config);
    ASSERT_TRUE(software.Listening());
    app.OpenDualSocket(software.Port());
    ASSERT_TRUE(software.Accept(3000));
    ctrl = std::make_unique<CMouseCtrlLinux>(kWorkType);
    ctrl->LoadLimits();
  }
  void TearDown() override {
    ctrl.reset();
    app.CloseDualSocket();
    DaemonFixture::TearDown();
  }

  void Touch(int action, int x, int y) {
    ctrl->TouchAction(PackScreenPoint(x, y),
                      static_cast<PointerAction>(action));
  }
  // A tap: down, one still report, up.
  void Tap(int x, int y) {
    Touch(1, x, y);
    Touch(1, x + 1, y + 1);
    Touch(0, x + 1, y + 1);
  }

  // The records sent so far; a marker record, sent last, shows that no
  // other record came before it.
  Records Received() {
    Touch(4, 7777, 7777);
    Records records;
    for (;;) {
      std::string bytes;
      if (!software.Read(bytes, 20, 3000)) {
        ADD_FAILURE() << "the marker record never arrived";
        return records;
      }
      int32_t w[5];
      std::memcpy(w, bytes.data(), sizeof w);
      EXPECT_EQ(w[0], -1);
      EXPECT_EQ(w[1], -1);
      const Record r(w[2], w[3], w[4]);
      if (r == Record(1, 7777, 7777))
        return records;
      records.push_back(r);
    }
  }

  static int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1))
      ++n;
    return n;
  }

  TcpListener software;
  std::unique_ptr<CMouseCtrlLinux> ctrl;
};

TEST_F(TouchActionTest, TouchMoveAndRelease) {
  Touch(0, 5, 5); // not touching: nothing
  Touch(1, 100, 200);
  Touch(1, 200, 300); // moved: smoothed 0.4 new + 0.6 previous
  Touch(1, 300, 300);
  Touch(0, 310, 310); // up at the last smoothed point
  Touch(3, 40, 50);   // tap record: down and up
  Touch(4, 60, 70);   // move record
  EXPECT_THAT(Received(), ElementsAreArray(Records{
                              {1, 100, 200},
                              {0, 100, 200},
                              {1, 140, 240},
                              {1, 204, 264},
                              {2, 204, 264},
                              {0, 40, 50},
                              {2, 40, 50},
                              {1, 60, 70},
                          }));
}

TEST_F(TouchActionTest, DoubleTaps) {
  StdoutCapture out;
  Tap(100, 100);
  Tap(102, 100); // near and quick: double tap at the release
  Tap(101, 99);  // a third quick tap: double tap again
  const Records taps = Received();
  EXPECT_THAT(taps, ElementsAreArray(Records{
                        {1, 100, 100},
                        {0, 100, 100},
                        {1, 100, 100},
                        {2, 100, 100}, // first: a single click
                        {1, 102, 100},
                        {0, 102, 100},
                        {1, 102, 100},
                        {2, 102, 100},
                        {3, 103, 101},
                        {1, 101, 99},
                        {0, 101, 99},
                        {1, 101, 99},
                        {2, 101, 99},
                        {3, 102, 100},
                    }));
  EXPECT_EQ(Count(out.Text(), "single click\n"), 1);

  // Too far from the previous tap (4 x LIMIT_MOVE = 12): no double tap.
  Tap(113, 99);
  // A touch that moves is no tap.
  Touch(1, 113, 99);
  Touch(1, 200, 99);
  Touch(0, 200, 99);
  const Records far = Received();
  EXPECT_EQ(far.size(), 8u);
  for (const Record &r : far)
    EXPECT_NE(std::get<0>(r), 3);

  // A tap after more than 499 ms is a single click again.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  StdoutCapture late;
  Tap(200, 99);
  for (const Record &r : Received())
    EXPECT_NE(std::get<0>(r), 3);
  EXPECT_EQ(Count(late.Text(), "single click\n"), 1);

  // The first user's left release shares the time of the last tap.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ctrl->MouseAction(PackScreenPoint(900, 900), PointerAction::Drag);
  ctrl->MouseAction(PackScreenPoint(900, 900), PointerAction::Release);
  Tap(201, 100);
  EXPECT_EQ(std::get<0>(Received().back()), 3);
}

} // namespace
