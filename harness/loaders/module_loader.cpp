#include "module_loader.h"

#include <map>
#include <stdexcept>

#if defined(LOCMEX_MACHO_LOADER)
#include "macho_loader.h"
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace embedded {
namespace {

#if defined(_WIN32)

using Handle = HMODULE;

std::string last_error_text() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

Handle open_file(const std::string& file) {
  // No dialog box for a missing dependency: the reason comes back as text.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const HMODULE module = LoadLibraryA(file.c_str());
  SetErrorMode(previous);
  if (!module) throw std::runtime_error("cannot load module " + file + ": " + last_error_text());
  return module;
}

void* find_entry(Handle module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }

#else

using Handle = void*;

Handle open_file(const std::string& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(std::string("cannot load module: ") + dlerror());
  return handle;
}

void* find_entry(Handle module, const char* name) { return dlsym(module, name); }

#endif

// A module of this platform, through the platform's own loader.
ModuleEntries load_platform_module(const std::string& file) {
  const Handle module = open_file(file);
  void* gateway = find_entry(module, "mexFunction");
  if (!gateway) gateway = find_entry(module, "_mexFunction");
  ModuleEntries m;
  m.gateway = reinterpret_cast<Gateway>(gateway);
  m.api = reinterpret_cast<ApiVersion>(find_entry(module, "mexfilerequiredapiversion"));
  return m;
}

}  // namespace

ModuleEntries load_module(const std::string& file) {
  static std::map<std::string, ModuleEntries> loaded;
  const auto it = loaded.find(file);
  if (it != loaded.end()) return it->second;
#if defined(LOCMEX_MACHO_LOADER)
  const ModuleEntries m = is_macho_file(file) ? load_macho_bundle(file) : load_platform_module(file);
#else
  const ModuleEntries m = load_platform_module(file);
#endif
  if (!m.gateway) throw std::runtime_error("cannot load module " + file + ": it has no mexFunction");
  loaded[file] = m;
  return m;
}

CallResult call(const std::string& module_file, int nlhs, const std::vector<const mxArray*>& inputs,
                bool verify_inputs) {
  return call(load_module(module_file), nlhs, inputs, verify_inputs);
}

}  // namespace embedded
