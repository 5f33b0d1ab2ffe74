#include "ParameterSection.h"

#include <Lumo/LumoCommand.h>

#include <cstring>

namespace LumoParameter {

namespace {

unsigned BlockAddress(unsigned block) {
  return block << 16;
}

// A section's record must leave room for its leading flag byte, and the
// section must fit the fixed work area.
bool Usable(const ParameterSection &section) {
  return section.blockCount <= kMaxSectionBlocks &&
         section.payloadBytes < section.blockCount * kBlockBytes;
}

// The swap area's transfers with storage: both values 0.
int LoadSwap(void *device, int target) {
  return LumoSetSwapLoadFromStorage(device, target, 0, 0);
}
int SaveSwap(void *device, int target) {
  return LumoSetSwapSaveToStorage(device, target, 0, 0);
}

} // namespace

int ReadSection(void *device, int target, const ParameterSection &section,
                void *payload) {
  if (!Usable(section))
    return -1;
  unsigned char blocks[kMaxSectionBlocks * kBlockBytes] = {};
  for (unsigned i = 0; i < section.blockCount; ++i)
    if (LumoGetSwapBlock(device, target, BlockAddress(section.firstBlock + i),
                         blocks + i * kBlockBytes, kBlockBytes) != 0)
      return -1;
  if (blocks[0] != 1)
    return -1; // empty section
  std::memcpy(payload, blocks + 1, section.payloadBytes);
  return 0;
}

int WriteSection(void *device, int target, const ParameterSection &section,
                 const void *payload) {
  if (!Usable(section))
    return -1;
  // Zero-filled, so that the bytes after the record are zeros rather than
  // whatever the stack held.
  unsigned char blocks[kMaxSectionBlocks * kBlockBytes] = {};
  blocks[0] = 1;
  std::memcpy(blocks + 1, payload, section.payloadBytes);
  for (unsigned i = 0; i < section.blockCount; ++i)
    if (LumoSetSwapBlock(device, target, BlockAddress(section.firstBlock + i),
                         blocks + i * kBlockBytes, kBlockBytes) != 0)
      return -1;
  return 0;
}

int GetSection(void *device, int target, const ParameterSection &section,
               void *payload) {
  if (!payload)
    return -1;
  if (LoadSwap(device, target) != 0)
    return -1;
  return ReadSection(device, target, section, payload);
}

// Loading first keeps the other sections of the swap area as they are
// stored; only the save makes the change permanent.
int SetSection(void *device, int target, const ParameterSection &section,
               const void *payload) {
  if (!payload)
    return -1;
  if (LoadSwap(device, target) != 0)
    return -1;
  if (WriteSection(device, target, section, payload) != 0)
    return -1;
  return SaveSwap(device, target) == 0 ? 0 : -1;
}

bool IsMainController(int target) {
  return (target & 0xFF) == LUMO_TARGET_MAIN;
}

} // namespace LumoParameter
