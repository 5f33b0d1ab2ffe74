// HID feature reports on an open device: GetFeature and SetFeature, declared
// (and exported) in <Lumo/LumoVarnok.h>. The caller serialises the
// transactions on one handle; input reports may be read meanwhile.
#ifndef LUMO_FEATUREREPORT_H
#define LUMO_FEATUREREPORT_H

#include <Lumo/LumoVarnok.h>

#endif // LUMO_FEATUREREPORT_H
