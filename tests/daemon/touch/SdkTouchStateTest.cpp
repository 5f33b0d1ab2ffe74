// The hand-off of touch reports from the SDK callback to the DVT work thread:
// whole reports, wake-ups without polling, and a clear that never drops a
// newer report. Run under ThreadSanitizer too.
#include "touch/SdkTouchState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SdkTouchStateTest, PublishStoresOneContactAndMarksTheReport) {
  SdkTouchState state;
  const uint32_t start = state.Snapshot().sequence;
  const struct {
    int contact, tip;
    int32_t x, y, size;
    int32_t down0, x0, size0, down1;
  } cases[] = {
      {0, 1, 100, 200, 7, 1, 100, 7, 0},  // contact 0 touches
      {1, 1, 300, 400, 9, 1, 100, 7, 1},  // contact 1 touches
      {0, 0, 110, 210, 99, 0, 110, 7, 1}, // lift keeps the last size
      {2, 1, 1, 1, 1, 0, 110, 7, 1},      // other contacts: only marked
      {0, 3, 5, 5, 5, 0, 110, 7, 1},      // other tips: only marked
  };
  uint32_t expected = start;
  for (const auto &c : cases) {
    state.Publish(c.contact, c.tip, c.x, c.y, c.size);
    const SdkTouchSnapshot s = state.Snapshot();
    EXPECT_EQ(s.sequence, ++expected);
    EXPECT_EQ(s.received, 1);
    EXPECT_EQ(s.down[0], c.down0);
    EXPECT_EQ(s.x[0], c.x0);
    EXPECT_EQ(s.size[0], c.size0);
    EXPECT_EQ(s.down[1], c.down1);
  }
}

TEST(SdkTouchStateTest, ClearKeepsANewerReport) {
  SdkTouchState state;
  state.Publish(0, 1, 1, 1, 1);
  const uint32_t seen = state.Snapshot().sequence;
  state.Publish(0, 1, 2, 2, 2); // arrives while the reader works
  state.ClearReceived(seen);
  EXPECT_EQ(state.Snapshot().received, 1);
  state.ClearReceived(state.Snapshot().sequence);
  EXPECT_EQ(state.Snapshot().received, 0);
}

TEST(SdkTouchStateTest, ReportsAreReplayedInTurnUntilTheHistoryIsOverrun) {
  SdkTouchState state;
  const uint32_t start = state.Snapshot().sequence;
  for (int32_t i = 1; i <= 3; ++i)
    state.Publish(0, 1, i, i, i);
  SdkTouchSnapshot s;
  uint32_t seen = start;
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(state.ReportAfter(seen, s));
    EXPECT_EQ(s.x[0], i);
    EXPECT_EQ(s.sequence, start + static_cast<uint32_t>(i));
    seen = s.sequence;
  }
  EXPECT_FALSE(state.ReportAfter(seen, s));

  // A reader that fell too far behind goes on with the oldest report kept.
  const int32_t count = SdkTouchState::kHistory + 10;
  for (int32_t i = 1; i <= count; ++i)
    state.Publish(0, 1, 100 + i, 0, 0);
  ASSERT_TRUE(state.ReportAfter(seen, s));
  EXPECT_EQ(s.x[0], 100 + count - int32_t(SdkTouchState::kHistory) + 1);
}

