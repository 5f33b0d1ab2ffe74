// The named parameter sections of the controller's swap area: where each one
// lies and how it is read and written block by block. Internal to libLumo;
// results follow the exported API (0 or -1).
//
// A section is `blockCount` 32-byte blocks from `firstBlock` on. Its first
// byte is 1 when it holds data; the record (payloadBytes) follows; the bytes
// after it carry no meaning and are written as zeros. Blocks are addressed as
// block number x 65536.
#ifndef LUMO_PARAMETERSECTION_H
#define LUMO_PARAMETERSECTION_H

#include <cstddef>

namespace LumoParameter {

constexpr size_t kBlockBytes = 32;
constexpr unsigned kMaxSectionBlocks = 6;

struct ParameterSection {
  unsigned firstBlock;
  unsigned blockCount;
  size_t payloadBytes;
};

constexpr ParameterSection kBoardSN{0, 1, 25};
constexpr ParameterSection kScreenParameter{1, 5, 150};
constexpr ParameterSection kCameraParameter{1, 3, 82};
constexpr ParameterSection kCalibrationParameter{6, 6, 186};
constexpr ParameterSection kDeviceConfig{12, 4, 34};
constexpr ParameterSection kVirtualKeyParameter{16, 6, 169};
constexpr ParameterSection kCalibrationParameterTemp{22, 6, 186};
constexpr ParameterSection kProductType{29, 1, 1};
constexpr ParameterSection kProductKey{30, 1, 25};
constexpr ParameterSection kProductSN{31, 1, 25};

// Reads the section's blocks from the swap area as it is now (no load) and
// copies its record to payload; fails, leaving payload untouched, when an
// exchange fails or the section is empty.
int ReadSection(void *device, int target, const ParameterSection &section,
                void *payload);

// Writes the section's blocks to the swap area (no save), in ascending
// order: 1, the record, zeros. Stops at the first failing block.
int WriteSection(void *device, int target, const ParameterSection &section,
                 const void *payload);

// The single-section operations: load the swap area from storage, then read;
// load, write, save. A null payload fails without I/O.
int GetSection(void *device, int target, const ParameterSection &section,
               void *payload);
int SetSection(void *device, int target, const ParameterSection &section,
               const void *payload);

// True when target addresses the main controller (only its low byte is
// sent).
bool IsMainController(int target);

} // namespace LumoParameter

#endif // LUMO_PARAMETERSECTION_H
