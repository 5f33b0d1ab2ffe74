// An emulated /dev/uinput in a umockdev testbed: the ioctl handler answers
// the requests that make a virtual input device (version, event bits, axis
// and device set-up, create, system name, destroy) and keeps what they
// said; the write handler keeps every input_event written to the node.
//
//   UMockdevTestbed *tb = umockdev_testbed_new();
//   EmulatedUinput uinput(tb);
//   ... the code under test opens /dev/uinput ...
//   uinput.Setup().name, uinput.TakeEvents()
//
// umockdev answers on its own worker thread: every accessor takes a copy
// under the fixture's lock.
#ifndef TESTS_SUPPORT_EMULATEDUINPUT_H
#define TESTS_SUPPORT_EMULATEDUINPUT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

struct UinputEvent {
  uint16_t type = 0, code = 0;
  int32_t value = 0;
  bool operator==(const UinputEvent &o) const {
    return type == o.type && code == o.code && value == o.value;
  }
};
std::ostream &operator<<(std::ostream &out, const UinputEvent &e);

struct UinputAxis {
  int32_t minimum = 0, maximum = 0;
};

// What the device's creator set up.
struct UinputSetup {
  std::string name;
  uint16_t bustype = 0;
  std::set<int> evBits, keyBits, absBits, relBits, propBits;
  UinputAxis absX, absY;         // from UI_ABS_SETUP
  std::map<int, UinputAxis> abs; // every axis set up, by code
  int creates = 0, destroys = 0;
  std::vector<unsigned long> unknownRequests;
};

class EmulatedUinput {
public:
  static const char kSysName[]; // what UI_GET_SYSNAME answers

  // Adds /dev/uinput to the testbed (not owned; it must outlive this).
  explicit EmulatedUinput(UMockdevTestbed *testbed);
  ~EmulatedUinput();
  EmulatedUinput(const EmulatedUinput &) = delete;
  EmulatedUinput &operator=(const EmulatedUinput &) = delete;

  // UI_DEV_CREATE fails with this errno from now on (0: succeeds).
  void FailCreate(int errnoValue);

  UinputSetup Setup() const;
  // The events written since the last call.
  std::vector<UinputEvent> TakeEvents();
  // Waits until at least count events are waiting to be taken; false when
  // fewer are there after timeoutMs.
  bool WaitForEvents(size_t count, int timeoutMs);

  struct State;

private:
  UMockdevTestbed *m_pTestbed;
  std::unique_ptr<State> m_pState;
};

#endif
