// The SDK receiver against the emulated touch screen and its controller:
// the real libLumo opens the node, sets the data mode and delivers touches
// through its callback threads into g_SdkTouchState.
#include "touch/CReceiveMessage.h"
#include "sdk/ProcessCounts.h"
#include "support/InputReportCases.h"
#include "support/StdoutCapture.h"
#include "support/WaitFor.h"
#include "testbed/ControllerModel.h"
#include "testbed/EmulatedTouchScreen.h"
#include "touch/CSdkSession.h"
#include "touch/SdkTouchState.h"

#include <Lumo/Lumo.h>

#include <gtest/gtest.h>
#include <wx/init.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct CallbackCase {
  const char *name;
  _TouchPoint point;
  int32_t down, x, y, size; // contact 0 afterwards
};

TEST(ReceiverCallback, StoresTheTwoContactsTruncated) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CallbackCase cases[] = {
      // down, x, y and size (width + height, each truncated)
      {"touching", {1, 0, 100.7f, 200.2f, 3.9f, 4.9f, 0}, 1, 100, 200, 7},
      // lifted: position kept, size not written
      {"lifted", {0, 0, 50.9f, 60.1f, 9.0f, 9.0f, 0}, 0, 50, 60, 5},
      // toward zero, not down
      {"negative", {1, 0, -1.5f, -0.5f, 1.5f, 1.5f, 0}, 1, -1, 0, 2},
      // another contact, another tip: nothing but `received`
      {"contact 2", {1, 2, 1.0f, 1.0f, 1.0f, 1.0f, 0}, 9, 9, 9, 5},
      {"tip 3", {3, 0, 1.0f, 1.0f, 1.0f, 1.0f, 0}, 9, 9, 9, 5},
      // damaged values are clamped, not converted with an undefined result
      {"damaged", {1, 0, nan, 1e20f, -1e20f, 1e20f, 0}, 1, 0, INT32_MAX, -1},
  };
  for (const CallbackCase &c : cases) {
    SCOPED_TRACE(c.name);
    g_SdkTouchState.Clear();
    g_SdkTouchState.down[0] = 9;
    g_SdkTouchState.x[0] = 9;
    g_SdkTouchState.y[0] = 9;
    g_SdkTouchState.size[0] = 5;
    CReceiveMessage::rawTouchReceived(nullptr, &c.point);
    EXPECT_EQ(1, g_SdkTouchState.received);
    EXPECT_EQ(c.down, g_SdkTouchState.down[0]);
    EXPECT_EQ(c.x, g_SdkTouchState.x[0]);
    EXPECT_EQ(c.y, g_SdkTouchState.y[0]);
    EXPECT_EQ(c.size, g_SdkTouchState.size[0]);
    // Contact 1 is never touched by a contact-0 record.
    EXPECT_EQ(0, g_SdkTouchState.down[1]);
  }
  g_SdkTouchState.Clear();
}

// The receiver's last console line: libLumo's own log lines ("LumoSdk: ..."),
// which closing the device prints, are skipped.
std::string LastReceiverLine(const std::string &text) {
  std::string last;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line.rfind("LumoSdk:", 0) != 0)
      last = line;
    start = end + 1;
  }
  return last;
}

class ReceiverTest : public ::testing::Test {
protected:
  void TearDown() override {
    CSdkSession::Get().Release();
    g_SdkTouchState.Clear();
  }

  // Starts a receiver as the application does and waits until it has ended.
  void RunReceiver() {
    CReceiveMessage *receiver = new CReceiveMessage();
    ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Create());
    ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Run());
    CReceiveMessage::WaitUntilAllEnded();
  }

  std::vector<ControllerModel::Request> DataModeRequests() const {
    std::vector<ControllerModel::Request> found;
    for (const ControllerModel::Request &r : controller.Commands())
      if (r.command == 0xE1)
        found.push_back(r);
    return found;
  }

  wxInitializer wx;
  EmulatedTouchScreen bed;
  ControllerModel controller;
};

TEST_F(ReceiverTest, WithoutAScreenItSaysSoAndOpensNothing) {
  std::string text;
  {
    StdoutCapture out;
    RunReceiver();
    text = out.Text();
  }
  EXPECT_EQ(0u, text.find("0.......enter message entry...................\n"));
  const std::string last = "no device found\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(last, text.substr(text.size() - last.size())) << text;
  EXPECT_FALSE(CSdkSession::Get().IsOpen());
}

