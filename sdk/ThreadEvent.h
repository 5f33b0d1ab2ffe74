// Signalable events. ClickThreadEvent sets an event and wakes one waiter;
// WaitForThreadEvent waits for it and consumes the signal; CheckThreadEvent
// only looks. The SDK uses them both as auto-reset wake-up signals and as stop
// flags that a loop looks at and nobody resets. Any thread may call these
// operations; a null handle makes each of them do nothing (Check: false).
// The operations are declared (and exported) in <Lumo/LumoVarnok.h>; this
// adds the record behind a handle and its descriptor for poll().
#ifndef LUMO_THREADEVENT_H
#define LUMO_THREADEVENT_H

#include <Lumo/LumoVarnok.h>

#include <pthread.h>

namespace LumoVarnok {

// The record behind an event handle.
struct _ThreadEvent {
  bool signalled = false; // guarded by mutex
  pthread_mutex_t mutex{};
  pthread_cond_t condition{};
  // An eventfd that is readable exactly while the event is signalled, so that
  // a thread can wait for the event and a descriptor together with poll().
  // Created on first demand (ThreadEventPollFd), guarded by mutex; -1 before.
  int pollFd = -1;
};

// A descriptor that poll() reports readable (POLLIN) while the event is
// signalled; owned by the event. -1 for a null handle or when no descriptor
// can be created.
int ThreadEventPollFd(void *event);

// ClickThreadEvent, but the waiter is woken after the event's mutex is let
// go, so that a waiter on another core does not wake into a held mutex and
// sleep once more (a second context switch for every signal). Only for an
// event that nobody can close before this returns, for example one that the
// clicking thread's joiner closes: a waiter that closed the event as soon as
// it saw the signal would leave this call waking a freed condition.
void ClickThreadEventUnlocked(void *event);

} // namespace LumoVarnok

#endif // LUMO_THREADEVENT_H
