// list, info and mode.
#include "Commands.h"
#include "Console.h"
#include "SectionAccess.h"
#include "TouchScreenChoice.h"

#include <Lumo/Lumo.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lumoctl {

namespace {

// The driver working mode of each data mode 0 to 4.
const unsigned char kDataModeValues[] = {0xF0, 0xF1, 0xF2, 0xFE, 0xFF};

// The index of workingMode in kDataModeValues is the data mode. For example, the table's second
// entry gives "1 (driver working mode 0xf1)", and a value missing from the table gives "none
// (...)".
std::string DataModeText(unsigned char workingMode) {
  for (int mode = 0; mode < 5; ++mode)
    if (kDataModeValues[mode] == workingMode)
      return Format("%d (driver working mode 0x%02x)", mode, workingMode);
  return Format("none (driver working mode 0x%02x)", workingMode);
}

// A serial-number record: its text when it is printable up to the first
// zero byte, its bytes otherwise.
std::string SerialRecordText(const std::vector<uint8_t> &bytes) {
  // end stops at the first zero byte; a byte outside printable ASCII before that point turns the
  // whole record into hex.
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) {
    if (bytes[end] < 0x20 || bytes[end] > 0x7E)
      return Hex(bytes.data(), bytes.size());
    ++end;
  }
  // Bytes after the terminator must all be zero. For example, 'A','B',0,0 prints as "AB" in
  // quotes, and 'A',0,'C' prints as "41 00 43".
  for (size_t i = end; i < bytes.size(); ++i)
    if (bytes[i] != 0)
      return Hex(bytes.data(), bytes.size());
  // An all-zero record gives end 0 and prints as two quotes.
  return "\"" + std::string(bytes.begin(), bytes.begin() + long(end)) + "\"";
}

using FixedRead = int (*)(void *handle, int target, void *buffer);

// bytes is how much of the read buffer is printed; a value of 1 prints as one 0x value instead of
// a hex list.
struct RecordRead {
  const char *label;
  FixedRead read;
  size_t bytes;
};

// RunInfo hands every reader a 32-byte buffer, so no byte count here may exceed 32.
const RecordRead kRecordReads[] = {
    {"device id", LumoGetDeviceID, 1},
    {"device version", LumoGetDeviceVersion, 8},
    {"driver version", LumoGetDriverVersion, 8},
    {"chip information", LumoGetChipInformation, 20},
    {"device status", LumoGetDeviceStatus, 8},
    {"device mode", LumoGetDeviceMode, 1},
};

} // namespace

int RunList(const Invocation &call) {
  if (!call.words.empty())
    return Console::Fail("list", "takes no arguments (see lumoctl list --help)",
                         kExitUsage);
  // Normal-mode screens come first, then those in boot mode.
  const std::vector<ListedScreen> screens = ListTouchScreens();
  if (screens.empty()) {
    std::fprintf(Console::Out(), "no touch screens\n");
    return kExitOk;
  }
  for (const ListedScreen &s : screens)
    std::fprintf(Console::Out(), "%s  %-6s  serial %s  %s\n", s.node.c_str(),
                 s.bootMode ? "boot" : "normal",
                 s.serial.empty() ? "-" : s.serial.c_str(), s.sysPath.c_str());
  return kExitOk;
}

