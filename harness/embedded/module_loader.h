// Loading a module file and finding its entry points, with the platform's own loader:
// the only part of the embedded host that differs between Windows and POSIX systems.
#ifndef LOCMEX_EMBEDDED_MODULE_LOADER_H
#define LOCMEX_EMBEDDED_MODULE_LOADER_H

#include <string>

namespace embedded {

using EntryPoint = void (*)();

struct ModuleEntries {
  EntryPoint gateway = nullptr;  // mexFunction, or _mexFunction as i386 builds name it
  EntryPoint api = nullptr;      // mexfilerequiredapiversion; null when not exported
};

// Loads the file (it stays loaded for the life of the process) and looks up its entry
// points. Throws std::runtime_error, naming the file and the loader's reason, when it
// cannot be loaded.
ModuleEntries load_module_file(const std::string& file);

}  // namespace embedded

#endif
