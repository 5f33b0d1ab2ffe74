// Reading and writing the main controller's parameter sections through
// libLumo, section by section or as the whole set.
#ifndef TOOLS_LUMOCTL_SECTIONACCESS_H
#define TOOLS_LUMOCTL_SECTIONACCESS_H

#include "ParameterFile.h"

namespace lumoctl {

// Reads section kSections[index]. A section that holds no data is not a
// failure: value.present is then false. libLumo's getters fail alike for an
// empty section and for a controller that does not answer, so after a failed
// getter the section's first block is read from the swap area (which the
// getter has just loaded from storage): a block that reads and does not start
// with 1 belongs to an empty section. Returns 0 or -1.
int ReadSection(void *handle, size_t index, SectionValue &value);

// Writes one section with its setter (which loads the swap area, writes the
// section and saves it). value must hold the section's record size.
int WriteSection(void *handle, size_t index, const SectionValue &value);

// Writes every section as one whole set: the controller's stored copy
// changes only at the final save, so a failure leaves it as it was. Every
// section must be present.
int WriteWholeSet(void *handle, const ParameterSet &set);

} // namespace lumoctl

#endif
