// The exported touch-screen functions and the platform layer, through the
// shared library as a program links it, and the library's exported symbols.
#include "testbed/EmulatedTouchScreen.h"

#include <Lumo/Lumo.h>
#include <Lumo/LumoVarnok.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// One device as an enumeration callback reported it. A null serial is stored as an empty string,
// so hasSerial is what tells a null serial apart from an empty one.
struct Found {
  std::string path;
  std::wstring serial;
  bool hasSerial;
};

// Callback for the narrow enumerators. `user` must point to a std::vector<Found>, and each call
// appends one entry to it.
void CollectA(void *user, const char *path, const wchar_t *serial) {
  static_cast<std::vector<Found> *>(user)->push_back(
      {path, serial ? serial : L"", serial != nullptr});
}

void CollectW(void *user, const wchar_t *path, const wchar_t *serial) {
  // Narrows the path by converting each wchar_t to char one to one, so it compares equal to
  // sysPath only when the path is plain ASCII.
  const std::wstring wide(path);
  static_cast<std::vector<Found> *>(user)->push_back(
      {std::string(wide.begin(), wide.end()), serial ? serial : L"",
       serial != nullptr});
}

TEST(LumoTouchScreenTest, EnumerateOpenReadSerialAndClose) {
  EmulatedTouchScreen bed;
  // Both devices share a vendor ID but differ in product ID. The assertions below show that the
  // touch-screen enumerators report only the 0x2211 device and the boot enumerators only the
  // 0x4510 one.
  const EmulatedDevice screen = bed.AddTouchScreen(0x2621, 0x2211, "AB");
  const EmulatedDevice boot = bed.AddTouchScreen(0x2621, 0x4510, "BOOT");

  std::vector<Found> found;
  LumoEnumTouchScreensA(CollectA, &found);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(screen.sysPath, found[0].path);
  EXPECT_EQ(L"AB", found[0].serial);
  // The narrow enumeration must leave the global locale at "C", the locale every C program starts
  // in.
  EXPECT_STREQ("C", std::setlocale(LC_ALL, nullptr));

  found.clear();
  LumoEnumTouchScreensW(CollectW, &found);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(screen.sysPath, found[0].path);

  found.clear();
  // Both calls append to the same vector, so entry 0 comes from the narrow call and entry 1 from
  // the wide call.
  LumoEnumBootA(CollectA, &found);
  LumoEnumBootW(CollectW, &found);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ(boot.sysPath, found[0].path);
  EXPECT_EQ(boot.sysPath, found[1].path);
  EXPECT_EQ(L"BOOT", found[1].serial);

  void *handle = nullptr;
  // Opening fails with -1 for the device node and succeeds with 0 for the sysfs path.
  EXPECT_EQ(-1, LumoOpenTouchScreenA(screen.devNode.c_str(), &handle));
  ASSERT_EQ(0, LumoOpenTouchScreenA(screen.sysPath.c_str(), &handle));
  wchar_t serial[8];
  unsigned int size = 0;
  // The buffer size is in bytes. Eight bytes cannot hold "AB" plus its terminator: that is three
  // wchar_t of four bytes each on this platform, 12 bytes. The call fails but still reports the 12
  // it needs.
  EXPECT_EQ(-1, LumoGetTouchScreenSerialNumber(handle, serial, 8, &size));
  EXPECT_EQ(12u, size);
  EXPECT_EQ(
      0, LumoGetTouchScreenSerialNumber(handle, serial, sizeof serial, &size));
  EXPECT_EQ(std::wstring(L"AB"), serial);
  EXPECT_EQ(0, LumoCloseTouchScreen(handle));
  // A null handle makes both close and the serial query fail with -1 instead of crashing.
  EXPECT_EQ(-1, LumoCloseTouchScreen(nullptr));
  EXPECT_EQ(-1, LumoGetTouchScreenSerialNumber(nullptr, serial, sizeof serial,
                                               &size));

  const std::wstring widePath(screen.sysPath.begin(), screen.sysPath.end());
  ASSERT_EQ(0, LumoOpenTouchScreenW(widePath.c_str(), &handle));
  EXPECT_EQ(0, LumoCloseTouchScreen(handle));
  EXPECT_EQ(-1, LumoOpenTouchScreenW(L"/dev/hidraw0", &handle));
}

