// watch [--raw] [--touch] [--keys] [--diag]: decoded reports as they arrive.
//
// Threads: libLumo's dispatcher thread calls the callbacks, which print one
// line per record; the main thread sleeps on an eventfd that the SIGINT and
// SIGTERM handler writes to, and then unregisters the callbacks (which
// returns once the library's threads have ended).
#include "Commands.h"
#include "Console.h"
#include "TouchScreenChoice.h"

#include <Lumo/Lumo.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumoctl {

namespace {

using Clock = std::chrono::steady_clock;

enum Kind { kRaw, kTouch, kKeys, kDiag, kKinds };

const char *const kKindNames[kKinds] = {"raw touch", "touch", "virtual keys",
                                        "diagnosis"};
const char *const kKindOptions[kKinds] = {"--raw", "--touch", "--keys",
                                          "--diag"};
const char *const kKindTags[kKinds] = {"raw", "touch", "key", "diag"};

// What the callbacks share. Touched by the dispatcher thread only while a
// callback is registered, and by the main thread before registration and
// after the last unregistration has returned (which joins the dispatcher).
struct WatchState {
  FILE *out = nullptr;
  unsigned long counts[kKinds] = {};
  std::deque<Clock::time_point> recent[kKinds]; // the last second's records
};

struct Slot {
  WatchState *state;
  Kind kind;
};

// Records of this kind in the second up to now (this one included).
unsigned Rate(WatchState &state, Kind kind) {
  const Clock::time_point now = Clock::now();
  std::deque<Clock::time_point> &recent = state.recent[kind];
  recent.push_back(now);
  while (now - recent.front() > std::chrono::seconds(1))
    recent.pop_front();
  ++state.counts[kind];
  return static_cast<unsigned>(recent.size());
}

void OnTouch(void *user, const void *record) {
  const Slot *slot = static_cast<const Slot *>(user);
  _TouchPoint point;
  std::memcpy(&point, record, sizeof point);
  const unsigned rate = Rate(*slot->state, slot->kind);
  std::fprintf(slot->state->out,
               "%-5s id=%u tip=%u x=%.0f y=%.0f w=%.0f h=%.0f scan=%u  "
               "%u/s\n",
               kKindTags[slot->kind], point.contactId, point.tip, point.x,
               point.y, point.width, point.height, point.scanTime, rate);
}

void OnKey(void *user, const void *record) {
  const Slot *slot = static_cast<const Slot *>(user);
  const _VirtualKeyEvent *key = static_cast<const _VirtualKeyEvent *>(record);
  const unsigned rate = Rate(*slot->state, slot->kind);
  std::fprintf(slot->state->out, "%-5s %u %s  %u/s\n", kKindTags[slot->kind],
               key->key, key->state ? "pressed" : "released", rate);
}

void OnDiagnosis(void *user, const void *record) {
  const Slot *slot = static_cast<const Slot *>(user);
  const unsigned rate = Rate(*slot->state, slot->kind);
  std::fprintf(slot->state->out, "%-5s %s  %u/s\n", kKindTags[slot->kind],
               Hex(static_cast<const unsigned char *>(record), 63).c_str(),
               rate);
}

// Written by the signal handler; read by the main thread.
int g_stopEvent = -1;

void OnStopSignal(int) {
  const int saved = errno;
  const uint64_t one = 1;
  if (write(g_stopEvent, &one, sizeof one) < 0) {
    // Nothing to do: the counter is already non-zero.
  }
  errno = saved;
}

// Installs the handler for SIGINT and SIGTERM; false on failure.
bool CatchStopSignals() {
  g_stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g_stopEvent < 0)
    return false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0 &&
         sigaction(SIGTERM, &action, nullptr) == 0;
}

// Sleeps until a stop signal arrives.
void WaitForStopSignal() {
  pollfd wait{g_stopEvent, POLLIN, 0};
  while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
  }
}

using Register = int (*)(void *, LumoReportCallback, void *);
const Register kRegister[kKinds] = {
    LumoRegisterRawtouchCallback, LumoRegisterTouchCallback,
    LumoRegisterVirtualKeyCallback, LumoRegisterDiagnosisCallback};
const LumoReportCallback kCallbacks[kKinds] = {OnTouch, OnTouch, OnKey,
                                               OnDiagnosis};

} // namespace

int RunWatch(const Invocation &call) {
  const char *op = "watch";
  bool wanted[kKinds] = {};
  bool any = false;
  for (const std::string &word : call.words) {
    int kind = 0;
    while (kind < kKinds && word != kKindOptions[kind])
      ++kind;
    if (kind == kKinds)
      return Console::Fail(
          op, "unknown option " + word + " (--raw, --touch, --keys, --diag)",
          kExitUsage);
    wanted[kind] = any = true;
  }
  if (!any)
    for (bool &w : wanted)
      w = true;

  OpenScreen screen;
  if (const int status = screen.Open(op, call.device))
    return status;
  if (!CatchStopSignals())
    return Console::Fail(op, "cannot install the Ctrl-C handler");

  WatchState state;
  state.out = Console::Out();
  Slot slots[kKinds];
  void *manager = nullptr;
  if (LumoCreateCallbackManager(&manager, screen.Handle()) != 0)
    return Console::Fail(op, "cannot create a callback manager");
  std::string names;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!wanted[kind])
      continue;
    slots[kind] = {&state, static_cast<Kind>(kind)};
    if (kRegister[kind](manager, kCallbacks[kind], &slots[kind]) != 0) {
      LumoDeleteCallbackManager(manager);
      return Console::Fail(op, std::string("cannot receive ") +
                                   kKindNames[kind] + " reports");
    }
    names += (names.empty() ? "" : ", ") + std::string(kKindNames[kind]);
  }
  const Clock::time_point start = Clock::now();
  std::fprintf(state.out, "watching %s: %s; Ctrl-C stops\n",
               screen.Screen().node.c_str(), names.c_str());

  WaitForStopSignal();
  LumoDeleteCallbackManager(manager); // returns once no callback runs
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  unsigned long total = 0;
  std::string counts;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!wanted[kind])
      continue;
    total += state.counts[kind];
    counts += Format("%s%s %lu", counts.empty() ? "" : ", ", kKindNames[kind],
                     state.counts[kind]);
  }
  std::fprintf(state.out, "stopped after %.1f s: %lu records (%s)\n", seconds,
               total, counts.c_str());
  return kExitOk;
}

} // namespace lumoctl
