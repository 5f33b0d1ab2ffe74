// The platform sleep: a zero sleep returns at once without entering the
// kernel (the command exchange sleeps 0 ms once per request). The system
// calls are counted by wrapping nanosleep at link time.
#include "ThreadContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

namespace {
std::atomic<int> g_nanosleeps{0};
} // namespace

extern "C" int __real_nanosleep(const timespec *request, timespec *remaining);
extern "C" int __wrap_nanosleep(const timespec *request, timespec *remaining) {
  ++g_nanosleeps;
  return __real_nanosleep(request, remaining);
}

namespace {

TEST(SleepTest, ZeroSleepMakesNoSystemCall) {
  g_nanosleeps = 0;
  for (int i = 0; i < 100; ++i)
    LumoVarnok::Sleep(0);
  EXPECT_EQ(0, g_nanosleeps.load());

  LumoVarnok::Sleep(1); // and a real sleep still sleeps
  EXPECT_EQ(1, g_nanosleeps.load());
}

} // namespace