TEST_F(ReceiverTest, ScreenWhoseNodeAppearsAfterThePlugIsStillOpened) {
  // The board's USB interface is announced first and the receiver starts;
  // the touch screen's node comes a moment later.
  CReceiveMessage *receiver = new CReceiveMessage();
  ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Create());
  std::string text;
  {
    StdoutCapture out;
    ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Run());
    std::this_thread::sleep_for(300ms);
    const EmulatedDevice screen = bed.AddTouchScreen();
    controller.AttachTo(bed, screen);
    CReceiveMessage::WaitUntilAllEnded();
    text = out.Text();
  }
  EXPECT_EQ(std::string::npos, text.find("no device found")) << text;
  EXPECT_TRUE(CSdkSession::Get().IsOpen());
  EXPECT_EQ(1u, DataModeRequests().size());
}

// With no touch screen the receiver keeps looking for its node (about 2 s of
// enumerations). A detach (the session released, as on unplug) or a stop (as
// at exit) ends that at once, and meanwhile the receiver holds no lock that
// another thread needs.
TEST_F(ReceiverTest, LookingForTheScreenEndsOnADetachOrAStopAndHoldsNoLock) {
  struct EndCase {
    const char *name;
    std::function<void()> end;
  };
  const EndCase cases[] = {
      {"detach", [] { CSdkSession::Get().Release(); }},
      {"stop", [] { CReceiveMessage::StopAll(); }},
  };
  const std::string enumerated = "LumoSdk: EnumDevice done.";
  for (const EndCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    int enumerations = 0;
    long long stoppingMs = 0;
    {
      StdoutCapture out;
      CReceiveMessage *receiver = new CReceiveMessage();
      ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Create());
      ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Run());
      ASSERT_TRUE(WaitFor([&] { return out.Count(enumerated) >= 1; }));

      // Another thread takes the session's lock while the receiver is still
      // looking: it got it without waiting for the enumerations to run out.
      EXPECT_FALSE(CSdkSession::Get().IsOpen());
      EXPECT_LT(out.Count(enumerated), CReceiveMessage::kEnumerateAttempts);
      EXPECT_EQ(1, CReceiveMessage::RunningCount());

      const auto start = std::chrono::steady_clock::now();
      c.end();
      CReceiveMessage::WaitUntilAllEnded();
      stoppingMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
      enumerations = out.Count(enumerated);
      text = out.Text();
    }
    // It stopped looking: fewer enumerations than a full search, ended well
    // within the time the remaining ones would have taken.
    EXPECT_LT(enumerations, CReceiveMessage::kEnumerateAttempts) << text;
    EXPECT_LT(stoppingMs, 1000);
    EXPECT_EQ("no device found", LastReceiverLine(text)) << text;
    EXPECT_FALSE(CSdkSession::Get().IsOpen());
  }
}

// A receiver started for a board that was unplugged again before it ran
// leaves alone the touch screen that the next attach has opened meanwhile.
TEST_F(ReceiverTest, AReceiverOfABoardAlreadyGoneLeavesTheNextAttachAlone) {
  CReceiveMessage *stale = new CReceiveMessage();
  ASSERT_EQ(wxTHREAD_NO_ERROR, stale->Create());
  CSdkSession::Get().Release(); // the board's detach
  const EmulatedDevice screen = bed.AddTouchScreen();
  controller.AttachTo(bed, screen);
  // The next attach's receiver opens the touch screen and sets its data
  // mode; only then does the stale one get to run.
  CReceiveMessage *next = new CReceiveMessage();
  ASSERT_EQ(wxTHREAD_NO_ERROR, next->Create());
  ASSERT_EQ(wxTHREAD_NO_ERROR, next->Run());
  EXPECT_TRUE(WaitFor([&] { return DataModeRequests().size() == 1; }));
  ASSERT_EQ(wxTHREAD_NO_ERROR, stale->Run());
  CReceiveMessage::WaitUntilAllEnded();

  EXPECT_TRUE(CSdkSession::Get().IsOpen());
  EXPECT_EQ(1u, DataModeRequests().size());
  const Contact touching{0x05, 0, 100, 200, 3, 4};
  const Contact absent{0x00, 1, 0, 0, 0, 0};
  ASSERT_TRUE(
      bed.SendInputReport(screen, TouchReport(0x34, touching, absent, 1, 1)));
  EXPECT_TRUE(WaitFor([] { return g_SdkTouchState.down[0] == 1; }));
}

