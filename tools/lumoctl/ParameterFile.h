// The text file of `params dump` and `params restore`: the main controller's
// parameter sections, one line each.
//
//   # lumoctl: parameter sections of the main controller
//   # section record-bytes record-in-hex (or "empty")
//   board_sn 25 4c554d4f...
//   product_type 1 05
//   calibration_parameter_temp 186 empty
//
// Every section appears once, in any order; the size must be the section's
// record size and the hex text exactly twice as long. Blank lines and lines
// starting with '#' are ignored. A dump writes the sections in the order of
// the controller's whole set, so dumping a restored file gives it back byte
// for byte.
#ifndef TOOLS_LUMOCTL_PARAMETERFILE_H
#define TOOLS_LUMOCTL_PARAMETERFILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumoctl {

struct SectionSpec {
  const char *name;
  size_t bytes;        // record size
  size_t offset;       // in _CcbParameter
  unsigned firstBlock; // in the swap area
};

constexpr size_t kSectionCount = 9;
// In the order of _CcbParameter.
extern const std::array<SectionSpec, kSectionCount> kSections;

struct SectionValue {
  bool present = false; // false: the section holds no data ("empty")
  std::vector<uint8_t> bytes;
};
using ParameterSet = std::array<SectionValue, kSectionCount>;

std::string FormatParameterFile(const ParameterSet &set);

// Parses and checks the whole text. False with a one-line reason ("line 4:
// ...") when anything is wrong; set is then unspecified.
bool ParseParameterFile(const std::string &text, ParameterSet &set,
                        std::string &error);

} // namespace lumoctl

#endif
