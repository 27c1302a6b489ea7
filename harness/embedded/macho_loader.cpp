// The macOS bundles (.mexmaci64, .mexmaca64) run here on Linux: a loader for the 64-bit
// Mach-O bundles of the host's own processor. It maps the segments, applies the rebase
// and bind opcodes eagerly, resolves libmx/libmex imports in this host's libraries and
// libSystem imports through a fixed table to the C library (glibc's maths, not Apple's),
// and turns the compact unwind information into frame descriptions, so that a host error
// thrown as a C++ exception crosses the bundle's frames. Anything else it refuses.
#include "macho_loader.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "embedded_host.h"

extern "C" {
void __register_frame(void* begin);
// This library's own answers, which the arm64 entry points pass on.
bool mxIsSparse(const mxArray* a);
bool mxIsComplex(const mxArray* a);
}

namespace embedded {
namespace {

// Field layouts of the public Mach-O format, as far as bundles need them.
constexpr uint32_t kMagic64 = 0xfeedfacf;
constexpr uint32_t kBundle = 8;
constexpr uint32_t kCpuX86_64 = 0x01000007, kCpuArm64 = 0x0100000c;
#if defined(__x86_64__)
constexpr uint32_t kOwnCpu = kCpuX86_64;
constexpr const char* kOwnArch = "x86-64";
#else
constexpr uint32_t kOwnCpu = kCpuArm64;
constexpr const char* kOwnArch = "arm64";
#endif
enum : uint32_t {
  kCmdSymtab = 0x2,
  kCmdDysymtab = 0xb,
  kCmdLoadDylib = 0xc,
  kCmdIdDylib = 0xd,
  kCmdSegment64 = 0x19,
  kCmdUuid = 0x1b,
  kCmdCodeSignature = 0x1d,
  kCmdDyldInfo = 0x22,
  kCmdDyldInfoOnly = 0x80000022,
  kCmdVersionMinMacos = 0x24,
  kCmdFunctionStarts = 0x26,
  kCmdDataInCode = 0x29,
  kCmdSourceVersion = 0x2a,
  kCmdBuildVersion = 0x32,
};
enum : uint32_t {  // section types (flags & 0xff) a bundle may carry but this loader does not run
  kSectModInit = 0x9,
  kSectModTerm = 0xa,
  kSectTlvRegular = 0x11,
  kSectTlvZerofill = 0x12,
  kSectTlvVariables = 0x13,
  kSectTlvPointers = 0x14,
  kSectTlvInit = 0x15,
  kSectInitOffsets = 0x16,
};

struct Segment {
  std::string name;
  uint64_t vmaddr, vmsize, fileoff, filesize;
  uint32_t initprot;
};

struct Section {
  std::string segment, name;
  uint64_t addr, size;
  uint32_t flags;
};

[[noreturn]] void refuse(const std::string& file, const std::string& why) {
  throw std::runtime_error("cannot load module " + file + ": " + why);
}

// --- libSystem, the fixed table ------------------------------------------------------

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
float floorf_entry(float x) { return std::floor(x); }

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
    {"floorf", reinterpret_cast<void*>(&floorf_entry)},
    {"snprintf", reinterpret_cast<void*>(&snprintf_entry)},
    {"dyld_stub_binder", reinterpret_cast<void*>(&stub_binder_called)},
};

// --- libmx/libmex entry points for Apple's arm64 convention ----------------------------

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

// The file of this host's library that holds the symbol, or empty.
std::string library_of(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

// libmx or libmex of this host: a name defined in that very library, nowhere else.
void* host_symbol(const std::string& library, const std::string& name) {
#if defined(__aarch64__)
  for (const Import& e : kAppleEntries)
    if (name == e.name) return e.address;
#endif
  const std::string own = library_of(reinterpret_cast<const void*>(&load_macho_bundle));
  std::string path = own;
  if (library == "libmex") {
    const size_t slash = own.find_last_of('/');
    path = (slash == std::string::npos ? std::string() : own.substr(0, slash + 1)) + "libmex.so";
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* address = dlsym(handle, name.c_str());
  dlclose(handle);
  return library_of(address) == path ? address : nullptr;
}

// --- the file ----------------------------------------------------------------------

class Reader {
 public:
  Reader(const std::string& file, const std::vector<unsigned char>& bytes) : file_(file), bytes_(bytes) {}
  template <class T>
  T at(uint64_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) refuse(file_, "truncated Mach-O file");
    T v;
    std::memcpy(&v, bytes_.data() + offset, sizeof(T));
    return v;
  }
  std::string name16(uint64_t offset) const {
    char s[17] = {};
    for (int i = 0; i < 16; ++i) s[i] = at<char>(offset + i);
    return s;
  }
  void require(uint64_t offset, uint64_t size, const char* what) const {
    if (offset > bytes_.size() || bytes_.size() - offset < size)
      refuse(file_, std::string(what) + " lies outside the file");
  }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  const std::string& file_;
  const std::vector<unsigned char>& bytes_;
};

// A stream of rebase or bind opcodes.
class Opcodes {
 public:
  Opcodes(const std::string& file, const unsigned char* p, uint64_t size) : file_(file), p_(p), end_(p + size) {}
  bool done() const { return p_ >= end_; }
  uint8_t byte() {
    if (p_ >= end_) refuse(file_, "truncated fixup opcodes");
    return *p_++;
  }
  uint64_t uleb() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = byte();
      if (shift > 63) refuse(file_, "overlong number in the fixup opcodes");
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  int64_t sleb() {
    int64_t v = 0;
    int shift = 0;
    uint8_t b;
    do {
      b = byte();
      if (shift > 63) refuse(file_, "overlong number in the fixup opcodes");
      v |= static_cast<int64_t>(static_cast<uint64_t>(b & 0x7f) << shift);
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= -(static_cast<int64_t>(1) << shift);
    return v;
  }
  std::string text() {
    std::string s;
    for (char c; (c = static_cast<char>(byte())) != '\0';) s += c;
    return s;
  }

 private:
  const std::string& file_;
  const unsigned char* p_;
  const unsigned char* end_;
};

struct Image {
  std::string file;
  unsigned char* base = nullptr;
  uint64_t low = 0, size = 0;  // vm addresses covered: [low, low + size)
  std::vector<Segment> segments;
  std::vector<std::string> libraries;  // by ordinal - 1: libmx, libmex, libSystem.B, ...
  std::set<uint64_t> bound;            // offsets of the slots an import was bound to

  // The mapped address of a pointer-sized slot in a writable segment.
  unsigned char* slot(size_t segment, uint64_t offset) const {
    if (segment >= segments.size())
      refuse(file, "a fixup names segment " + std::to_string(segment) + ", which is not there");
    const Segment& s = segments[segment];
    if (!(s.initprot & 2)) refuse(file, "a fixup writes into the read-only segment " + s.name);
    if (offset > s.vmsize || s.vmsize - offset < 8) refuse(file, "a fixup lies outside segment " + s.name);
    return base + (s.vmaddr - low) + offset;
  }
};

void rebase(Image& image, const Reader& reader, uint64_t offset, uint64_t size) {
  reader.require(offset, size, "the rebase opcodes");
  Opcodes op(image.file, reader.data() + offset, size);
  const uint64_t slide = reinterpret_cast<uint64_t>(image.base) - image.low;
  size_t segment = 0;
  uint64_t at = 0;
  auto apply = [&] {
    unsigned char* p = image.slot(segment, at);
    uint64_t v;
    std::memcpy(&v, p, 8);
    v += slide;
    std::memcpy(p, &v, 8);
    at += 8;
  };
  while (!op.done()) {
    const uint8_t b = op.byte();
    const uint8_t imm = b & 0x0f;
    switch (b & 0xf0) {
      case 0x00: return;  // done
      case 0x10:          // set type
        if (imm != 1) refuse(image.file, "a rebase of type " + std::to_string(imm) + " (only pointers are handled)");
        break;
      case 0x20:
        segment = imm;
        at = op.uleb();
        break;
      case 0x30: at += op.uleb(); break;
      case 0x40: at += imm * 8u; break;
      case 0x50:
        for (unsigned k = 0; k < imm; ++k) apply();
        break;
      case 0x60:
        for (uint64_t k = op.uleb(); k > 0; --k) apply();
        break;
      case 0x70:
        apply();
        at += op.uleb();
        break;
      case 0x80: {
        const uint64_t count = op.uleb(), skip = op.uleb();
        for (uint64_t k = 0; k < count; ++k) {
          apply();
          at += skip;
        }
        break;
      }
      default: refuse(image.file, "unknown rebase opcode " + std::to_string(b >> 4));
    }
  }
}

struct Definitions {
  std::vector<std::pair<std::string, uint64_t>> symbols;  // the bundle's own, vm addresses
  const uint64_t* find(const std::string& name) const {
    for (const auto& s : symbols)
      if (s.first == name) return &s.second;
    return nullptr;
  }
};

void* resolve(const Image& image, int64_t ordinal, const std::string& symbol) {
  if (ordinal < 1 || static_cast<uint64_t>(ordinal) > image.libraries.size())
    refuse(image.file, "import " + symbol + " has library ordinal " + std::to_string(ordinal) +
                           " (only imports from named libraries are handled)");
  const std::string& library = image.libraries[ordinal - 1];
  if (symbol.empty() || (symbol[0] != '_' && symbol != "dyld_stub_binder"))
    refuse(image.file, "import '" + symbol + "' of " + library + " is not a C name");
  const std::string name = symbol == "dyld_stub_binder" ? symbol : symbol.substr(1);
  void* address = nullptr;
  if (library == "libmx" || library == "libmex") {
    address = host_symbol(library, name);
  } else if (library == "libSystem.B" || library == "libSystem") {
    for (const Import& e : kSystem)
      if (name == e.name) address = e.address;
  } else {
    refuse(image.file, "import " + symbol + " comes from " + library + ", a library this host does not provide");
  }
  if (!address) refuse(image.file, "import " + symbol + " of " + library + " is not provided by this host");
  return address;
}

// weak: entries of the weak-binding stream, which name no library; the bundle's own
// definition is the only one, so those pointers keep it.
void bind(Image& image, const Reader& reader, uint64_t offset, uint64_t size, bool lazy, bool weak,
          const Definitions& own) {
  reader.require(offset, size, "the bind opcodes");
  Opcodes op(image.file, reader.data() + offset, size);
  size_t segment = 0;
  uint64_t at = 0;
  int64_t ordinal = 0, addend = 0;
  std::string symbol;
  auto apply = [&] {
    unsigned char* p = image.slot(segment, at);
    uint64_t v;
    if (weak) {
      const uint64_t* def = own.find(symbol);
      if (!def) {
        at += 8;
        return;
      }
      v = *def - image.low + reinterpret_cast<uint64_t>(image.base);
    } else {
      v = reinterpret_cast<uint64_t>(resolve(image, ordinal, symbol)) + static_cast<uint64_t>(addend);
      image.bound.insert(static_cast<uint64_t>(p - image.base));
    }
    std::memcpy(p, &v, 8);
    at += 8;
  };
  while (!op.done()) {
    const uint8_t b = op.byte();
    const uint8_t imm = b & 0x0f;
    switch (b & 0xf0) {
      case 0x00:  // done: ends one entry of the lazy stream, all of the others
        if (!lazy) return;
        break;
      case 0x10: ordinal = imm; break;
      case 0x20: ordinal = static_cast<int64_t>(op.uleb()); break;
      case 0x30: ordinal = imm ? static_cast<int8_t>(0xf0 | imm) : 0; break;
      case 0x40: symbol = op.text(); break;
      case 0x50:
        if (imm != 1) refuse(image.file, "a bind of type " + std::to_string(imm) + " (only pointers are handled)");
        break;
      case 0x60: addend = op.sleb(); break;
      case 0x70:
        segment = imm;
        at = op.uleb();
        break;
      case 0x80: at += op.uleb(); break;
      case 0x90: apply(); break;
      case 0xa0:
        apply();
        at += op.uleb();
        break;
      case 0xb0:
        apply();
        at += imm * 8u;
        break;
      case 0xc0: {
        const uint64_t count = op.uleb(), skip = op.uleb();
        for (uint64_t k = 0; k < count; ++k) {
          apply();
          at += skip;
        }
        break;
      }
      default: refuse(image.file, "unknown bind opcode " + std::to_string(b >> 4));
    }
  }
}

// --- compact unwind information as DWARF frame descriptions ---------------------------

void put_uleb(std::vector<unsigned char>& out, uint64_t v) {
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put64(std::vector<unsigned char>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// "register saved at CFA - 8 * slots"; the CIE's data alignment is -8.
void saved_at(std::vector<unsigned char>& out, unsigned reg, uint64_t slots) {
  if (reg < 64) {
    out.push_back(static_cast<unsigned char>(0x80 | reg));
  } else {
    out.push_back(0x05);
    put_uleb(out, reg);
  }
  put_uleb(out, slots);
}

void cfa_is(std::vector<unsigned char>& out, unsigned reg, uint64_t offset) {
  out.push_back(0x0c);
  put_uleb(out, reg);
  put_uleb(out, offset);
}

// The rule of one function at its call sites, which is where an exception passes it.
// Returns false for a function without unwind information (it raises nothing).
bool frame_rules(const Image& image, uint64_t start, uint32_t encoding, std::vector<unsigned char>& out) {
  const uint32_t mode = (encoding >> 24) & 0xf;
#if defined(__x86_64__)
  enum { kRbp = 6, kRsp = 7, kRa = 16 };
  const unsigned regs[] = {0, 3, 12, 13, 14, 15, kRbp};  // none, rbx, r12..r15, rbp
  switch (mode) {
    case 0: return false;
    case 1: {  // rbp frame: saved registers below the saved rbp
      const uint32_t offset = (encoding >> 16) & 0xff;
      cfa_is(out, kRbp, 16);
      saved_at(out, kRa, 1);
      saved_at(out, kRbp, 2);
      for (uint32_t i = 0, list = encoding & 0x7fff; i < 5; ++i, list >>= 3) {
        const uint32_t r = list & 7;
        if (r > 5) refuse(image.file, "compact unwind names register " + std::to_string(r) + " in an rbp frame");
        if (r) saved_at(out, regs[r], 2 + offset - i);
      }
      return true;
    }
    case 2:
    case 3: {  // frameless: stack size immediate, or read from the function's sub instruction
      uint64_t stack = ((encoding >> 16) & 0xff) * 8u;
      if (mode == 3) {
        const uint64_t where = start + ((encoding >> 16) & 0xff);
        if (where < image.low || where + 4 > image.low + image.size)
          refuse(image.file, "compact unwind points outside the image");
        uint32_t immediate;
        std::memcpy(&immediate, image.base + (where - image.low), 4);
        stack = immediate + ((encoding >> 13) & 7) * 8u;
      }
      const uint32_t count = (encoding >> 10) & 7;
      uint32_t permutation = encoding & 0x3ff;
      if (count > 6) refuse(image.file, "compact unwind saves more than six registers");
      // The registers' order, in the factorial number system over the six candidates.
      bool used[7] = {};
      cfa_is(out, kRsp, stack);
      saved_at(out, kRa, 1);
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t ways = 1;  // arrangements of the later positions
        for (uint32_t k = 6 - count + 1; k <= 5 - i; ++k) ways *= k;
        const uint32_t rank = permutation / ways;
        permutation -= rank * ways;
        uint32_t u = 1;
        for (uint32_t seen = 0; u < 7; ++u)
          if (!used[u] && seen++ == rank) break;
        if (u == 7) refuse(image.file, "compact unwind has a bad register permutation");
        used[u] = true;
        saved_at(out, regs[u], 1 + count - i);
      }
      return true;
    }
    default: refuse(image.file, "compact unwind mode " + std::to_string(mode) + " (DWARF) is not handled");
  }
#else
  enum { kFp = 29, kLr = 30, kSp = 31, kD8 = 72 };
  static_cast<void>(start);  // the x86-64 stack-size form alone reads the code
  auto pairs = [&](uint64_t first_slot) {
    uint64_t slot = first_slot;
    for (unsigned pair = 0; pair < 5; ++pair)
      if (encoding & (1u << pair)) {
        saved_at(out, 19 + 2 * pair, slot++);
        saved_at(out, 20 + 2 * pair, slot++);
      }
    for (unsigned pair = 0; pair < 4; ++pair)
      if (encoding & (0x100u << pair)) {
        saved_at(out, kD8 + 2 * pair, slot++);
        saved_at(out, kD8 + 1 + 2 * pair, slot++);
      }
  };
  switch (mode) {
    case 0: return false;
    case 2:  // frameless: the return address stays in lr
      cfa_is(out, kSp, ((encoding >> 12) & 0xfff) * 16u);
      pairs(1);
      return true;
    case 4:  // frame record: fp and lr at the frame pointer, saved pairs below it
      cfa_is(out, kFp, 16);
      saved_at(out, kLr, 1);
      saved_at(out, kFp, 2);
      pairs(3);
      return true;
    default: refuse(image.file, "compact unwind mode " + std::to_string(mode) + " (DWARF) is not handled");
  }
#endif
}

void pad(std::vector<unsigned char>& out, size_t record_start) {
  while ((out.size() - record_start) % 8) out.push_back(0);  // DW_CFA_nop
  const uint32_t length = static_cast<uint32_t>(out.size() - record_start - 4);
  std::memcpy(out.data() + record_start, &length, 4);
}

// Reads __unwind_info and registers one CIE and an FDE per described function with the
// unwinder. The table stays registered for the life of the process, as the image does.
void register_unwind(const Image& image, const Section& info) {
  const unsigned char* sect = image.base + (info.addr - image.low);
  auto word = [&](uint64_t at) {
    if (at > info.size || info.size - at < 4) refuse(image.file, "truncated __unwind_info");
    uint32_t v;
    std::memcpy(&v, sect + at, 4);
    return v;
  };
  auto half = [&](uint64_t at) {
    if (at > info.size || info.size - at < 2) refuse(image.file, "truncated __unwind_info");
    uint16_t v;
    std::memcpy(&v, sect + at, 2);
    return v;
  };
  if (word(0) != 1) refuse(image.file, "__unwind_info version " + std::to_string(word(0)) + " is not handled");
  const uint32_t common_at = word(4), common_count = word(8), personalities = word(16);
  const uint32_t index_at = word(20), index_count = word(24);
  if (personalities) refuse(image.file, "the module has C++ exception tables, which this loader does not handle");

  struct Function {
    uint64_t start, end;
    uint32_t encoding;
  };
  std::vector<Function> functions;
  for (uint32_t i = 0; i + 1 < index_count; ++i) {
    const uint64_t entry = index_at + 12ull * i;
    const uint32_t first = word(entry), page = word(entry + 4), lsda_at = word(entry + 8);
    const uint32_t next_first = word(entry + 12), next_lsda_at = word(entry + 20);
    if (next_lsda_at != lsda_at)
      refuse(image.file, "the module has C++ exception tables, which this loader does not handle");
    if (!page) continue;
    const uint32_t kind = word(page);
    const uint16_t entries_at = half(page + 4), count = half(page + 6);
    std::vector<Function> here;
    if (kind == 2) {  // regular page: offset and encoding
      for (uint32_t k = 0; k < count; ++k)
        here.push_back({word(page + entries_at + 8ull * k), 0, word(page + entries_at + 8ull * k + 4)});
    } else if (kind == 3) {  // compressed page: 24-bit offset from the first, 8-bit encoding index
      const uint16_t local_at = half(page + 8), local_count = half(page + 10);
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t e = word(page + entries_at + 4ull * k);
        const uint32_t which = e >> 24;
        uint32_t encoding;
        if (which < common_count)
          encoding = word(common_at + 4ull * which);
        else if (which - common_count < local_count)
          encoding = word(page + local_at + 4ull * (which - common_count));
        else
          refuse(image.file, "__unwind_info names an encoding that is not there");
        here.push_back({first + (e & 0xffffff), 0, encoding});
      }
    } else {
      refuse(image.file, "__unwind_info page kind " + std::to_string(kind) + " is not handled");
    }
    for (size_t k = 0; k < here.size(); ++k) {
      here[k].end = k + 1 < here.size() ? here[k + 1].start : next_first;
      if (here[k].end < here[k].start) refuse(image.file, "__unwind_info is not in address order");
      functions.push_back(here[k]);
    }
  }

  std::vector<unsigned char> out;
  // CIE: version 1, no augmentation, code alignment 1, data alignment -8.
  put32(out, 0);
  put32(out, 0);
  out.push_back(1);
  out.push_back(0);
  out.push_back(1);
  out.push_back(0x78);
#if defined(__x86_64__)
  out.push_back(16);
#else
  out.push_back(30);
#endif
  pad(out, 0);
  // Function offsets count from the Mach-O header, the start of the lowest segment.
  for (const Function& f : functions) {
    if (f.start == f.end) continue;
    if (f.end > image.size) refuse(image.file, "__unwind_info describes code outside the image");
    std::vector<unsigned char> rules;
    if (!frame_rules(image, f.start + image.low, f.encoding, rules)) continue;
    const size_t start = out.size();
    put32(out, 0);
    put32(out, static_cast<uint32_t>(out.size()));  // back to the CIE at 0
    put64(out, reinterpret_cast<uint64_t>(image.base) + f.start);
    put64(out, f.end - f.start);
    out.insert(out.end(), rules.begin(), rules.end());
    pad(out, start);
  }
  put32(out, 0);  // the end of the table
  // Kept for good: the unwinder reads it from now on.
  auto* table = new unsigned char[out.size()];
  std::memcpy(table, out.data(), out.size());
  __register_frame(table);
}

}  // namespace

bool is_macho_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char b[4] = {};
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  const uint32_t le = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  const uint32_t be = b[3] | b[2] << 8 | b[1] << 16 | static_cast<uint32_t>(b[0]) << 24;
  return le == kMagic64 || le == 0xfeedface || be == kMagic64 || be == 0xfeedface || be == 0xcafebabe;
}

ModuleEntries load_macho_bundle(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) refuse(file, "cannot read the file");
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Reader r(file, bytes);
  if (r.at<uint32_t>(0) != kMagic64)
    refuse(file, "not a little-endian 64-bit Mach-O file (universal files are not handled)");
  const uint32_t cpu = r.at<uint32_t>(4);
  if (cpu != kOwnCpu)
    refuse(file, std::string("a Mach-O file for ") +
                     (cpu == kCpuX86_64  ? "x86-64"
                      : cpu == kCpuArm64 ? "arm64"
                                         : "another processor") +
                     ", and this host runs " + kOwnArch);
  if (r.at<uint32_t>(12) != kBundle) refuse(file, "a Mach-O file that is not a bundle");
  const uint32_t ncmds = r.at<uint32_t>(16), sizeofcmds = r.at<uint32_t>(20);
  r.require(32, sizeofcmds, "the load commands");