// Every operation of the platform layer, called through the shared library:
// a name the library does not export fails to link this test.
TEST(LumoTouchScreenTest, PlatformLayerThroughTheSharedLibrary) {
  using namespace LumoVarnok;

  void *mutex = CreateMutex();
  ASSERT_NE(nullptr, mutex);
  Lock(mutex);
  Unlock(mutex);
  CloseMutex(mutex);

  void *event = CreateThreadEvent();
  ASSERT_NE(nullptr, event);
  EXPECT_FALSE(CheckThreadEvent(event));
  ClickThreadEvent(event);
  // Checking does not clear the signal, because the wait that follows still returns at once.
  EXPECT_TRUE(CheckThreadEvent(event));
  WaitForThreadEvent(event); // consumes the signal
  EXPECT_FALSE(CheckThreadEvent(event));

  // A parked thread runs its entry only once resumed.
  struct Probe {
    // Atomic because the new thread writes it while this thread reads it.
    std::atomic<bool> entered{false};
    void *event;
  } probe;
  probe.event = event;
  void *thread = CreateSuspendedThread(
      [](void *argument) {
        Probe *p = static_cast<Probe *>(argument);
        p->entered = true;
        ClickThreadEvent(p->event);
      },
      &probe);
  ASSERT_NE(nullptr, thread);
  // Gives the thread five milliseconds in which it would have run its entry if it were not parked.
  Sleep(5);
  EXPECT_FALSE(probe.entered);
  ResumeThread(thread);
  // The same event is reused. The earlier wait cleared it, so this wait returns only after the
  // entry has clicked it.
  WaitForThreadEvent(event);
  EXPECT_EQ(0, ThreadJoin(thread));
  EXPECT_TRUE(probe.entered);
  CloseThread(thread);
  // run is the body every such thread runs; exported for thread creation.
  void *(*body)(void *) = run;
  EXPECT_NE(nullptr, body);

  EmulatedTouchScreen bed;
  const EmulatedDevice screen = bed.AddTouchScreen(0x2621, 0x2211, "AB");
  const _HardwareID list[] = {{0x2621, 0x2211}, {0, 0}};
  std::vector<Found> found;
  EnumDevicesA(CollectA, &found, list, kFeatureReportID);
  EnumDevicesW(CollectW, &found, list, kFeatureReportID);
  // The adapter forwards to CollectW with &found. Together with the two enumerations this makes
  // the three entries checked below.
  DeviceCallbackAdapter adapter{CollectW, &found};
  DeviceCallbackAdapter::forward(&adapter, screen.sysPath.c_str(), L"AB");
  ASSERT_EQ(3u, found.size());
  for (const Found &f : found) {
    EXPECT_EQ(screen.sysPath, f.path);
    EXPECT_EQ(L"AB", f.serial);
  }

  void *device = nullptr;
  ASSERT_TRUE(OpenDeviceA(screen.sysPath.c_str(), &device));
  wchar_t serial[8];
  unsigned int size = 0;
  // With 32 bytes of room the query succeeds and still reports the 12 bytes it used.
  EXPECT_TRUE(GetDeviceSerialNumber(device, serial, sizeof serial, &size));
  EXPECT_EQ(12u, size);
  unsigned char report[64] = {};
  EXPECT_TRUE(GetFeature(device, report, 0)); // no I/O
  EXPECT_FALSE(SetFeature(nullptr, report, sizeof report));
  ClickThreadEvent(event); // already stopped: returns without reading
  ReadInterrupts(
      device, event, [](void *, void *, unsigned int) {}, nullptr);
  // The device opened by its narrow path is closed before the same path is reopened in its wide
  // form.
  EXPECT_TRUE(CloseDevice(device));
  const std::wstring widePath(screen.sysPath.begin(), screen.sysPath.end());
  ASSERT_TRUE(OpenDeviceW(widePath.c_str(), &device));
  EXPECT_TRUE(CloseDevice(device));
  CloseThreadEvent(event);
}

