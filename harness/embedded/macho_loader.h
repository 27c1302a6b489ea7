// The macOS bundles of this host's processor, loaded without Apple's loader.
#ifndef LOCMEX_EMBEDDED_MACHO_LOADER_H
#define LOCMEX_EMBEDDED_MACHO_LOADER_H

#include <string>

#include "module_loader.h"

namespace embedded {

// Whether the file starts as a Mach-O file of any kind.
bool is_macho_file(const std::string& file);

// Maps the bundle for good and binds its imports. Throws std::runtime_error, naming the
// file and what is not handled, for anything else (another processor, another file type,
// chained fixups, initialisers, thread-locals, an import this host does not provide).
ModuleEntries load_macho_bundle(const std::string& file);

}  // namespace embedded

#endif