  Image image;
  image.file = file;
  std::vector<Section> sections;
  uint64_t symoff = 0, nsyms = 0, stroff = 0, strsize = 0;
  uint32_t info[10] = {};  // rebase, bind, weak bind, lazy bind, export: offset and size
  bool have_info = false;
  uint64_t at = 32;
  for (uint32_t c = 0; c < ncmds; ++c) {
    const uint32_t cmd = r.at<uint32_t>(at), size = r.at<uint32_t>(at + 4);
    if (size < 8 || at + size > 32 + static_cast<uint64_t>(sizeofcmds))
      refuse(file, "a load command overruns the others");
    switch (cmd) {
      case kCmdSegment64: {
        Segment s{r.name16(at + 8),        r.at<uint64_t>(at + 24), r.at<uint64_t>(at + 32),
                  r.at<uint64_t>(at + 40), r.at<uint64_t>(at + 48), r.at<uint32_t>(at + 60)};
        const uint32_t nsects = r.at<uint32_t>(at + 64);
        if (72 + 80ull * nsects > size) refuse(file, "segment " + s.name + " overruns its load command");
        if (s.filesize > s.vmsize) refuse(file, "segment " + s.name + " holds more of the file than it maps");
        r.require(s.fileoff, s.filesize, ("segment " + s.name).c_str());
        for (uint32_t k = 0; k < nsects; ++k) {
          const uint64_t sec = at + 72 + 80ull * k;
          Section x{r.name16(sec + 16), r.name16(sec), r.at<uint64_t>(sec + 32), r.at<uint64_t>(sec + 40),
                    r.at<uint32_t>(sec + 64)};
          const uint32_t type = x.flags & 0xff;
          if (type == kSectModInit || type == kSectModTerm || type == kSectInitOffsets)
            refuse(file, "the module has initialisers or finalisers (" + x.segment + "," + x.name +
                             "), which this loader does not run");
          if (type >= kSectTlvRegular && type <= kSectTlvInit)
            refuse(file, "the module has thread-local variables (" + x.segment + "," + x.name +
                             "), which this loader does not handle");
          if (x.addr < s.vmaddr || x.size > s.vmsize || x.addr - s.vmaddr > s.vmsize - x.size)
            refuse(file, "section " + x.name + " lies outside its segment");
          sections.push_back(x);
        }
        image.segments.push_back(s);
        break;
      }
      case kCmdLoadDylib: {
        const uint32_t name_at = r.at<uint32_t>(at + 8);
        std::string name;
        for (uint64_t k = at + name_at; k < at + size && r.at<char>(k); ++k) name += r.at<char>(k);
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        const size_t dot = name.rfind(".dylib");
        image.libraries.push_back(dot == std::string::npos ? name : name.substr(0, dot));
        break;
      }
      case kCmdSymtab:
        symoff = r.at<uint32_t>(at + 8);
        nsyms = r.at<uint32_t>(at + 12);
        stroff = r.at<uint32_t>(at + 16);
        strsize = r.at<uint32_t>(at + 20);
        break;
      case kCmdDyldInfo:
      case kCmdDyldInfoOnly:
        for (int k = 0; k < 10; ++k) info[k] = r.at<uint32_t>(at + 8 + 4 * k);
        have_info = true;
        break;
      // Read by the static checks or by Apple's tools only.
      case kCmdDysymtab:
      case kCmdUuid:
      case kCmdCodeSignature:
      case kCmdVersionMinMacos:
      case kCmdFunctionStarts:
      case kCmdDataInCode:
      case kCmdSourceVersion:
      case kCmdBuildVersion: break;
      case 0x80000033:
      case 0x80000034: refuse(file, "the module uses chained fixups, which this loader does not handle");
      default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", cmd);
        refuse(file, std::string("load command ") + hex + " is not handled");
      }
    }
    at += size;
  }
  if (image.segments.empty()) refuse(file, "no segments");
  if (!have_info) refuse(file, "no dyld information (LC_DYLD_INFO) to bind its imports");
  bool unwind = false;
  for (const Section& x : sections) unwind = unwind || (x.segment == "__TEXT" && x.name == "__unwind_info");
  if (!unwind)
    refuse(file, "no compact unwind information (__TEXT,__unwind_info): a host error could not cross its frames");

  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t high = 0;
  image.low = UINT64_MAX;
  for (const Segment& s : image.segments) {
    if (s.vmsize == 0) continue;
    if (s.vmaddr % page || s.vmaddr + s.vmsize < s.vmaddr)
      refuse(file, "segment " + s.name + " does not start on a page of this host");
    image.low = std::min(image.low, s.vmaddr);
    high = std::max(high, s.vmaddr + s.vmsize);
  }
  if (high == 0) refuse(file, "no segment maps anything");
  // Unwind information counts from the header, which starts the lowest segment.
  for (const Segment& s : image.segments)
    if (s.vmsize && s.vmaddr == image.low && s.fileoff != 0)
      refuse(file, "the lowest segment does not hold the header");
  image.size = (high - image.low + page - 1) / page * page;
  if (image.size > (uint64_t(1) << 32)) refuse(file, "the image would take more than 4 GB");
  void* map = mmap(nullptr, image.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) refuse(file, "no memory for the image");
  image.base = static_cast<unsigned char*>(map);
  try {
    for (const Segment& s : image.segments)
      if (s.vmsize) {
        if (s.vmaddr - image.low > image.size || image.size - (s.vmaddr - image.low) < s.vmsize)
          refuse(file, "segments overlap");
        std::memcpy(image.base + (s.vmaddr - image.low), bytes.data() + s.fileoff, s.filesize);
      }

    Definitions own;
    ModuleEntries m;
    r.require(symoff, nsyms * 16, "the symbol table");
    r.require(stroff, strsize, "the string table");
    for (uint64_t k = 0; k < nsyms; ++k) {
      const uint64_t e = symoff + 16 * k;
      const uint32_t strx = r.at<uint32_t>(e);
      const uint8_t type = r.at<uint8_t>(e + 4);
      const uint64_t value = r.at<uint64_t>(e + 8);
      if ((type & 0xe0) || (type & 0x0e) != 0x0e || strx >= strsize) continue;  // defined in a section only
      std::string name;
      for (uint64_t c = stroff + strx; c < stroff + strsize && bytes[c]; ++c) name += static_cast<char>(bytes[c]);
      if (value < image.low || value >= image.low + image.size)
        refuse(file, "symbol " + name + " lies outside the image");
      own.symbols.emplace_back(name, value);
      auto* address = reinterpret_cast<EntryPoint>(image.base + (value - image.low));
      if (!(type & 1) || (name != "_mexFunction" && name != "_mexfilerequiredapiversion")) continue;
      bool code = false;  // in a section of instructions only
      for (const Section& x : sections)
        code = code || ((x.flags & 0x80000000u) && value >= x.addr && value - x.addr < x.size);
      if (!code) refuse(file, name.substr(1) + " does not point into the module's code");
      (name == "_mexFunction" ? m.gateway : m.api) = address;
    }

    if (info[1]) rebase(image, r, info[0], info[1]);
    if (info[3]) bind(image, r, info[2], info[3], false, false, own);
    if (info[5]) bind(image, r, info[4], info[5], false, true, own);
    if (info[7]) bind(image, r, info[6], info[7], true, false, own);
    // A lazy pointer left to the stub helper would call the lazy binder, which is not here.
    for (const Section& x : sections)
      if ((x.flags & 0xff) == 0x7)
        for (uint64_t k = 0; k + 8 <= x.size; k += 8)
          if (!image.bound.count(x.addr - image.low + k))
            refuse(file, "lazy pointer " + std::to_string(k / 8) + " of " + x.name + " is not bound to an import");

    for (const Segment& s : image.segments) {
      if (!s.vmsize) continue;
      const int prot =
          (s.initprot & 1 ? PROT_READ : 0) | (s.initprot & 2 ? PROT_WRITE : 0) | (s.initprot & 4 ? PROT_EXEC : 0);
      const uint64_t length = (s.vmsize + page - 1) / page * page;
      if (mprotect(image.base + (s.vmaddr - image.low), length, prot) != 0)
        refuse(file, "cannot set the protection of segment " + s.name);
    }
    // Last, as nothing can fail after it: the unwinder keeps pointers into the image.
    for (const Section& s : sections)
      if (s.segment == "__TEXT" && s.name == "__unwind_info") register_unwind(image, s);
    return m;
  } catch (...) {
    munmap(image.base, image.size);
    throw;
  }
}

}  // namespace embedded

#else

#include <stdexcept>

namespace embedded {

bool is_macho_file(const std::string&) { return false; }

ModuleEntries load_macho_bundle(const std::string& file) {
  throw std::runtime_error("cannot load module " + file + ": this host runs no Mach-O bundles");
}

}  // namespace embedded

#endif
