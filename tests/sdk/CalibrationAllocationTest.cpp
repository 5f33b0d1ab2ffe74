// The preview allocates one array of point pairs per call. When that
// allocation cannot be made, the call fails with -1 before any exchange and
// no exception leaves the library. The allocation is made to fail by
// wrapping the nothrow array new at link time (-Wl,--wrap), so the library's
// own code runs unchanged.
#include "CalibrationFixture.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<bool> g_failArrays{false};
std::atomic<int> g_arrayRequests{0};
} // namespace

extern "C" void *__real__ZnamRKSt9nothrow_t(std::size_t size,
                                            const std::nothrow_t &tag);
extern "C" void *__wrap__ZnamRKSt9nothrow_t(std::size_t size,
                                            const std::nothrow_t &tag) {
  ++g_arrayRequests;
  if (g_failArrays)
    return nullptr;
  return __real__ZnamRKSt9nothrow_t(size, tag);
}

namespace {

using CalibrationAllocationTest = CalibrationFixture;

const std::vector<float> kPoints = {0,    0, 0, 0,    1000, 0,
                                    2000, 0, 0, 1000, 0,    3000};

TEST_F(CalibrationAllocationTest, FailedAllocationFailsWithoutIo) {
  g_failArrays = true;
  g_arrayRequests = 0;
  EXPECT_EQ(-1, Preview(kPoints));
  g_failArrays = false;
  EXPECT_EQ(1, g_arrayRequests.load()); // the failure came from the wrap
  EXPECT_EQ(0u, FeatureCalls());

  // The same call with the allocation granted goes through.
  EXPECT_EQ(0, Preview(kPoints));
}

} // namespace