// Every line is printed even when some reads fail; the failed labels are collected and reported in
// a single Fail line at the end.
int RunInfo(const Invocation &call) {
  if (!call.words.empty())
    return Console::Fail("info", "takes no arguments (see lumoctl info --help)",
                         kExitUsage);
  OpenScreen screen;
  if (const int status = screen.Open("info", call.device))
    return status;
  FILE *out = Console::Out();
  void *h = screen.Handle();
  std::vector<std::string> failed;
  std::fprintf(out, "device: %s\n", screen.Screen().node.c_str());
  std::fprintf(out, "sysfs path: %s\n", screen.Screen().sysPath.c_str());
  std::fprintf(out, "serial: %s\n",
               screen.Screen().serial.empty() ? "-"
                                              : screen.Screen().serial.c_str());
  for (const RecordRead &r : kRecordReads) {
    unsigned char buffer[32] = {};
    if (r.read(h, LUMO_TARGET_MAIN, buffer) != 0) {
      std::fprintf(out, "%s: -\n", r.label);
      failed.push_back(r.label);
    } else if (r.bytes == 1) {
      std::fprintf(out, "%s: 0x%02x\n", r.label, buffer[0]);
    } else {
      std::fprintf(out, "%s: %s\n", r.label, Hex(buffer, r.bytes).c_str());
    }
  }
  unsigned char working = 0;
  if (LumoGetDriverWorkingMode(h, LUMO_TARGET_MAIN, &working) != 0) {
    std::fprintf(out, "data mode: -\n");
    failed.push_back("data mode");
  } else {
    std::fprintf(out, "data mode: %s\n", DataModeText(working).c_str());
  }
  unsigned char slaves[255];
  // count goes in as the capacity of slaves and is printed as the number of module bytes after a
  // successful call.
  unsigned char count = sizeof slaves;
  if (LumoGetAllSlaveID(h, LUMO_TARGET_MAIN, slaves, &count) != 0) {
    std::fprintf(out, "slave modules: -\n");
    failed.push_back("slave modules");
  } else {
    // The temporary string from Hex lives until the end of the full expression, so its c_str
    // pointer stays valid for this fprintf.
    std::fprintf(out, "slave modules: %s\n",
                 count ? Hex(slaves, count).c_str() : "none");
  }
  // The serial-number sections and the product type.
  const struct {
    const char *label;
    size_t section;
  } sections[] = {{"board SN", 0}, {"product SN", 8}, {"product type", 6}};
  for (const auto &s : sections) {
    SectionValue value;
    if (ReadSection(h, s.section, value) != 0) {
      std::fprintf(out, "%s: -\n", s.label);
      failed.push_back(s.label);
    } else if (!value.present) {
      std::fprintf(out, "%s: empty\n", s.label);
    } else if (value.bytes.size() == 1) {
      std::fprintf(out, "%s: 0x%02x\n", s.label, value.bytes[0]);
    } else {
      std::fprintf(out, "%s: %s\n", s.label,
                   SerialRecordText(value.bytes).c_str());
    }
  }
  // The labels are joined with commas, for example "device id, data mode", and the exit status is
  // kExitFailed.
  if (!failed.empty()) {
    std::string names;
    for (const std::string &f : failed)
      names += (names.empty() ? "" : ", ") + f;
    return Console::Fail("info", "the controller refused or did not answer "
                                 "the reads of: " +
                                     names);
  }
  return kExitOk;
}

int RunMode(const Invocation &call) {
  if (call.words.size() != 1)
    return Console::Fail("mode",
                         "needs one data mode, 0 to 4 (see lumoctl "
                         "mode --help)",
                         kExitUsage);
  const std::string &word = call.words[0];
  // Exactly one digit from 0 to 4: "04" and "5" are rejected before the device is opened.
  if (word.size() != 1 || word[0] < '0' || word[0] > '4')
    return Console::Fail("mode", "\"" + word + "\" is not a data mode (0 to 4)",
                         kExitUsage);
  // For example, '3' minus '0' is 3, which also indexes kDataModeValues for the confirmation line.
  const unsigned char mode = static_cast<unsigned char>(word[0] - '0');
  OpenScreen screen;
  if (const int status = screen.Open("mode", call.device))
    return status;
  if (LumoSetTouchScreenDataMode(screen.Handle(), mode) != 0)
    return Console::Fail("mode", Format("setting data mode %d failed: the "
                                        "controller refused or did not answer",
                                        mode));
  // The working mode shown comes from the table, not from a read back from the controller.
  std::fprintf(Console::Out(), "%s: data mode %s\n",
               screen.Screen().node.c_str(),
               DataModeText(kDataModeValues[mode]).c_str());
  return kExitOk;
}

// Reads in binary mode so the bytes are unchanged; ParseParameterFile strips the CR of CRLF lines
// itself.
bool ReadTextFile(const std::string &path, std::string &text,
                  std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in),
              std::istreambuf_iterator<char>());
  // Only bad() marks a read error; reaching the end of the file is normal.
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

} // namespace lumoctl
