// The hop trace's ring file and the hand-off from a frame to its X flush.
#include "HopTrace.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace HopTrace;

namespace {

struct Mapped {
  explicit Mapped(const std::string &path) : ring(MapRing(path.c_str())) {}
  ~Mapped() { UnmapRing(ring); }
  Ring *ring;
};

// The records appended to ring since from, oldest first.
std::vector<Record> Since(const Ring &ring, uint64_t from) {
  std::vector<Record> out;
  for (uint64_t i = from; i < ring.appended.load(); ++i)
    out.push_back(ring.records[i % kCapacity]);
  return out;
}

} // namespace

TEST(HopTraceTest, OnlyAFileThatHoldsARingIsMapped) {
  TempDir dir;
  EXPECT_EQ(Mapped(dir.file("missing")).ring, nullptr);
  EXPECT_EQ(Mapped(dir.write("short", "HopRing1")).ring, nullptr);
  // The right size, but not made as a ring: the head is zero.
  const std::string zeroed = dir.write("zeroed", "");
  ASSERT_EQ(truncate(zeroed.c_str(), sizeof(Ring)), 0);
  EXPECT_EQ(Mapped(zeroed).ring, nullptr);

  ASSERT_TRUE(CreateRingFile(dir.file("ring").c_str()));
  Mapped made(dir.file("ring"));
  ASSERT_NE(made.ring, nullptr);
  EXPECT_EQ(made.ring->appended.load(), 0u);
}

// Two mappings stand for two processes: one index, one set of records; a
// record past the capacity takes the oldest one's slot.
TEST(HopTraceTest, MappingsShareTheIndexAndTheRecordsWrapAround) {
  TempDir dir;
  ASSERT_TRUE(CreateRingFile(dir.file("ring").c_str()));
  Mapped a(dir.file("ring")), b(dir.file("ring"));
  ASSERT_NE(a.ring, nullptr);
  ASSERT_NE(b.ring, nullptr);
  Append(*a.ring, kReaderRead, 7, 100);
  Append(*b.ring, kCallbackEntered, 7, 200);
  ASSERT_EQ(a.ring->appended.load(), 2u);
  EXPECT_EQ(b.ring->records[0].hop, kReaderRead);
  EXPECT_EQ(a.ring->records[1].ns, 200u);

  for (uint32_t i = 2; i < kCapacity + 1; ++i)
    Append(*a.ring, kFrameTaken, 9, i);
  EXPECT_EQ(b.ring->records[0].hop, kFrameTaken);
  EXPECT_EQ(b.ring->records[0].ns, uint64_t(kCapacity));
  EXPECT_EQ(b.ring->records[1].hop, kCallbackEntered);
}

// The only test that opens this process's ring: it is mapped once, on the
// first use, from the variable set here.
TEST(HopTraceTest, TheFlushAfterAFramesMotionIsRecordedOnce) {
  TempDir dir;
  ASSERT_TRUE(CreateRingFile(dir.file("ring").c_str()));
  ASSERT_EQ(setenv(kEnvVariable, dir.file("ring").c_str(), 1), 0);
  ASSERT_TRUE(On());
  Mapped view(dir.file("ring"));
  ASSERT_NE(view.ring, nullptr);

  FrameTaken(41);
  Flushed(); // a flush before any motion (a button alone) is not the one
  MotionQueued();
  MotionQueued();
  Flushed();
  Flushed(); // the frame has had its flush
  MotionQueued();
  Flushed(); // a later pass's motion of the same frame
  std::vector<Record> records = Since(*view.ring, 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].hop, kFrameTaken);
  EXPECT_EQ(records[1].hop, kXFlushed);
  EXPECT_EQ(records[1].scanTime, 41);
  EXPECT_LE(records[0].ns, records[1].ns);

  // A new frame replaces one whose motion never came.
  FrameTaken(42);
  FrameTaken(43);
  MotionQueued();
  Flushed();
  records = Since(*view.ring, 2);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].hop, kXFlushed);
  EXPECT_EQ(records[2].scanTime, 43);
  unsetenv(kEnvVariable);
}
