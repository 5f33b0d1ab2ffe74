// The reports of a single-point pen board (the ET/ETPD protocol), as the
// tests and benchmarks write them to an emulated node: head 0xEE, 0, the
// kind (0x81 pen down or moving, 0x83 pen up), each axis counted down from
// 16384 in two 7-bit bytes, and the exclusive-or of the seven bytes before
// it. On a HID node the 8 bytes come behind the report's header 02 08.
#ifndef TESTS_SUPPORT_PENBOARDREPORT_H
#define TESTS_SUPPORT_PENBOARDREPORT_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kPenDown = 0x81;
constexpr int kPenUp = 0x83;

inline std::vector<uint8_t> PenBoardReport(int kind, int x, int y) {
  const int dx = 16384 - x, dy = 16384 - y;
  std::vector<uint8_t> r = {0xEE,
                            0,
                            static_cast<uint8_t>(kind),
                            static_cast<uint8_t>(dx >> 7 & 0x7F),
                            static_cast<uint8_t>(dx & 0x7F),
                            static_cast<uint8_t>(dy >> 7 & 0x7F),
                            static_cast<uint8_t>(dy & 0x7F),
                            0};
  for (int i = 0; i < 7; ++i)
    r[7] ^= r[i];
  return r;
}

// The report as the HID node carries it.
inline std::vector<uint8_t> PenBoardHidReport(int kind, int x, int y) {
  const std::vector<uint8_t> bare = PenBoardReport(kind, x, y);
  std::vector<uint8_t> framed(bare.size() + 2);
  framed[0] = 0x02;
  framed[1] = 0x08;
  for (std::size_t i = 0; i < bare.size(); ++i)
    framed[i + 2] = bare[i];
  return framed;
}

#endif // TESTS_SUPPORT_PENBOARDREPORT_H
