// Enumeration of the touch screens over emulated hidraw devices: which devices
// are reported, with which path and serial, what is printed, and the locale it
// leaves behind.
#include "DeviceEnumeration.h"
#include "support/StdoutCapture.h"
#include "testbed/EmulatedTouchScreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace LumoVarnok;
using testing::ElementsAre;
using testing::MatchesRegex;
using testing::UnorderedElementsAreArray;

namespace {

// An absent serial is kept as nullopt, apart from an empty one, so tests can require that a device
// without a serial attribute is reported with none.
struct Reported {
  std::string path;
  std::optional<std::wstring> serial;
  bool operator==(const Reported &o) const {
    return path == o.path && serial == o.serial;
  }
};

// A null path becomes visible text, so comparisons show it instead of a string being built from
// null.
void CollectA(void *user, const char *path, const wchar_t *serial) {
  auto *list = static_cast<std::vector<Reported> *>(user);
  list->push_back(
      {path ? path : "(null path)",
       serial ? std::optional<std::wstring>(serial) : std::nullopt});
}

void CollectW(void *user, const wchar_t *path, const wchar_t *serial) {
  auto *list = static_cast<std::vector<Reported> *>(user);
  const std::wstring wide = path ? path : L"(null path)";
  // Each wide character is narrowed on its own, which is enough for the ASCII sysfs paths compared
  // here.
  list->push_back(
      {std::string(wide.begin(), wide.end()),
       serial ? std::optional<std::wstring>(serial) : std::nullopt});
}

std::vector<Reported> EnumerateA(const _HardwareID *list) {
  std::vector<Reported> reported;
  // The report ID a device must declare; the bench device added without report 55 is left out.
  EnumDevicesA(CollectA, &reported, list, kFeatureReportID);
  return reported;
}

std::vector<Reported> EnumerateW(const _HardwareID *list) {
  std::vector<Reported> reported;
  EnumDevicesW(CollectW, &reported, list, kFeatureReportID);
  return reported;
}

size_t OpenDescriptors() {
  size_t count = 0;
  // Counts entries of /proc/self/fd; any descriptor the iterator itself holds is counted the same
  // way every time, so counts can be compared.
  for ([[maybe_unused]] const auto &entry :
       std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// The emulation closes its side of a node's connection on its own thread, a
// moment after the client has closed the node; give it that moment.
size_t OpenDescriptorsSettled(size_t expected) {
  size_t count = OpenDescriptors();
  // At most 100 further reads 10 ms apart, ending early once the count is down to expected; the
  // last count is returned either way.
  for (int i = 0; i < 100 && count > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = OpenDescriptors();
  }
  return count;
}

// The count once the emulation has caught up with earlier opens and closes:
// the same over several reads in a row.
size_t OpenDescriptorsStable() {
  size_t count = OpenDescriptors();
  for (int same = 0, i = 0; same < 5 && i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = OpenDescriptors();
    // A changed count restarts the run: five equal reads in a row end it, or 200 reads of about 2
    // s in all, whichever comes first.
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

// Restores the process locale and one environment variable at the end.
class LocaleGuard {
public:
  explicit LocaleGuard(const char *variable) : m_name(variable) {
    // An unset variable leaves m_value empty, so the destructor unsets it again rather than
    // setting it to an empty string.
    if (const char *value = std::getenv(variable))
      m_value = value;
    // Copied into a string because the pointer setlocale returns can be overwritten by later
    // setlocale calls.
    m_locale = std::setlocale(LC_ALL, nullptr);
  }
  ~LocaleGuard() {
    if (m_value)
      setenv(m_name.c_str(), m_value->c_str(), 1);
    else
      unsetenv(m_name.c_str());
    std::setlocale(LC_ALL, m_locale.c_str());
  }

private:
  std::string m_name;
  std::optional<std::string> m_value;
  std::string m_locale;
};

// A bench of devices that the touch-screen enumeration must tell apart.
class DeviceEnumerationTest : public testing::Test {
protected:
  EmulatedTouchScreen bed;
};

TEST_F(DeviceEnumerationTest, ReportsListedUsbDevicesThatDeclareReport55) {
  const EmulatedDevice withSerial = bed.AddTouchScreen(0x2621, 0x2211, "SN-A");
  bed.AddTouchScreen(0x2621, 0x2301, "SN-B", /*withReportId55=*/false);
  bed.AddTouchScreen(0x26CF, 0x1941, "SN-C", true, /*usbAncestor=*/false);
  const EmulatedDevice noSerial =
      bed.AddTouchScreen(0x2621, 0x4A11, std::nullopt);
  const EmulatedDevice boot = bed.AddTouchScreen(0x2621, 0x2210, "SN-BOOT");
  bed.AddTouchScreen(0x1234, 0x5678, "SN-D");

  TouchScreenSpec oversized; // claims a descriptor larger than hidraw allows
  oversized.productId = 0x3301;
  oversized.reportedDescriptorSize = 5000;
  bed.AddTouchScreen(oversized);
  const EmulatedDevice noInfo = bed.AddTouchScreen(0x2621, 0x3401, "SN-E");
  bed.FailIoctl(noInfo, HidIoctl::RawInfo, EIO);
  const EmulatedDevice noDescriptor =
      bed.AddTouchScreen(0x2621, 0x4501, "SN-F");
  bed.FailIoctl(noDescriptor, HidIoctl::Descriptor, EIO);

  // Only withSerial and noSerial pass: missing report 55, no USB ancestor, unlisted IDs, an
  // oversized descriptor, or a failing info or descriptor ioctl each exclude one device.
  const std::vector<Reported> screens = {{withSerial.sysPath, L"SN-A"},
                                         {noSerial.sysPath, std::nullopt}};
  EXPECT_THAT(EnumerateA(TouchScreenHardwareIDs),
              UnorderedElementsAreArray(screens));
  EXPECT_THAT(EnumerateW(TouchScreenHardwareIDs),
              UnorderedElementsAreArray(screens));

  // boot is reported only against BootHardwareIDs, and none of the other devices is, so the two
  // lists select disjoint devices on this bench.
  const std::vector<Reported> bootScreens = {{boot.sysPath, L"SN-BOOT"}};
  EXPECT_THAT(EnumerateA(BootHardwareIDs),
              UnorderedElementsAreArray(bootScreens));
  EXPECT_THAT(EnumerateW(BootHardwareIDs),
              UnorderedElementsAreArray(bootScreens));
}

TEST_F(DeviceEnumerationTest, ClosesEveryDescriptorItOpens) {
  bed.AddTouchScreen(0x2621, 0x2211, "SN-A");
  bed.AddTouchScreen(0x2621, 0x2301, "SN-B", false);
  const EmulatedDevice noInfo = bed.AddTouchScreen(0x2621, 0x3401, "SN-E");
  bed.FailIoctl(noInfo, HidIoctl::RawInfo, EIO);
  bed.AddTouchScreen(0x26CF, 0x1941, "SN-C", true, false);

  EnumerateA(TouchScreenHardwareIDs); // warms up what libraries keep open
  // Taken only once the emulation has closed its side of the warm-up run.
  const size_t before = OpenDescriptorsStable();
  for (int i = 0; i < 5; ++i)
    EnumerateA(TouchScreenHardwareIDs);
  // Five more runs, over devices that include one with a failing info ioctl, must end at the same
  // count.
  EXPECT_EQ(before, OpenDescriptorsSettled(before));
}

TEST_F(DeviceEnumerationTest, PrintsItsProgress) {
  const EmulatedDevice screen = bed.AddTouchScreen(0x2621, 0x2211, "AB");
  StdoutCapture console;
  EnumerateA(TouchScreenHardwareIDs);
  const std::string path = screen.sysPath;
  EXPECT_THAT(
      console.Lines(),
      ElementsAre("LumoSdk: EnumDevice", "LumoSdk: udev_enumerate_new",
                  "LumoSdk: get syspath (devicePath) \"" + path + ".\"",
                  "LumoSdk: open devnode \"/dev/hidraw0\"",
                  MatchesRegex("LumoSdk: get handle [0-9]+ by devnode"),
                  MatchesRegex("LumoSdk: get device information from "
                               "handle [0-9]+"),
                  "LumoSdk: get device SN \"AB\"",
                  "LumoSdk: device has been get: \"" + path + "\",\"AB\"",
                  "LumoSdk: EnumDevice done."));
}

TEST_F(DeviceEnumerationTest, WithoutCallbackStillWalksTheDevices) {
  bed.AddTouchScreen(0x2621, 0x2211, "AB");
  StdoutCapture console;
  EnumDevicesA(nullptr, nullptr, TouchScreenHardwareIDs, kFeatureReportID);
  EnumDevicesW(nullptr, nullptr, TouchScreenHardwareIDs, kFeatureReportID);
  // Each run prints the same nine lines as in PrintsItsProgress, so two runs give 18 even though
  // no callback receives the device.
  EXPECT_EQ(18u, console.Lines().size());
}

TEST_F(DeviceEnumerationTest, LeavesTheProcessInTheCLocale) {
  LocaleGuard guard("LC_ALL");
  bed.AddTouchScreen(0x2621, 0x2211, "AB");
  // Starts in C.UTF-8 so the check shows the enumeration switching the locale to C.
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C.UTF-8"));
  EnumerateA(TouchScreenHardwareIDs);
  EXPECT_STREQ("C", std::setlocale(LC_ALL, nullptr));
}

TEST_F(DeviceEnumerationTest, ConvertsTheSerialInTheEnvironmentsLocale) {
  LocaleGuard guard("LC_ALL");
  bed.AddTouchScreen(0x2621, 0x2211, "Z\xC3\xA4-1"); // "Zä-1" in UTF-8
  // The environment asks for UTF-8 while the process locale stays C; the two bytes after Z become
  // one character only if the serial is converted in the environment's locale.
  setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "C"); // the process itself still runs in "C"
  const std::vector<Reported> reported = EnumerateA(TouchScreenHardwareIDs);
  ASSERT_EQ(1u, reported.size());
  EXPECT_EQ(std::optional<std::wstring>(L"Z\u00E4-1"), reported[0].serial);
  EXPECT_STREQ("C", std::setlocale(LC_ALL, nullptr));
}

TEST_F(DeviceEnumerationTest, ForwardPassesANullPathOn) {
  std::vector<Reported> reported;
  DeviceCallbackAdapter adapter{CollectW, &reported};
  // A null path is passed on as null, and the narrow "/sys/x" reaches the wide callback as the
  // same text.
  DeviceCallbackAdapter::forward(&adapter, nullptr, L"S");
  DeviceCallbackAdapter::forward(&adapter, "/sys/x", nullptr);
  EXPECT_THAT(reported, ElementsAre(Reported{"(null path)", L"S"},
                                    Reported{"/sys/x", std::nullopt}));
}

} // namespace
