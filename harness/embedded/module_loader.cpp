#include "module_loader.h"

#include "macho_loader.h"

#include <stdexcept>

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

EntryPoint find_entry(Handle module, const char* name) {
  return reinterpret_cast<EntryPoint>(GetProcAddress(module, name));
}

#else

using Handle = void*;

Handle open_file(const std::string& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(std::string("cannot load module: ") + dlerror());
  return handle;
}

EntryPoint find_entry(Handle module, const char* name) { return reinterpret_cast<EntryPoint>(dlsym(module, name)); }

#endif

}  // namespace

ModuleEntries load_module_file(const std::string& file) {
  if (is_macho_file(file)) return load_macho_bundle(file);
  const Handle module = open_file(file);
  ModuleEntries m;
  m.gateway = find_entry(module, "mexFunction");
  if (!m.gateway) m.gateway = find_entry(module, "_mexFunction");
  m.api = find_entry(module, "mexfilerequiredapiversion");
  return m;
}

}  // namespace embedded