// The names of the functions and objects that an ELF shared object defines
// for other objects to link against.
std::vector<std::string> ExportedSymbols(const std::string &path) {
  // Reads the whole file into memory. A missing file gives an empty image, which yields no names.
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
  std::vector<std::string> names;
  // Anything shorter than an ELF64 header yields no names, so the non-empty check in the test
  // catches a missing file.
  if (image.size() < sizeof(Elf64_Ehdr))
    return names;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  // Section header i starts at e_shoff + i * 64 bytes. For example, index 3 starts at e_shoff +
  // 192.
  auto section = [&](size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + index * sizeof s, sizeof s);
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM)
      continue;
    // The dynamic symbol table's sh_link gives the index of the string table that holds its names.
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= symbols.sh_size;
         off += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + symbols.sh_offset + off,
                  sizeof symbol);
      const unsigned type = ELF64_ST_TYPE(symbol.st_info);
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      // Skips symbols the object imports, local symbols, and anything that is not a function or a
      // data object.
      if (symbol.st_shndx == SHN_UNDEF || bind == STB_LOCAL ||
          (type != STT_FUNC && type != STT_OBJECT))
        continue;
      // st_name is an offset into the string table, and the name is read up to its terminating
      // NUL.
      names.emplace_back(image.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

std::string Demangled(const std::string &name) {
  int status = 0;
  // On success __cxa_demangle returns a malloc'd buffer. On failure the mangled name is kept, and
  // free does nothing with a null pointer.
  char *text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  const std::string result = status == 0 && text ? text : name;
  std::free(text);
  return result;
}

TEST(LumoTouchScreenTest, LibraryExportsItsCFunctionsAndThePlatformLayer) {
  const std::vector<std::string> names = ExportedSymbols(LUMO_LIBRARY_FILE);
  EXPECT_FALSE(names.empty());
  const char *expected[] = {
      "LumoEnumTouchScreensA", "LumoEnumTouchScreensW",
      "LumoEnumBootA",         "LumoEnumBootW",
      "LumoOpenTouchScreenA",  "LumoOpenTouchScreenW",
      "LumoCloseTouchScreen",  "LumoGetTouchScreenSerialNumber"};
  // Streaming the name into the failure message shows which symbol is missing.
  for (const char *name : expected)
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name)) << name;

  // The C++ names are exactly the platform layer's operations: nothing else
  // of the library's internals, no template of the standard library.
  std::set<std::string> cxx;
  // Only names that begin with "_Z" are Itanium-mangled C++ names. The C functions checked above
  // are left out of this set.
  for (const std::string &name : names)
    if (name.rfind("_Z", 0) == 0)
      cxx.insert(Demangled(name));
  // These strings must match __cxa_demangle's spelling exactly, for example "char const*" rather
  // than "const char*".
  const std::set<std::string> platformLayer = {
      "LumoVarnok::CreateSuspendedThread(void (*)(void*), void*)",
      "LumoVarnok::run(void*)",
      "LumoVarnok::ResumeThread(void*)",
      "LumoVarnok::ThreadJoin(void*)",
      "LumoVarnok::CloseThread(void*)",
      "LumoVarnok::Sleep(unsigned char)",
      "LumoVarnok::CreateThreadEvent()",
      "LumoVarnok::CloseThreadEvent(void*)",
      "LumoVarnok::ClickThreadEvent(void*)",
      "LumoVarnok::CheckThreadEvent(void*)",
      "LumoVarnok::WaitForThreadEvent(void*)",
      "LumoVarnok::CreateMutex()",
      "LumoVarnok::CloseMutex(void*)",
      "LumoVarnok::Lock(void*)",
      "LumoVarnok::Unlock(void*)",
      "LumoVarnok::EnumDevicesA(void (*)(void*, char const*, wchar_t const*), "
      "void*, LumoVarnok::_HardwareID const*, unsigned char)",
      "LumoVarnok::EnumDevicesW(void (*)(void*, wchar_t const*, wchar_t "
      "const*), void*, LumoVarnok::_HardwareID const*, unsigned char)",
      "LumoVarnok::DeviceCallbackAdapter::forward(void*, char const*, wchar_t "
      "const*)",
      "LumoVarnok::OpenDeviceA(char const*, void**)",
      "LumoVarnok::OpenDeviceW(wchar_t const*, void**)",
      "LumoVarnok::CloseDevice(void*)",
      "LumoVarnok::GetDeviceSerialNumber(void*, wchar_t*, unsigned int, "
      "unsigned int*)",
      "LumoVarnok::GetFeature(void*, unsigned char*, unsigned short)",
      "LumoVarnok::SetFeature(void*, unsigned char*, unsigned short)",
      "LumoVarnok::ReadInterrupts(void*, void*, void (*)(void*, void*, "
      "unsigned int), void*)",
  };
  // Set equality fails both for an operation that is missing and for any extra C++ symbol the
  // library exports.
  EXPECT_EQ(platformLayer, cxx);
}

} // namespace
