// A screen point as the touch-processing code passes it around: one 64-bit
// value with x in the low 32 bits and y in the high 32 bits, both signed
// 32-bit pixels. Conversion produces it, pointer control and the work
// threads consume it.
#ifndef SCREENPOINT_H
#define SCREENPOINT_H

#include <cstdint>

inline int64_t PackScreenPoint(int32_t x, int32_t y) {
  return static_cast<int64_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) |
      static_cast<uint64_t>(static_cast<uint32_t>(x)));
}

inline int32_t ScreenPointX(int64_t point) {
  return static_cast<int32_t>(static_cast<uint32_t>(point & 0xffffffffu));
}

inline int32_t ScreenPointY(int64_t point) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(point) >> 32));
}

#endif // SCREENPOINT_H
