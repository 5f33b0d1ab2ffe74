/*
 * Emulates /dev/uinput inside a umockdev testbed. The constructor adds the device node and
 * attaches an ioctl base, whose two handlers run on umockdev's worker thread and record into the
 * shared State. Answer turns each ioctl into UinputSetup fields or an errno, and writes are split
 * into input_event records. Test threads read the state through Setup, TakeEvents and
 * WaitForEvents under the same mutex, and the written condition variable wakes waiters after each
 * write.
 */
#include "EmulatedUinput.h"

#include <umockdev.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <linux/input.h>
#include <linux/uinput.h>

// The sizeof of this array counts the terminating NUL, so "input77" takes 8 bytes and any
// UI_GET_SYSNAME buffer shorter than 8 is refused.
const char EmulatedUinput::kSysName[] = "input77";

struct EmulatedUinput::State {
  UMockdevIoctlBase *handler = nullptr;
  mutable std::mutex mutex;
  std::condition_variable written; // an event arrived
  UinputSetup setup;
  std::vector<UinputEvent> events;
  // The errno that UI_DEV_CREATE answers with; 0 lets creation succeed and be counted.
  int failCreate = 0;
};

std::ostream &operator<<(std::ostream &out, const UinputEvent &e) {
  return out << "{" << e.type << ", " << e.code << ", " << e.value << "}";
}

namespace {

using State = EmulatedUinput::State;

constexpr unsigned kUinputVersion = 5;

// The argument passed by value (UI_SET_*BIT).
unsigned long ValueArgument(UMockdevIoctlClient *client) {
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  unsigned long value = 0;
  // A shorter argument leaves value at 0, so such a UI_SET_*BIT request records bit 0.
  if (arg && arg->data && arg->data_len >= static_cast<int>(sizeof value))
    std::memcpy(&value, arg->data, sizeof value);
  return value;
}

// The argument as size bytes of the client's memory; null when unreadable.
// Changes go back to the client when the request completes.
UMockdevIoctlData *Resolve(UMockdevIoctlClient *client, size_t size) {
  GError *error = nullptr;
  UMockdevIoctlData *data = umockdev_ioctl_data_resolve(
      umockdev_ioctl_client_get_arg(client), 0, size, &error);
  if (error)
    g_error_free(error);
  // A resolved buffer shorter than asked for is dropped, so the callers' memcpy of size bytes
  // stays in bounds and they answer EFAULT instead.
  if (data && static_cast<size_t>(data->data_len) < size) {
    g_object_unref(data);
    data = nullptr;
  }
  return data;
}

// Answers one request; returns the errno, 0 for success.
int Answer(State &state, UMockdevIoctlClient *client, unsigned long request) {
  UinputSetup &setup = state.setup;
  switch (request) {
  case UI_SET_EVBIT:
    setup.evBits.insert(static_cast<int>(ValueArgument(client)));
    return 0;
  case UI_SET_KEYBIT:
    setup.keyBits.insert(static_cast<int>(ValueArgument(client)));
    return 0;
  case UI_SET_ABSBIT:
    setup.absBits.insert(static_cast<int>(ValueArgument(client)));
    return 0;
  case UI_SET_RELBIT:
    setup.relBits.insert(static_cast<int>(ValueArgument(client)));
    return 0;
  case UI_SET_PROPBIT:
    setup.propBits.insert(static_cast<int>(ValueArgument(client)));
    return 0;
  case UI_DEV_CREATE:
    // A forced failure leaves creates unchanged, so a test sees only the successful creations.
    if (state.failCreate)
      return state.failCreate;
    ++setup.creates;
    return 0;
  case UI_DEV_DESTROY:
    ++setup.destroys;
    return 0;
  default:
    break;
  }

  // These requests pass a pointer into the client's memory; an unreadable pointer answers EFAULT
  // and changes nothing.
  if (request == UI_GET_VERSION) {
    UMockdevIoctlData *data = Resolve(client, sizeof(unsigned));
    if (!data)
      return EFAULT;
    std::memcpy(data->data, &kUinputVersion, sizeof kUinputVersion);
    g_object_unref(data);
    return 0;
  }
  if (request == UI_DEV_SETUP) {
    UMockdevIoctlData *data = Resolve(client, sizeof(uinput_setup));
    if (!data)
      return EFAULT;
    uinput_setup s;
    std::memcpy(&s, data->data, sizeof s);
    g_object_unref(data);
    // The client may fill the whole name array with no NUL; strnlen stops at the array's size.
    setup.name.assign(s.name, strnlen(s.name, sizeof s.name));
    setup.bustype = s.id.bustype;
    return 0;
  }
  if (request == UI_ABS_SETUP) {
    UMockdevIoctlData *data = Resolve(client, sizeof(uinput_abs_setup));
    if (!data)
      return EFAULT;
    uinput_abs_setup s;
    std::memcpy(&s, data->data, sizeof s);
    g_object_unref(data);
    const UinputAxis axis{s.absinfo.minimum, s.absinfo.maximum};
    // Setting the same code up again overwrites the earlier axis; absX and absY mirror the map for
    // the two common axes.
    setup.abs[s.code] = axis;
    if (s.code == ABS_X)
      setup.absX = axis;
    else if (s.code == ABS_Y)
      setup.absY = axis;
    return 0;
  }
  // UI_GET_SYSNAME carries the buffer length in its size field.
  if (_IOC_TYPE(request) == UINPUT_IOCTL_BASE && _IOC_NR(request) == 44 &&
      _IOC_DIR(request) == _IOC_READ) {
    const size_t length = _IOC_SIZE(request);
    // The length comes from the request code. With length 16, the check passes, 16 bytes are
    // resolved and 8 are copied, NUL included, leaving the rest of the client's buffer untouched.
    if (length < sizeof EmulatedUinput::kSysName)
      return EINVAL;
    UMockdevIoctlData *data = Resolve(client, length);
    if (!data)
      return EFAULT;
    std::memcpy(data->data, EmulatedUinput::kSysName,
                sizeof EmulatedUinput::kSysName);
    g_object_unref(data);
    return 0;
  }
  // Any other request is kept for the test to inspect and refused with ENOTTY.
  setup.unknownRequests.push_back(request);
  return ENOTTY;
}

gboolean OnHandleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                       gpointer user) {
  auto *state = static_cast<State *>(user);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  int err;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    err = Answer(*state, client, request);
  }
  // A failure completes with -1 and its errno, success with 0; returning TRUE marks the request as
  // handled.
  umockdev_ioctl_client_complete(client, err ? -1 : 0, err);
  return TRUE;
}