TEST_F(ReceiverTest, OpensTheScreenSetsTheDataModeAndDeliversTouches) {
  const EmulatedDevice screen = bed.AddTouchScreen();
  controller.AttachTo(bed, screen);
  std::string text;
  {
    StdoutCapture out;
    RunReceiver();
    text = out.Text();
  }
  // The enumeration printed the screen's path on a line of its own.
  EXPECT_NE(std::string::npos, text.find("\n" + screen.sysPath + "\n")) << text;
  ASSERT_TRUE(CSdkSession::Get().IsOpen());

  // Data mode 2: driver working mode 0xF2 of the main controller.
  const auto requests = DataModeRequests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(ControllerModel::kMain, requests[0].target);
  EXPECT_EQ(std::vector<uint8_t>{0xF2}, requests[0].data);

  // A raw-touch report: contact 0 touching at (100, 200), 3 x 4.
  const Contact touching{0x05, 0, 100, 200, 3, 4};
  const Contact absent{0x00, 1, 0, 0, 0, 0};
  ASSERT_TRUE(
      bed.SendInputReport(screen, TouchReport(0x34, touching, absent, 1, 1)));
  ASSERT_TRUE(WaitFor([] { return g_SdkTouchState.down[0] == 1; }));
  EXPECT_EQ(1, g_SdkTouchState.received);
  EXPECT_EQ(100, g_SdkTouchState.x[0]);
  EXPECT_EQ(200, g_SdkTouchState.y[0]);
  EXPECT_EQ(7, g_SdkTouchState.size[0]);

  // Releasing the session stops the delivery and clears the state.
  CSdkSession::Get().Release();
  EXPECT_FALSE(CSdkSession::Get().IsOpen());
  EXPECT_EQ(0, g_SdkTouchState.received);
  EXPECT_EQ(0, g_SdkTouchState.down[0]);
}

TEST_F(ReceiverTest, ASecondReceiverGivesTheFirstOnesScreenBack) {
  const EmulatedDevice screen = bed.AddTouchScreen();
  controller.AttachTo(bed, screen);
  RunReceiver();
  ASSERT_TRUE(CSdkSession::Get().IsOpen());
  // Each receiver closes the open session and opens the screen anew: the
  // process ends up holding what one session holds. Threads of the
  // emulation, and its end of each finished connection, which it closes on
  // its own thread a moment later, come and go on their own: what is left
  // behind shows as more than before, never fewer.
  const int tasks = ThreadCount();
  const int fds = DescriptorCount();
  for (int i = 0; i < 5; ++i)
    RunReceiver();
  ASSERT_TRUE(CSdkSession::Get().IsOpen());
  EXPECT_LE(WaitForAtMostThreads(tasks), tasks);
  EXPECT_LE(WaitForAtMostDescriptors(fds), fds) << DescriptorList();
  EXPECT_EQ(6u, DataModeRequests().size());
}

// Faults of the controller while the receiver attaches. Each row: the
// receiver either gets through (a passing fault) or gives up with its
// console line, holding nothing open and leaving no thread or descriptor
// behind; either way a healthy board plugged in next attaches and delivers
// touches.
struct AttachFault {
  const char *name;
  // Scripts the fault on the faulty board's model before the receiver runs.
  std::function<void(EmulatedTouchScreen &, const EmulatedDevice &,
                     ControllerModel &)>
      script;
  bool unplugMidTransaction; // unplugged while the data mode is unanswered
  const char *lastLine;      // the receiver's last console line
  bool attached; // whether the faulty board's touch screen stays open
};

