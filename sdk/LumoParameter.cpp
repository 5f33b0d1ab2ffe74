// The exported parameter-section operations: one getter and one setter per
// section, and the whole sets of the main controller and of a slave module.
#include <Lumo/LumoCommand.h>
#include <Lumo/LumoParameter.h>

#include "ParameterSection.h"

#include <cstddef>
#include <cstring>

using namespace LumoParameter;

// The records' sizes and the whole sets' offsets are part of the ABI.
static_assert(sizeof(_ParameterSN) == 25, "SN record");
static_assert(sizeof(_ScreenParameter) == 150, "screen parameter");
static_assert(sizeof(_CameraParameter) == 82, "camera parameter");
static_assert(sizeof(_CalibrationRecord) == 186, "calibration record");
static_assert(offsetof(_CalibrationRecord, coefficients) == 17, "coefficients");
static_assert(offsetof(_CalibrationRecord, scale) == 177, "scale");
static_assert(offsetof(_CalibrationRecord, valid) == 185, "valid");
static_assert(sizeof(_DeviceConfig) == 34, "device config");
static_assert(sizeof(_VirtualKeyParameter) == 169, "virtual key parameter");
static_assert(sizeof(_CcbParameter) == 801, "main controller set");
static_assert(offsetof(_CcbParameter, screenParameter) == 25, "");
static_assert(offsetof(_CcbParameter, calibrationParameter) == 175, "");
static_assert(offsetof(_CcbParameter, deviceConfig) == 361, "");
static_assert(offsetof(_CcbParameter, virtualKeyParameter) == 395, "");
static_assert(offsetof(_CcbParameter, calibrationParameterTemp) == 564, "");
static_assert(offsetof(_CcbParameter, productType) == 750, "");
static_assert(offsetof(_CcbParameter, productKey) == 751, "");
static_assert(offsetof(_CcbParameter, productSN) == 776, "");
static_assert(sizeof(_FcbParameter) == 107, "slave set");
static_assert(offsetof(_FcbParameter, cameraParameter) == 25, "");

namespace {

constexpr int kMain = LUMO_TARGET_MAIN;

// One section of a whole set: where it lies and where it sits in the record.
struct SetMember {
  const ParameterSection *section;
  size_t offset;
};

// The main controller's sections in the order they are read and written.
const SetMember kCcbMembers[] = {
    {&kBoardSN, offsetof(_CcbParameter, boardSN)},
    {&kScreenParameter, offsetof(_CcbParameter, screenParameter)},
    {&kCalibrationParameter, offsetof(_CcbParameter, calibrationParameter)},
    {&kDeviceConfig, offsetof(_CcbParameter, deviceConfig)},
    {&kVirtualKeyParameter, offsetof(_CcbParameter, virtualKeyParameter)},
    {&kProductType, offsetof(_CcbParameter, productType)},
    {&kCalibrationParameterTemp,
     offsetof(_CcbParameter, calibrationParameterTemp)},
    {&kProductKey, offsetof(_CcbParameter, productKey)},
    {&kProductSN, offsetof(_CcbParameter, productSN)},
};

const SetMember kFcbMembers[] = {
    {&kBoardSN, offsetof(_FcbParameter, boardSN)},
    {&kCameraParameter, offsetof(_FcbParameter, cameraParameter)},
};

// Loads the swap area and reads every member into record (zeroed first);
// the first failure stops, and the record keeps what was read so far.
template <size_t N>
int GetSet(void *h, int target, const SetMember (&members)[N],
           unsigned char *record, size_t recordBytes) {
  std::memset(record, 0, recordBytes);
  if (LumoSetSwapLoadFromStorage(h, target, 0, 0) != 0)
    return -1;
  for (const SetMember &member : members)
    if (ReadSection(h, target, *member.section, record + member.offset) != 0)
      return -1;
  return 0;
}

// Erases the swap area, writes every member and saves once: the stored copy
// changes only when every block was written.
template <size_t N>
int SetSet(void *h, int target, const SetMember (&members)[N],
           const unsigned char *record) {
  if (LumoSetSwapErase(h, target, 0) != 0)
    return -1;
  for (const SetMember &member : members)
    if (WriteSection(h, target, *member.section, record + member.offset) != 0)
      return -1;
  return LumoSetSwapSaveToStorage(h, target, 0, 0) == 0 ? 0 : -1;
}

} // namespace

// Whole sets --------------------------------------------------------------

int LumoParameterCcbGet(void *h, _CcbParameter *parameter) {
  if (!parameter)
    return -1;
  return GetSet(h, kMain, kCcbMembers,
                reinterpret_cast<unsigned char *>(parameter),
                sizeof *parameter);
}

