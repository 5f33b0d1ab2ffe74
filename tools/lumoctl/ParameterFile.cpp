/*
 * Converts between a ParameterSet and the text of a dump. kSections gives each section's record
 * size, its offset in _CcbParameter and its first swap block. FormatParameterFile writes the
 * sections in kSections order, and ParseParameterFile maps each line back to a slot by name. The
 * same index picks the slot in a ParameterSet, the getter and setter in SectionAccess, and the
 * offset used by WriteWholeSet.
 */
#include "ParameterFile.h"

#include "Console.h"

#include <Lumo/LumoParameter.h>

#include <cstddef>
#include <sstream>

namespace lumoctl {

// The order must match kGetters and kSetters in SectionAccess.cpp entry by entry.
const std::array<SectionSpec, kSectionCount> kSections = {{
    {"board_sn", LUMO_SN_BYTES, offsetof(_CcbParameter, boardSN), 0},
    {"screen_parameter", LUMO_SCREEN_PARAMETER_BYTES,
     offsetof(_CcbParameter, screenParameter), 1},
    {"calibration_parameter", LUMO_CALIBRATION_RECORD_BYTES,
     offsetof(_CcbParameter, calibrationParameter), 6},
    {"device_config", LUMO_DEVICE_CONFIG_BYTES,
     offsetof(_CcbParameter, deviceConfig), 12},
    {"virtual_key_parameter", LUMO_VIRTUAL_KEY_PARAMETER_BYTES,
     offsetof(_CcbParameter, virtualKeyParameter), 16},
    {"calibration_parameter_temp", LUMO_CALIBRATION_RECORD_BYTES,
     offsetof(_CcbParameter, calibrationParameterTemp), 22},
    {"product_type", 1, offsetof(_CcbParameter, productType), 29},
    {"product_key", LUMO_SN_BYTES, offsetof(_CcbParameter, productKey), 30},
    {"product_sn", LUMO_SN_BYTES, offsetof(_CcbParameter, productSN), 31},
}};

// These asserts stop the build if libLumo's record sizes differ from the sizes the offsets above
// assume.
static_assert(sizeof(_CcbParameter) == 801, "the whole set is 801 bytes");
static_assert(sizeof(_CalibrationRecord) == LUMO_CALIBRATION_RECORD_BYTES,
              "a calibration record is 186 bytes");

namespace {

// Returns the digit's value, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A linear search by exact name; when nothing matches, index is left at kSections.size().
const SectionSpec *FindSection(const std::string &name, size_t &index) {
  for (index = 0; index < kSections.size(); ++index)
    if (name == kSections[index].name)
      return &kSections[index];
  return nullptr;
}

} // namespace

// Present records print as unbroken hex, for example "product_type 1 05" for a byte 5; absent ones
// print as "empty".
std::string FormatParameterFile(const ParameterSet &set) {
  std::string text = "# lumoctl: parameter sections of the main controller\n"
                     "# section record-bytes record-in-hex (or \"empty\")\n";
  for (size_t i = 0; i < kSections.size(); ++i) {
    text += Format("%s %zu ", kSections[i].name, kSections[i].bytes);
    text += set[i].present ? Hex(set[i].bytes.data(), set[i].bytes.size(), "")
                           : std::string("empty");
    text += '\n';
  }
  return text;
}

bool ParseParameterFile(const std::string &text, ParameterSet &set,
                        std::string &error) {
  // seen detects both duplicate lines and sections that never appear.
  std::array<bool, kSectionCount> seen{};
  std::istringstream lines(text);
  std::string line;
  // number counts blank and comment lines too, so "line N" matches the file as it is shown in an
  // editor.
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = Format("line %d: ", number);
    // Stripping a trailing CR lets files with CRLF line ends parse.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    std::istringstream fields(line);
    std::string name, size, data, extra;
    // Exactly three fields; a fourth field makes the line an error.
    if (!(fields >> name >> size >> data) || (fields >> extra)) {
      error = where + "expected a section name, its size and its bytes";
      return false;
    }
    size_t index = 0;
    const SectionSpec *layout = FindSection(name, index);
    if (!layout) {
      error = where + "unknown section \"" + name + "\"";
      return false;
    }
    if (seen[index]) {
      error = where + name + " appears twice";
      return false;
    }
    seen[index] = true;
    // Only digits and at most 6 of them, so stoul can neither throw nor overflow. "12a" is
    // rejected, while "025" equals 25.
    if (size.find_first_not_of("0123456789") != std::string::npos ||
        size.size() > 6 || std::stoul(size) != layout->bytes) {
      error = where + Format("%s holds %zu bytes, the file says %s",
                             layout->name, layout->bytes, size.c_str());
      return false;
    }
    SectionValue &value = set[index];
    if (data == "empty") {
      value.present = false;
      value.bytes.clear();
      continue;
    }
    // Two hex digits per byte, for example 2 for the one-byte product_type.
    if (data.size() != 2 * layout->bytes) {
      error = where + Format("%s needs %zu hex digits, the file has %zu",
                             layout->name, 2 * layout->bytes, data.size());
      return false;
    }
    value.present = true;
    value.bytes.resize(layout->bytes);
    for (size_t i = 0; i < layout->bytes; ++i) {
      const int high = HexValue(data[2 * i]);
      const int low = HexValue(data[2 * i + 1]);
      if (high < 0 || low < 0) {
        error = where + Format("%s: \"%c%c\" is not a hex byte", layout->name,
                               data[2 * i], data[2 * i + 1]);
        return false;
      }
      // For example, "4c" gives 4<<4 | 12, which is 0x4c.
      value.bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
  }
  // Checked only after the whole text, so a missing section is reported without a line number.
  for (size_t i = 0; i < kSections.size(); ++i)
    if (!seen[i]) {
      error = Format("section %s is missing", kSections[i].name);
      return false;
    }
  return true;
}

} // namespace lumoctl
