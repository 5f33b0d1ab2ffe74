// Threads of libLumo that start parked: the thread exists and runs, but waits
// before its entry function until ResumeThread lets it go. Any thread may call
// these operations; a null handle makes each of them do nothing. The
// operations are declared (and exported) in <Lumo/LumoVarnok.h>; this adds
// the record behind a handle and the creation of a named thread.
#ifndef LUMO_THREADCONTEXT_H
#define LUMO_THREADCONTEXT_H

#include <Lumo/LumoVarnok.h>

#include <atomic>
#include <pthread.h>

namespace LumoVarnok {

// The record behind a thread handle.
struct _ThreadContext {
  pthread_t thread{};
  ThreadEntry entry = nullptr;
  void *argument = nullptr;
  // The thread's name as tools show it (ps -L, top -H, gdb); null keeps the
  // creator's. At most 15 characters.
  const char *name = nullptr;
  // Guards started and resumed (and the two conditions that announce them).
  pthread_mutex_t mutex{};
  pthread_cond_t startedCondition{};
  bool started = false; // set by the new thread as soon as it runs
  pthread_cond_t resumeCondition{};
  bool resumed = false; // set by ResumeThread
  // Set by ThreadJoin once the thread has been joined, so that CloseThread
  // does not detach a thread that no longer exists. Touched only by the
  // handle's owner.
  bool joined = false;
  // The record is shared by the handle and the running thread until the
  // thread is past its start-up; whoever lets go last frees it.
  std::atomic<int> references{0};
};

// CreateSuspendedThread for a thread that carries a name (null keeps the
// creator's). Returns when the thread has started, taken its name and
// parked; null when it cannot be created.
//
// Of the exported operations: run's context is the _ThreadContext; ThreadJoin
// returns 0 again for a thread that has been joined already; CloseThread
// releases a thread that is still parked without running its entry
// function; Sleep(0) returns at once, without a system call.
void *CreateSuspendedThread(ThreadEntry entry, void *argument,
                            const char *name);

} // namespace LumoVarnok

#endif // LUMO_THREADCONTEXT_H
