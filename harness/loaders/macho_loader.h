// The macOS bundles of this host's processor (.mexmaci64 on x86-64, .mexmaca64 on
// arm64), loaded on Linux without Apple's loader.
#ifndef LOCMEX_LOADERS_MACHO_LOADER_H
#define LOCMEX_LOADERS_MACHO_LOADER_H

#include <string>

#include "embedded_host.h"

namespace embedded {

// Whether the file starts as a Mach-O file of any kind, universal files included.
bool is_macho_file(const std::string& file);

// Maps the bundle for good and binds its imports. Throws std::runtime_error, naming the
// file and what is not handled, for anything else (another processor, another file type,
// chained fixups, initialisers, thread-locals, an import this host does not provide).
ModuleEntries load_macho_bundle(const std::string& file);

}  // namespace embedded

#endif