TEST(SdkTouchStateTest, ReaderSleepsUntilAReportOrItsStop) {
  SdkTouchState state;
  std::atomic<bool> stop{false};
  std::atomic<int> woken{0};
  const uint32_t seen = state.Snapshot().sequence;
  std::thread reader([&] {
    if (state.WaitForNewer(seen, [&] { return stop.load(); }))
      ++woken;
    // Second wait: only the stop request ends it.
    const uint32_t now = state.Snapshot().sequence;
    EXPECT_FALSE(state.WaitForNewer(now, [&] { return stop.load(); }));
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(woken, 0);
  state.Publish(0, 1, 5, 5, 5);
  while (woken == 0)
    std::this_thread::yield();
  stop = true;
  state.WakeReaders();
  reader.join();
}

// The contacts of one report (one call each, with the report's scan time)
// make one frame; anything else starts the next.
TEST(SdkTouchStateTest, TheContactsOfOneReportMakeOneFrame) {
  SdkTouchState state;
  const uint32_t start = state.Snapshot().sequence;
  const struct {
    const char *what;
    int contact, scanTime;
    uint32_t frame;    // after start
    uint32_t contacts; // of the frame so far
  } calls[] = {
      {"report 1, contact 0", 0, 10, 1, 1},
      {"report 1, contact 1", 1, 10, 1, 3},
      {"report 2, contact 0", 0, 11, 2, 1},
      {"report 2, contact 1", 1, 11, 2, 3},
      {"report 3, contact 1 alone", 1, 12, 3, 2},
      {"report 4, contact 0 alone", 0, 13, 4, 1},
      {"the same scan time, contact 0 again", 0, 13, 5, 1},
      {"a scan time that is not known", 1, SdkTouchState::kNoScanTime, 6, 2},
      {"not known again", 0, SdkTouchState::kNoScanTime, 7, 1},
  };
  for (const auto &c : calls) {
    SCOPED_TRACE(c.what);
    state.Publish(c.contact, 1, 100 * c.scanTime + c.contact, 0, 1, c.scanTime);
    const SdkTouchSnapshot s = state.Snapshot();
    EXPECT_EQ(s.sequence, start + c.frame);
    EXPECT_EQ(s.contacts, c.contacts);
    EXPECT_EQ(s.Whole(), c.contacts == 3);
  }

  // A reader replaying the frames gets each report once, whole, with both
  // its contacts' positions.
  SdkTouchSnapshot s;
  ASSERT_TRUE(state.ReportAfter(start, s));
  EXPECT_EQ(s.x[0], 1000);
  EXPECT_EQ(s.x[1], 1001);
  EXPECT_EQ(s.scanTime, 10);
  ASSERT_TRUE(state.ReportAfter(s.sequence, s));
  EXPECT_EQ(s.x[0], 1100);
  EXPECT_EQ(s.x[1], 1101);
  ASSERT_TRUE(state.ReportAfter(s.sequence, s));
  EXPECT_EQ(s.sequence, start + 3);
}

// A report's second call joins its frame when it comes late (a dispatcher
// preempted between the two calls) as long as the scan time tells the
// report apart; without one (0) only within the frame window.
TEST(SdkTouchStateTest, ALateSecondCallJoinsItsReportWhileItHasAScanTime) {
  struct Case {
    const char *name;
    int scanTime;
    std::chrono::microseconds late;
    bool joins;
  };
  const Case cases[] = {
      {"scan time, within the window", 7, 0us, true},
      {"scan time, 5 ms late", 7, 5000us, true},
      {"scan time, past the late limit", 7,
       SdkTouchState::kLateContactLimit + 5ms, false},
      {"no scan time, within the window", 0, 0us, true},
      {"no scan time, 5 ms late", 0, 5000us, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SdkTouchState state;
    state.Publish(0, 1, 1, 1, 1, c.scanTime);
    const uint32_t first = state.Snapshot().sequence;
    std::this_thread::sleep_for(c.late);
    state.Publish(1, 1, 2, 2, 2, c.scanTime);
    EXPECT_EQ(state.Snapshot().sequence, c.joins ? first : first + 1);
    EXPECT_EQ(state.Snapshot().Whole(), c.joins);
  }
}

// A reader waiting for a frame's contacts returns once they are in or the
// next frame begins; a contact that may not come is waited for only within
// the frame's window, one the report is sure to carry (down before) up to
// the late limit, and only when the report has a scan time. It never waits
// beyond the frame.
TEST(SdkTouchStateTest, WaitForWholeFrameNeverOutlastsItsFrame) {
  const auto never = [] { return false; };
  struct Case {
    const char *name;
    int scanTime;
    uint32_t certain;                // contacts sure to report
    const char *then;                // "second", "next" or "nothing"
    std::chrono::milliseconds after; // when it happens
    bool whole;                      // the frame the reader takes
  };
  const Case cases[] = {
      {"second contact", 20, 0, "second", 0ms, true},
      {"next frame", 20, 0, "next", 0ms, false},
      {"window", 20, 0, "nothing", 0ms, false},
      {"a sure contact, late", 20, 2, "second", 20ms, true},
      {"a sure contact that never comes", 20, 2, "nothing", 0ms, false},
      {"a sure contact, the next frame first", 20, 2, "next", 20ms, false},
      {"a sure contact, no scan time", 0, 2, "nothing", 0ms, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SdkTouchState state;
    state.Publish(0, 1, 1, 1, 1, c.scanTime);
    const uint32_t frame = state.Snapshot().sequence;
    // What the reader takes once its wait is over.
    SdkTouchSnapshot taken;
    std::thread reader([&] {
      state.WaitForWholeFrame(frame, c.certain, never);
      state.ReportAfter(frame - 1, taken);
    });
    std::this_thread::sleep_for(c.after);
    if (std::string(c.then) == "second")
      state.Publish(1, 1, 2, 2, 2, c.scanTime);
    else if (std::string(c.then) == "next")
      state.Publish(0, 1, 3, 3, 3, c.scanTime + 1);
    reader.join();
    EXPECT_EQ(taken.sequence, frame);
    EXPECT_EQ(taken.Whole(), c.whole);
  }
}

// A reader that has taken a report's frame before its second contact came
// wakes for that contact (the frame amended), as for the next report.
TEST(SdkTouchStateTest, ALateContactOfTheSameReportWakesItsReader) {
  const auto never = [] { return false; };
  for (const std::string next : {"late contact", "next report"}) {
    SCOPED_TRACE(next);
    SdkTouchState state;
    state.Publish(0, 1, 1, 1, 1, 30);
    const SdkTouchSnapshot taken = state.Snapshot();
    bool amended = false;
    std::thread reader([&] {
      amended =
          state.WaitForNewerOrAmended(taken.sequence, taken.contacts, never);
    });
    if (next == "late contact")
      state.Publish(1, 1, 2, 2, 2, 30);
    else
      state.Publish(0, 1, 3, 3, 3, 31);
    reader.join();
    EXPECT_EQ(amended, next == "late contact");
    SdkTouchSnapshot s;
    ASSERT_TRUE(state.ReportAfter(taken.sequence - 1, s));
    EXPECT_EQ(s.Whole(), next == "late contact");
  }
}

// A writer floods reports whose fields agree with each other (y = x,
// size = 2x); every snapshot the reader takes must be one report's.
TEST(SdkTouchStateTest, SnapshotsNeverMixTwoReports) {
  SdkTouchState state;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int32_t i = 1; i <= 200000; ++i)
      state.Publish(0, 1, i, i, 2 * i);
    done = true;
    state.WakeReaders();
  });
  uint32_t seen = state.Snapshot().sequence;
  long snapshots = 0;
  int32_t last = 0;
  while (!done) {
    state.WaitForNewer(seen, [&] { return done.load(); });
    const SdkTouchSnapshot s = state.Snapshot();
    seen = s.sequence;
    if (!s.received)
      continue;
    ASSERT_EQ(s.y[0], s.x[0]);
    ASSERT_EQ(s.size[0], 2 * s.x[0]);
    ASSERT_GE(s.x[0], last); // never an older report after a newer one
    last = s.x[0];
    ++snapshots;
    state.ClearReceived(s.sequence);
  }
  writer.join();
  EXPECT_GT(snapshots, 0);
  EXPECT_EQ(state.Snapshot().x[0], 200000);
}

} // namespace
