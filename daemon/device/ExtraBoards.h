// Boards that the configuration adds to the supported-device table, beside
// the optical touch screen the daemon always knows.
//
// Config/config.xml, section Global, element ExtraBoards: attribute `count`
// and attributes board0 ... board<count-1>, each "VVVV:PPPP:KIND:BAUD:TYPE":
// USB vendor and product (hexadecimal, 1 to 4 digits), access kind (1 HID,
// 2 serial bridge, 3 camera), serial speed in bits per second and board
// type (both decimal). For example:
//
//   <ExtraBoards count="1" board0="1234:0007:1:0:7" />
#ifndef EXTRABOARDS_H
#define EXTRABOARDS_H

#include "app/Settings.h"
#include "device/DeviceInfo.h"

#include <vector>

class CConfigXML;

// At most this many entries are read.
constexpr int kMaxExtraBoards = Settings::kExtraBoardCount.max;

// Parses one entry; false (out untouched) unless the text is exactly five
// fields of the form above with a known kind.
bool ParseExtraBoard(const char *text, DeviceInfo &out);

// The well-formed entries of a loaded configuration, in order. Each
// malformed or missing entry is skipped with one console line naming it;
// each accepted one is printed too.
std::vector<DeviceInfo> ReadExtraBoards(const CConfigXML &config);

#endif // EXTRABOARDS_H
