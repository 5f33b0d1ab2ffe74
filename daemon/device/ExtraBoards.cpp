/*
 * Reads the extra board entries of a loaded configuration and turns each into a path-less
 * DeviceInfo. ReadExtraBoards fetches the count, caps it at kMaxExtraBoards, then fetches each
 * boardN attribute into a fixed buffer and passes it to ParseExtraBoard. ParseExtraBoard splits it
 * with Field into five colon-separated numbers and checks the kind. Rejected entries are logged
 * and skipped, so the result holds the accepted ones in index order.
 */
#include "device/ExtraBoards.h"

#include "CConfigXML.h"
#include "app/CConsoleLog.h"
#include "app/Settings.h"

#include <cctype>
#include <string>

namespace {

const char *const kSection = Settings::kGlobal;
const char *const kElement = Settings::kExtraBoardCount.element;
// Longer than any well-formed entry: "ffff:ffff:3:999999999:999999999".
constexpr std::size_t kMaxEntryText = 64;
constexpr int kMaxDecimalDigits = 9; // keeps every value inside an int32

// Reads one field of 1..maxDigits digits of the base, ending at a ':' (or,
// for the last field, at the end of the text). Advances p past the field
// and its separator.
bool Field(const char *&p, int base, int maxDigits, bool last, long &value) {
  value = 0;
  int digits = 0;
  for (; *p && *p != ':'; ++p, ++digits) {
    const unsigned char c = static_cast<unsigned char>(*p);
    int digit;
    if (std::isdigit(c))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = std::tolower(c) - 'a' + 10;
    else
      return false;
    // The cap is checked only after a character is accepted, so "fffff" fails at its fifth digit
    // and a hex field stays within 0xffff.
    if (digits >= maxDigits)
      return false;
    value = value * base + digit;
  }
  if (digits == 0)
    return false;
  // The last field must run to the end of the text, so a trailing ":" or extra field fails.
  if (last)
    return *p == '\0';
  if (*p != ':')
    return false;
  ++p;
  return true;
}

} // namespace

bool ParseExtraBoard(const char *text, DeviceInfo &out) {
  if (!text)
    return false;
  const char *p = text;
  long vid, pid, kind, baud, type;
  // Each call advances p past its field; "1234:0007:1:0:7" gives vendor 0x1234, product 7, kind 1,
  // baud 0, type 7.
  if (!Field(p, 16, 4, false, vid) || !Field(p, 16, 4, false, pid) ||
      !Field(p, 10, 1, false, kind) ||
      !Field(p, 10, kMaxDecimalDigits, false, baud) ||
      !Field(p, 10, kMaxDecimalDigits, true, type))
    return false;
  // Kind is one decimal digit, so 0 and 4 to 9 fail here, before out is written.
  if (kind != kDeviceKindHid && kind != kDeviceKindSerialBridge &&
      kind != kDeviceKindCamera)
    return false;
  out.vid = static_cast<int32_t>(vid);
  out.pid = static_cast<int32_t>(pid);
  out.kind = static_cast<int32_t>(kind);
  out.baud = static_cast<int32_t>(baud);
  out.type = static_cast<int32_t>(type);
  // Clears and frees any path out already held.
  out.SetPath(nullptr);
  return true;
}

std::vector<DeviceInfo> ReadExtraBoards(const CConfigXML &config) {
  std::vector<DeviceInfo> boards;
  int count = 0;
  // A failed read or a count of zero or less returns an empty list without a log line.
  if (!config.GetInt(kSection, kElement, Settings::kExtraBoardCount.attribute,
                     count, Settings::kExtraBoardCount.def) ||
      count <= 0)
    return boards;
  if (count > kMaxExtraBoards) {
    CConsoleLog::Printf("**KestoLog**ExtraBoards: count %d, only the first %d "
                        "are read\n",
                        count, kMaxExtraBoards);
    count = kMaxExtraBoards;
  }
  for (int i = 0; i < count; ++i) {
    const std::string name = Settings::kExtraBoardPrefix + std::to_string(i);
    char text[kMaxEntryText];
    // A skipped index does not stop the loop; later entries are still read.
    if (!config.GetString(kSection, kElement, name.c_str(), text,
                          sizeof text)) {
      CConsoleLog::Printf("**KestoLog**ExtraBoards: %s skipped: missing or "
                          "too long\n",
                          name.c_str());
      continue;
    }
    DeviceInfo info;
    if (!ParseExtraBoard(text, info)) {
      CConsoleLog::Printf("**KestoLog**ExtraBoards: %s=\"%s\" skipped: not "
                          "VVVV:PPPP:KIND:BAUD:TYPE\n",
                          name.c_str(), text);
      continue;
    }
    CConsoleLog::Printf("**KestoLog**ExtraBoards: %s vendor %04x product %04x "
                        "kind %d baud %d type %d\n",
                        name.c_str(), info.vid, info.pid, info.kind, info.baud,
                        info.type);
    boards.push_back(info);
  }
  return boards;
}