TEST_F(ReceiverTest, ControllerFaultsDuringTheAttachEndCleanly) {
  using Model = ControllerModel;
  const AttachFault faults[] = {
      {"busy twice, then answered",
       [](EmulatedTouchScreen &, const EmulatedDevice &, Model &m) {
         m.Busy(2);
       },
       false, nullptr, true},
      {"busy on every attempt",
       [](EmulatedTouchScreen &, const EmulatedDevice &, Model &m) {
         m.Busy(1000);
       },
       false, "set data mode defeat", true},
      {"data mode rejected",
       [](EmulatedTouchScreen &, const EmulatedDevice &, Model &m) {
         m.Reject(0xE1);
       },
       false, "set data mode defeat", true},
      {"no answer at all",
       [](EmulatedTouchScreen &, const EmulatedDevice &, Model &m) {
         m.Silence(-1);
       },
       false, "set data mode defeat", true},
      {"set-feature fails with EIO",
       [](EmulatedTouchScreen &, const EmulatedDevice &, Model &m) {
         m.FailFeature(FeatureDirection::Set, EIO);
       },
       false, "set data mode defeat", true},
      {"get-feature fails with EIO",
       [](EmulatedTouchScreen &, const EmulatedDevice &, Model &m) {
         m.FailFeature(FeatureDirection::Get, EIO);
       },
       false, "set data mode defeat", true},
      {"report descriptor unreadable (EIO)",
       [](EmulatedTouchScreen &bed, const EmulatedDevice &d, Model &) {
         bed.FailIoctl(d, HidIoctl::Descriptor, EIO);
       },
       false, "no device found", false},
      {"unplugged while the data mode is unanswered",
       [](EmulatedTouchScreen &, const EmulatedDevice &, Model &m) {
         m.Silence(-1);
       },
       true, "set data mode defeat", true},
  };
  {
    const EmulatedDevice first = bed.AddTouchScreen();
    bed.WaitUntilAnswering(first);
    bed.RemoveDevice(first);
  }
  std::vector<std::unique_ptr<ControllerModel>> models;
  for (const AttachFault &fault : faults) {
    SCOPED_TRACE(fault.name);
    models.push_back(std::make_unique<ControllerModel>());
    ControllerModel &faulty = *models.back();
    const EmulatedDevice screen = bed.AddTouchScreen();
    faulty.AttachTo(bed, screen);
    // Taken with the board plugged in. What the receiver leaves open shows
    // as a descriptor not listed here; what the emulation closed meanwhile
    // (its end of the previous board's connection) is not a leak, nor are
    // the descriptors the testbed keeps for this board (swapped when it is
    // unplugged).
    const int tasks = ThreadCount();
    const std::string descriptors = DescriptorList();
    fault.script(bed, screen, faulty);
    std::string text;
    {
      StdoutCapture out;
      CReceiveMessage *receiver = new CReceiveMessage();
      ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Create());
      ASSERT_EQ(wxTHREAD_NO_ERROR, receiver->Run());
      if (fault.unplugMidTransaction) {
        ASSERT_TRUE(WaitFor([&] {
          for (const ControllerModel::Request &r : faulty.Commands())
            if (r.command == 0xE1)
              return true;
          return false;
        }));
        bed.RemoveDevice(screen);
      }
      CReceiveMessage::WaitUntilAllEnded();
      text = out.Text();
    }
    EXPECT_EQ(fault.attached, CSdkSession::Get().IsOpen()) << text;
    if (fault.lastLine) {
      EXPECT_EQ(fault.lastLine, LastReceiverLine(text)) << text;
    } else {
      EXPECT_EQ(std::string::npos, text.find("defeat")) << text;
      EXPECT_EQ(std::string::npos, text.find("no device found")) << text;
    }

    // Given up: nothing of it stays in the process. Kept open (a data mode
    // that could not be set): closing the session, as a detach does, gives
    // everything back.
    CSdkSession::Get().Release();
    EXPECT_LE(WaitForAtMostThreads(tasks), tasks);
    EXPECT_EQ(0, WaitForThreadCount(0, LumoThreadCount));
    EXPECT_EQ("",
              WaitForNoNewDescriptors(descriptors, bed.OwnDescriptors(screen)))
        << "before:\n"
        << descriptors;
    if (!fault.unplugMidTransaction)
      bed.RemoveDevice(screen);

    // A healthy board plugged in next attaches and delivers touches.
    models.push_back(std::make_unique<ControllerModel>());
    ControllerModel &healthy = *models.back();
    const EmulatedDevice next = bed.AddTouchScreen();
    healthy.AttachTo(bed, next);
    RunReceiver();
    ASSERT_TRUE(CSdkSession::Get().IsOpen());
    const Contact touching{0x05, 0, 300, 400, 3, 4};
    const Contact absent{0x00, 1, 0, 0, 0, 0};
    ASSERT_TRUE(
        bed.SendInputReport(next, TouchReport(0x34, touching, absent, 1, 1)));
    EXPECT_TRUE(WaitFor([] {
      return g_SdkTouchState.down[0] == 1 && g_SdkTouchState.x[0] == 300;
    }));
    CSdkSession::Get().Release();
    bed.RemoveDevice(next);
  }
}

} // namespace
