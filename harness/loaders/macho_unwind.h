// The bundle's compact unwind information as DWARF frame descriptions, so that a host
// error thrown as a C++ exception crosses the bundle's frames.
#ifndef LOCMEX_LOADERS_MACHO_UNWIND_H
#define LOCMEX_LOADERS_MACHO_UNWIND_H

#include "macho_bundle.h"

namespace embedded {
namespace macho {

// Reads the __unwind_info section info of the mapped image and registers one CIE and an
// FDE per described function with the unwinder, for the life of the process, as the
// image lives. Refuses what it cannot translate (DWARF modes, C++ exception tables).
void register_unwind(const Image& image, const Section& info);

}  // namespace macho
}  // namespace embedded

#endif
