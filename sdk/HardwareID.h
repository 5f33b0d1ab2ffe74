// The two lists of USB identifier pairs (_HardwareID, <Lumo/LumoVarnok.h>)
// built into libLumo: the touch screens in normal operation and the same
// screens in boot mode.
#ifndef LUMO_HARDWAREID_H
#define LUMO_HARDWAREID_H

#include <Lumo/LumoVarnok.h>

namespace LumoVarnok {

// kFeatureReportID is also the sync byte of every transfer-protocol frame.

extern const _HardwareID TouchScreenHardwareIDs[];
extern const _HardwareID BootHardwareIDs[];

// The first entry of list (up to its (0, 0) end) with both IDs equal, or null.
const _HardwareID *FindHardwareID(const _HardwareID *list,
                                  unsigned short vendorId,
                                  unsigned short productId);

} // namespace LumoVarnok

#endif // LUMO_HARDWAREID_H
