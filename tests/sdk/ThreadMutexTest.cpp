#include "ThreadMutex.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace LumoVarnok;

namespace {

// What another thread's attempt to take the mutex finds: 0 when it got it
// (and gave it back), EBUSY while someone holds it.
int TryFromAnotherThread(void *mutex) {
  int result = -1;
  std::thread([&] {
    auto *raw = static_cast<pthread_mutex_t *>(mutex);
    result = pthread_mutex_trylock(raw);
    if (result == 0)
      pthread_mutex_unlock(raw);
  }).join();
  return result;
}

TEST(ThreadMutexTest, LockExcludesOtherThreads) {
  void *mutex = CreateMutex();
  ASSERT_NE(nullptr, mutex);
  EXPECT_EQ(0, TryFromAnotherThread(mutex));

  Lock(mutex);
  EXPECT_EQ(EBUSY, TryFromAnotherThread(mutex));

  // A second thread's Lock gets past only after the holder's Unlock.
  std::atomic<bool> calling{false}, unlocked{false}, acquired{false};
  bool unlockedWhenAcquired = false;
  std::thread other([&] {
    calling = true;
    Lock(mutex);
    unlockedWhenAcquired = unlocked.load();
    acquired = true;
    Unlock(mutex);
  });
  ASSERT_TRUE(WaitFor([&] { return calling.load(); }));
  // Time for a Lock that does not wait to show itself; a Lock that waits
  // passes whatever the pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  unlocked = true;
  Unlock(mutex);
  if (!WaitFor([&] { return acquired.load(); })) {
    other.detach(); // stuck in Lock for good: the mutex stays allocated
    FAIL() << "the waiting thread never got the mutex after Unlock";
  }
  other.join();
  EXPECT_TRUE(unlockedWhenAcquired);
  EXPECT_EQ(0, TryFromAnotherThread(mutex));
  CloseMutex(mutex);
}

TEST(ThreadMutexTest, NoIncrementIsLostUnderTheLock) {
  void *mutex = CreateMutex();
  ASSERT_NE(nullptr, mutex);
  long counter = 0; // plain on purpose: only the mutex protects it
  // The threads start counting together, so that their increments overlap.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < 4)
        std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        Lock(mutex);
        // Read, give the processor away, write: without the mutex another
        // thread would update the counter in between and one of the two
        // increments would be lost.
        const long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        Unlock(mutex);
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(4 * 2000, counter);
  CloseMutex(mutex);
}

TEST(ThreadMutexTest, NullHandlesDoNothing) {
  Lock(nullptr);
  Unlock(nullptr);
  CloseMutex(nullptr);
}

} // namespace