// Each write carries whole input_event records.
gboolean OnHandleWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                       gpointer user) {
  auto *state = static_cast<State *>(user);
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  const size_t length = arg && arg->data && arg->data_len > 0
                            ? static_cast<size_t>(arg->data_len)
                            : 0;
  // A write of two and a half records is refused whole with EINVAL, and none of it is stored.
  if (length == 0 || length % sizeof(input_event) != 0) {
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return TRUE;
  }
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    for (size_t at = 0; at < length; at += sizeof(input_event)) {
      input_event e;
      std::memcpy(&e, arg->data + at, sizeof e);
      state->events.push_back({e.type, e.code, e.value});
    }
  }
  // The notify comes after the lock is released; each waiter re-checks the count under the mutex.
  state->written.notify_all();
  // The full length is reported as written, as the data was consumed in whole records.
  umockdev_ioctl_client_complete(client, static_cast<long>(length), 0);
  return TRUE;
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "EmulatedUinput: %s\n", what);
  std::abort();
}

} // namespace

EmulatedUinput::EmulatedUinput(UMockdevTestbed *testbed)
    : m_pTestbed(testbed), m_pState(std::make_unique<State>()) {
  GError *error = nullptr;
  if (!umockdev_testbed_add_from_string(
          m_pTestbed,
          "P: /devices/virtual/misc/uinput\nN: uinput\n"
          "E: SUBSYSTEM=misc\nE: DEVNAME=/dev/uinput\nA: dev=10:223\n",
          &error)) {
    if (error)
      g_error_free(error);
    // Fail aborts, so the constructor never returns with the node added but no handler attached.
    Fail("cannot add /dev/uinput");
  }
  m_pState->handler = umockdev_ioctl_base_new();
  g_signal_connect(m_pState->handler, "handle-ioctl", G_CALLBACK(OnHandleIoctl),
                   m_pState.get());
  g_signal_connect(m_pState->handler, "handle-write", G_CALLBACK(OnHandleWrite),
                   m_pState.get());
  // umockdev hands requests to its worker thread in code ThreadSanitizer
  // cannot see; the handlers take the state's mutex, so taking it here once
  // orders the state's set-up before the first request.
  { std::lock_guard<std::mutex> lock(m_pState->mutex); }
  if (!umockdev_testbed_attach_ioctl(m_pTestbed, "/dev/uinput",
                                     m_pState->handler, nullptr))
    Fail("cannot attach the handler to /dev/uinput");
}

EmulatedUinput::~EmulatedUinput() {
  umockdev_testbed_detach_ioctl(m_pTestbed, "/dev/uinput", nullptr);
  { std::lock_guard<std::mutex> lock(m_pState->mutex); } // the last request
  g_object_unref(m_pState->handler);
}

void EmulatedUinput::FailCreate(int errnoValue) {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  m_pState->failCreate = errnoValue;
}

UinputSetup EmulatedUinput::Setup() const {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  return m_pState->setup;
}

std::vector<UinputEvent> EmulatedUinput::TakeEvents() {
  std::lock_guard<std::mutex> lock(m_pState->mutex);
  std::vector<UinputEvent> taken;
  // The swap leaves the stored list empty, so the next call returns only events written after this
  // one.
  taken.swap(m_pState->events);
  return taken;
}

bool EmulatedUinput::WaitForEvents(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_pState->mutex);
  // With a predicate, wait_for returns the predicate's value, so a count already reached (or 0)
  // returns true at once, and a timeout returns false only if the count is still short.
  return m_pState->written.wait_for(
      lock, std::chrono::milliseconds(timeoutMs),
      [&] { return m_pState->events.size() >= count; });
}
