// The imports a bundle may have. libSystem's are a fixed table, so results follow glibc's
// maths library, not Apple's; an import outside the table is refused at load, never
// left to fail at its first call.
#include "macho_imports.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "embedded_host.h"
#include "macho_bundle.h"

extern "C" {
// This host's own answers, which the arm64 entry points pass on.
bool mxIsSparse(const mxArray* a);
bool mxIsComplex(const mxArray* a);
}

namespace embedded {
namespace macho {
namespace {

// --- libSystem ---------------------------------------------------------------------

uintptr_t stack_guard = 0x2d9f5b1c6e83a047u;

[[noreturn]] void stack_check_failed() {
  std::fputs("locmex: a module's stack protector found its frame overwritten\n", stderr);
  std::abort();
}

// Every lazy pointer is bound at load, so the stub helper never runs.
[[noreturn]] void stub_binder_called() {
  std::fputs("locmex: a module called the lazy binder, which this loader does not provide\n", stderr);
  std::abort();
}

void bzero_entry(void* p, size_t n) { std::memset(p, 0, n); }

void memset_pattern16_entry(void* b, const void* pattern, size_t n) {
  auto* out = static_cast<unsigned char*>(b);
  for (; n >= 16; n -= 16, out += 16) std::memcpy(out, pattern, 16);
  std::memcpy(out, pattern, n);
}

float expf_entry(float x) { return std::exp(x); }
float erff_entry(float x) { return std::erf(x); }
double erf_entry(double x) { return std::erf(x); }
double erfc_entry(double x) { return std::erfc(x); }
double exp_entry(double x) { return std::exp(x); }
float floorf_entry(float x) { return std::floor(x); }
double nextafter_entry(double x, double toward) { return std::nextafter(x, toward); }

#if defined(__aarch64__)
// Apple's arm64 convention passes every variadic argument on the stack, in 8-byte slots.
// A va_list whose register areas are used up reads exactly that layout from the stack.
// The layout of va_list that the AAPCS64 fixes.
struct ArgumentList {
  void* stack;
  void* general_top;
  void* vector_top;
  int general_offset;  // negative while register arguments remain
  int vector_offset;
};
static_assert(sizeof(ArgumentList) == sizeof(va_list), "va_list is not the AAPCS64 one");

int snprintf_entry(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ArgumentList layout;
  std::memcpy(&layout, &args, sizeof layout);
  layout.general_offset = 0;
  layout.vector_offset = 0;
  std::memcpy(&args, &layout, sizeof layout);
  const int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}
#else
int snprintf_entry(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}
#endif

struct Import {
  const char* name;  // without the leading underscore
  void* address;
};

const Import kSystem[] = {
    {"malloc", reinterpret_cast<void*>(&std::malloc)},
    {"free", reinterpret_cast<void*>(&std::free)},
    {"memcpy", reinterpret_cast<void*>(&std::memcpy)},
    {"memmove", reinterpret_cast<void*>(&std::memmove)},
    {"memset", reinterpret_cast<void*>(&std::memset)},
    {"strlen", reinterpret_cast<void*>(&std::strlen)},
    {"__bzero", reinterpret_cast<void*>(&bzero_entry)},
    {"bzero", reinterpret_cast<void*>(&bzero_entry)},
    {"memset_pattern16", reinterpret_cast<void*>(&memset_pattern16_entry)},
    {"__stack_chk_guard", &stack_guard},
    {"__stack_chk_fail", reinterpret_cast<void*>(&stack_check_failed)},
    {"expf", reinterpret_cast<void*>(&expf_entry)},
    {"erff", reinterpret_cast<void*>(&erff_entry)},
    {"erf", reinterpret_cast<void*>(&erf_entry)},
    {"erfc", reinterpret_cast<void*>(&erfc_entry)},
    {"exp", reinterpret_cast<void*>(&exp_entry)},
    {"floorf", reinterpret_cast<void*>(&floorf_entry)},
    {"nextafter", reinterpret_cast<void*>(&nextafter_entry)},
    {"snprintf", reinterpret_cast<void*>(&snprintf_entry)},
    {"dyld_stub_binder", reinterpret_cast<void*>(&stub_binder_called)},
};

void* system_symbol(const std::string& name) {
  for (const Import& e : kSystem)
    if (name == e.name) return e.address;
  return nullptr;
}

// --- libmx and libmex --------------------------------------------------------------

#if defined(__aarch64__)
// A bundle tests a returned bool in all 32 bits of w0; an int return fills them. Every
// libmx function that returns a bool has one here.
int is_sparse_entry(const mxArray* a) { return mxIsSparse(a) ? 1 : 0; }
int is_complex_entry(const mxArray* a) { return mxIsComplex(a) ? 1 : 0; }
// The text is taken literally, so the variadic arguments, wherever they are, are not read.
[[noreturn]] void err_id_entry(const char* id, const char* text) { throw HostError(id ? id : "", text ? text : ""); }

const Import kAppleEntries[] = {
    {"mxIsSparse", reinterpret_cast<void*>(&is_sparse_entry)},
    {"mxIsComplex", reinterpret_cast<void*>(&is_complex_entry)},
    {"mexErrMsgIdAndTxt", reinterpret_cast<void*>(&err_id_entry)},
};
#endif

// The file of the loaded library that holds the address, or empty.
std::string library_of(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

// A name defined in this host's libmx or libmex itself, not in a library they use.
void* host_symbol(const std::string& library, const std::string& name) {
#if defined(__aarch64__)
  for (const Import& e : kAppleEntries)
    if (name == e.name) return e.address;
#endif
  // Loaded already, by their sonames: whatever runs this loader links them.
  void* handle = dlopen((library + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* address = dlsym(handle, name.c_str());
  void* own = dlsym(handle, library == "libmx" ? "mxCalloc" : "mexErrMsgTxt");
  dlclose(handle);
  return address && library_of(address) == library_of(own) ? address : nullptr;
}

}  // namespace

void* import_address(const std::string& file, const std::string& library, const std::string& symbol) {
  if (symbol.empty() || (symbol[0] != '_' && symbol != "dyld_stub_binder"))
    refuse(file, "import '" + symbol + "' of " + library + " is not a C name");
  const std::string name = symbol == "dyld_stub_binder" ? symbol : symbol.substr(1);
  void* address = nullptr;
  if (library == "libmx" || library == "libmex")
    address = host_symbol(library, name);
  else if (library == "libSystem.B" || library == "libSystem")
    address = system_symbol(name);
  else
    refuse(file, "import " + symbol + " comes from " + library + ", a library this host does not provide");
  if (!address) refuse(file, "import " + symbol + " of " + library + " is not provided by this host");
  return address;
}

}  // namespace macho
}  // namespace embedded