int LumoParameterCcbSet(void *h, _CcbParameter parameter) {
  return SetSet(h, kMain, kCcbMembers,
                reinterpret_cast<const unsigned char *>(&parameter));
}

int LumoParameterFcbGet(void *h, int target, _FcbParameter *parameter) {
  if (!parameter)
    return -1;
  return GetSet(h, target, kFcbMembers,
                reinterpret_cast<unsigned char *>(parameter),
                sizeof *parameter);
}

// On the main controller the camera parameter's blocks are the screen
// parameter's, and the erase would take the calibration and product data
// with it: refused.
int LumoParameterFcbSet(void *h, int target, _FcbParameter parameter) {
  if (IsMainController(target))
    return -1;
  return SetSet(h, target, kFcbMembers,
                reinterpret_cast<const unsigned char *>(&parameter));
}

// Getters -----------------------------------------------------------------

int LumoParameterGetBoardSN(void *h, int target, void *buffer) {
  return GetSection(h, target, kBoardSN, buffer);
}
int LumoParameterGetCameraParameter(void *h, int target, void *buffer) {
  return GetSection(h, target, kCameraParameter, buffer);
}
int LumoParameterGetScreenParameter(void *h, void *buffer) {
  return GetSection(h, kMain, kScreenParameter, buffer);
}
int LumoParameterGetCalibrationParameter(void *h, void *buffer) {
  return GetSection(h, kMain, kCalibrationParameter, buffer);
}
int LumoParameterGetDeviceConfig(void *h, void *buffer) {
  return GetSection(h, kMain, kDeviceConfig, buffer);
}
int LumoParameterGetVirtualKeyParameter(void *h, void *buffer) {
  return GetSection(h, kMain, kVirtualKeyParameter, buffer);
}
int LumoParameterGetCalibrationParameterTemp(void *h, void *buffer) {
  return GetSection(h, kMain, kCalibrationParameterTemp, buffer);
}
int LumoParameterGetProductType(void *h, void *buffer) {
  return GetSection(h, kMain, kProductType, buffer);
}
int LumoParameterGetProductKey(void *h, void *buffer) {
  return GetSection(h, kMain, kProductKey, buffer);
}
int LumoParameterGetProductSN(void *h, void *buffer) {
  return GetSection(h, kMain, kProductSN, buffer);
}

// Setters -----------------------------------------------------------------

int LumoParameterSetBoardSN(void *h, int target, _ParameterSN record) {
  return SetSection(h, target, kBoardSN, &record);
}
// On the main controller these blocks hold the screen parameter: refused.
int LumoParameterSetCameraParameter(void *h, int target,
                                    _CameraParameter record) {
  if (IsMainController(target))
    return -1;
  return SetSection(h, target, kCameraParameter, &record);
}
int LumoParameterSetScreenParameter(void *h, const _ScreenParameter *record) {
  return SetSection(h, kMain, kScreenParameter, record);
}
int LumoParameterSetCalibrationParameter(void *h, _CalibrationRecord record) {
  return SetSection(h, kMain, kCalibrationParameter, &record);
}
int LumoParameterSetDeviceConfig(void *h, _DeviceConfig record) {
  return SetSection(h, kMain, kDeviceConfig, &record);
}
int LumoParameterSetVirtualKeyParameter(void *h, _VirtualKeyParameter record) {
  return SetSection(h, kMain, kVirtualKeyParameter, &record);
}
int LumoParameterSetCalibrationParameterTemp(void *h,
                                             _CalibrationRecord record) {
  return SetSection(h, kMain, kCalibrationParameterTemp, &record);
}
int LumoParameterSetProductKey(void *h, _ParameterSN record) {
  return SetSection(h, kMain, kProductKey, &record);
}
int LumoParameterSetProductSN(void *h, _ParameterSN record) {
  return SetSection(h, kMain, kProductSN, &record);
}
int LumoParameterSetProductType(void *h, unsigned char type) {
  return SetSection(h, kMain, kProductType, &type);
}

// Product key ---------------------------------------------------------------

// Read into a local copy first, so that a failed read leaves the caller's
// buffer as it was.
int LumoGetProductKey(void *h, void *buffer) {
  if (!buffer)
    return -1;
  _ParameterSN key{};
  if (LumoParameterGetProductKey(h, &key) != 0)
    return -1;
  std::memcpy(buffer, &key, sizeof key);
  return 0;
}

int LumoSetProductKey(void *h, _ParameterSN record) {
  return LumoParameterSetProductKey(h, record);
}
