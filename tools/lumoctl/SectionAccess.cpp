/*
 * Links each kSections index to a libLumo getter and setter, and moves section bytes between a
 * SectionValue and libLumo's typed records. ReadSection tries the getter first and, when it fails,
 * checks the section's first swap block to tell an empty section from a failed read. WriteSection
 * copies the bytes into the record type and calls the setter. WriteWholeSet lays every section at
 * its offset in one _CcbParameter and sends that in a single call.
 */
#include "SectionAccess.h"

#include <Lumo/Lumo.h>

#include <cstring>

namespace lumoctl {

namespace {

// memcpy avoids casting a byte pointer to the record type; callers check first that the vector
// holds the section's record size.
template <typename Record> Record RecordOf(const uint8_t *bytes) {
  Record record;
  std::memcpy(&record, bytes, sizeof record);
  return record;
}

using Getter = int (*)(void *handle, void *buffer);
using Setter = int (*)(void *handle, const uint8_t *bytes);

// Getters and setters in the order of kSections.
const Getter kGetters[kSectionCount] = {
    [](void *h, void *b) {
      // The board SN getter also takes a target, so this lambda fits it to the Getter signature.
      return LumoParameterGetBoardSN(h, LUMO_TARGET_MAIN, b);
    },
    LumoParameterGetScreenParameter,
    LumoParameterGetCalibrationParameter,
    LumoParameterGetDeviceConfig,
    LumoParameterGetVirtualKeyParameter,
    LumoParameterGetCalibrationParameterTemp,
    LumoParameterGetProductType,
    LumoParameterGetProductKey,
    LumoParameterGetProductSN,
};

const Setter kSetters[kSectionCount] = {
    [](void *h, const uint8_t *b) {
      return LumoParameterSetBoardSN(h, LUMO_TARGET_MAIN,
                                     RecordOf<_ParameterSN>(b));
    },
    [](void *h, const uint8_t *b) {
      // This setter takes a pointer, so the record is kept in a local for the call.
      const _ScreenParameter record = RecordOf<_ScreenParameter>(b);
      return LumoParameterSetScreenParameter(h, &record);
    },
    [](void *h, const uint8_t *b) {
      return LumoParameterSetCalibrationParameter(
          h, RecordOf<_CalibrationRecord>(b));
    },
    [](void *h, const uint8_t *b) {
      return LumoParameterSetDeviceConfig(h, RecordOf<_DeviceConfig>(b));
    },
    [](void *h, const uint8_t *b) {
      return LumoParameterSetVirtualKeyParameter(
          h, RecordOf<_VirtualKeyParameter>(b));
    },
    [](void *h, const uint8_t *b) {
      return LumoParameterSetCalibrationParameterTemp(
          h, RecordOf<_CalibrationRecord>(b));
    },
    [](void *h, const uint8_t *b) {
      return LumoParameterSetProductType(h, b[0]);
    },
    [](void *h, const uint8_t *b) {
      return LumoParameterSetProductKey(h, RecordOf<_ParameterSN>(b));
    },
    [](void *h, const uint8_t *b) {
      return LumoParameterSetProductSN(h, RecordOf<_ParameterSN>(b));
    },
};

constexpr unsigned kBlockBytes = 32;

} // namespace

int ReadSection(void *handle, size_t index, SectionValue &value) {
  const SectionSpec &layout = kSections[index];
  // The buffer is sized and zeroed before the getter fills it.
  value.bytes.assign(layout.bytes, 0);
  if (kGetters[index](handle, value.bytes.data()) == 0) {
    value.present = true;
    return 0;
  }
  unsigned char block[kBlockBytes];
  // The block address is firstBlock shifted left by 16, for example 0x60000 for firstBlock 6.
  if (LumoGetSwapBlock(handle, LUMO_TARGET_MAIN, layout.firstBlock << 16, block,
                       kBlockBytes) == 0 &&
      block[0] != 1) {
    value.present = false;
    value.bytes.clear();
    return 0;
  }
  // -1 when the swap read also fails, or when the block starts with 1, because then the section
  // holds data that the getter did not return.
  return -1;
}

int WriteSection(void *handle, size_t index, const SectionValue &value) {
  // Rejects an absent value or one of the wrong size before calling any setter.
  if (!value.present || value.bytes.size() != kSections[index].bytes)
    return -1;
  return kSetters[index](handle, value.bytes.data()) == 0 ? 0 : -1;
}

int WriteWholeSet(void *handle, const ParameterSet &set) {
  _CcbParameter whole;
  // Zeroing leaves any bytes that no section covers at 0.
  std::memset(&whole, 0, sizeof whole);
  unsigned char *bytes = reinterpret_cast<unsigned char *>(&whole);
  for (size_t i = 0; i < kSectionCount; ++i) {
    // A missing or wrongly sized section stops the call before anything is sent.
    if (!set[i].present || set[i].bytes.size() != kSections[i].bytes)
      return -1;
    std::memcpy(bytes + kSections[i].offset, set[i].bytes.data(),
                kSections[i].bytes);
  }
  return LumoParameterCcbSet(handle, whole) == 0 ? 0 : -1;
}

} // namespace lumoctl
