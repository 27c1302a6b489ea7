// The bundle's compact unwind information as DWARF frame descriptions, so that a host
// error thrown as a C++ exception crosses the bundle's frames.
#ifndef LOCMEX_LOADERS_MACHO_UNWIND_H
#define LOCMEX_LOADERS_MACHO_UNWIND_H

#include "macho_bundle.h"

namespace embedded {
namespace macho {

// Reads the __unwind_info section info of the mapped image and registers a CIE and an FDE
// per described function with the unwinder (a function of the DWARF mode with its FDE
// and CIE from __eh_frame), for the life of the process, as the image lives. Refuses what
// it cannot translate (C++ exception tables, modes and __eh_frame records it does not
// know).
void register_unwind(const Image& image, const Section& info);

}  // namespace macho
}  // namespace embedded

#endif
