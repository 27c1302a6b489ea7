// Loading module files: the platform's own loader for its modules (ELF on Linux, PE on
// Windows), and ours for the macOS bundles of this host's processor. Tests, benchmarks
// and locmex_call call modules by file name through here.
#ifndef LOCMEX_LOADERS_MODULE_LOADER_H
#define LOCMEX_LOADERS_MODULE_LOADER_H

#include <string>
#include <vector>

#include "embedded_host.h"

namespace embedded {

// Loads the file once (it stays loaded for the life of the process, as in MATLAB) and
// finds its entry points. Throws std::runtime_error, naming the file and the loader's
// reason, when it cannot be loaded or has no mexFunction.
ModuleEntries load_module(const std::string& file);

// The module of that file, loaded by load_module, called as embedded::call does.
CallResult call(const std::string& module_file, int nlhs, const std::vector<const mxArray*>& inputs,
                bool verify_inputs = true);

}  // namespace embedded

#endif
