// The hand-off of touch reports from the SDK callback to the DVT work thread:
// whole reports, wake-ups without polling, and a clear that never drops a
// newer report. Run under ThreadSanitizer too.
#include "touch/SdkTouchState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
