// Where a bundle's imports lead: libmx and libmex to this host's own libraries (on arm64
// through entry points that follow Apple's calling convention), libSystem through a
// fixed table to the C library.
#ifndef LOCMEX_LOADERS_MACHO_IMPORTS_H
#define LOCMEX_LOADERS_MACHO_IMPORTS_H

#include <string>

namespace embedded {
namespace macho {

// The address an import of symbol (a Mach-O name: a C name with a leading underscore)
// from library (libmx, libmex, libSystem.B, ...) binds to. Refuses, naming the file, any
// import this host does not provide.
void* import_address(const std::string& file, const std::string& library, const std::string& symbol);

}  // namespace macho
}  // namespace embedded

#endif
