// Reading a bundle's file: the header, the load commands, where the segments go and the
// symbols the bundle defines. Everything a bundle may carry that the loader does not
// handle is refused here, before anything is mapped.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "macho_bundle.h"

namespace embedded {
namespace macho {

void refuse(const std::string& file, const std::string& why) {
  throw std::runtime_error("cannot load module " + file + ": " + why);
}

const Section* Bundle::find(const std::string& segment, const std::string& section) const {
  for (const Section& s : sections)
    if (s.segment == segment && s.name == section) return &s;
  return nullptr;
}

namespace {

// Field values of the public Mach-O format, as far as bundles need them.
constexpr uint32_t kMagic64 = 0xfeedfacf;
constexpr uint32_t kFileBundle = 8;
constexpr uint32_t kCpuX86_64 = 0x01000007, kCpuArm64 = 0x0100000c;
#if defined(__x86_64__)
constexpr uint32_t kOwnCpu = kCpuX86_64;
constexpr const char* kOwnArch = "x86-64";
#else
constexpr uint32_t kOwnCpu = kCpuArm64;
constexpr const char* kOwnArch = "arm64";
#endif
constexpr uint64_t kHeaderSize = 32;

enum : uint32_t {  // load commands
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
  kCmdDyldExportsTrie = 0x80000033,
  kCmdDyldChainedFixups = 0x80000034,
};

enum : uint32_t {  // section types a bundle may carry but this loader does not run
  kSectModInit = 0x9,
  kSectModTerm = 0xa,
  kSectTlvRegular = 0x11,
  kSectTlvZerofill = 0x12,
  kSectTlvVariables = 0x13,
  kSectTlvPointers = 0x14,
  kSectTlvInit = 0x15,
  kSectInitOffsets = 0x16,
};

// Symbol type bits.
constexpr uint8_t kSymDebug = 0xe0, kSymKind = 0x0e, kSymInSection = 0x0e, kSymExternal = 0x01;

// Bounds-checked reads of the file's bytes.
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
  // A fixed 16-byte name field.
  std::string name16(uint64_t offset) const {
    char s[17] = {};
    for (int i = 0; i < 16; ++i) s[i] = at<char>(offset + i);
    return s;
  }
  // A zero-terminated text from offset up to end.
  std::string text(uint64_t offset, uint64_t end) const {
    std::string s;
    for (uint64_t k = offset; k < end && at<char>(k); ++k) s += at<char>(k);
    return s;
  }
  void require(uint64_t offset, uint64_t size, const std::string& what) const {
    if (offset > bytes_.size() || bytes_.size() - offset < size) refuse(file_, what + " lies outside the file");
  }

 private:
  const std::string& file_;
  const std::vector<unsigned char>& bytes_;
};

std::vector<unsigned char> read_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) refuse(file, "cannot read the file");
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* arch_name(uint32_t cpu) {
  return cpu == kCpuX86_64 ? "x86-64" : cpu == kCpuArm64 ? "arm64" : "another processor";
}

void check_header(const Bundle& b, const Reader& r) {
  if (r.at<uint32_t>(0) != kMagic64)
    refuse(b.file, "not a little-endian 64-bit Mach-O file (universal files are not handled)");
  const uint32_t cpu = r.at<uint32_t>(4);
  if (cpu != kOwnCpu)
    refuse(b.file, std::string("a Mach-O file for ") + arch_name(cpu) + ", and this host runs " + kOwnArch);
  if (r.at<uint32_t>(12) != kFileBundle) refuse(b.file, "a Mach-O file that is not a bundle");
}

// Initialisers, finalisers and thread-locals would need a runtime this loader does not have.
void check_section_type(const Bundle& b, const Section& x) {
  const uint32_t type = x.type();
  if (type == kSectModInit || type == kSectModTerm || type == kSectInitOffsets)
    refuse(b.file, "the module has initialisers or finalisers (" + x.segment + "," + x.name +
                       "), which this loader does not run");
  if (type >= kSectTlvRegular && type <= kSectTlvInit)
    refuse(b.file, "the module has thread-local variables (" + x.segment + "," + x.name +
                       "), which this loader does not handle");
}

void read_segment(Bundle& b, const Reader& r, uint64_t at, uint32_t size) {
  Segment s{r.name16(at + 8),        r.at<uint64_t>(at + 24), r.at<uint64_t>(at + 32),
            r.at<uint64_t>(at + 40), r.at<uint64_t>(at + 48), r.at<uint32_t>(at + 60)};
  const uint32_t nsects = r.at<uint32_t>(at + 64);
  if (72 + 80ull * nsects > size) refuse(b.file, "segment " + s.name + " overruns its load command");
  if (s.filesize > s.vmsize) refuse(b.file, "segment " + s.name + " holds more of the file than it maps");
  r.require(s.fileoff, s.filesize, "segment " + s.name);
  for (uint32_t k = 0; k < nsects; ++k) {
    const uint64_t sec = at + 72 + 80ull * k;
    Section x{r.name16(sec + 16), r.name16(sec), r.at<uint64_t>(sec + 32), r.at<uint64_t>(sec + 40),
              r.at<uint32_t>(sec + 64)};
    check_section_type(b, x);
    if (x.addr < s.vmaddr || x.size > s.vmsize || x.addr - s.vmaddr > s.vmsize - x.size)
      refuse(b.file, "section " + x.name + " lies outside its segment");
    b.sections.push_back(x);
  }
  b.segments.push_back(s);
}

// A library by its file name alone: /usr/lib/libSystem.B.dylib is libSystem.B.
std::string library_name(std::string path) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) path = path.substr(slash + 1);
  const size_t dot = path.rfind(".dylib");
  return dot == std::string::npos ? path : path.substr(0, dot);
}

struct SymbolTable {
  uint64_t symoff = 0, nsyms = 0, stroff = 0, strsize = 0;
};

// Reads each load command; returns where the symbol table is.
SymbolTable read_load_commands(Bundle& b, const Reader& r) {
  const uint32_t ncmds = r.at<uint32_t>(16), sizeofcmds = r.at<uint32_t>(20);
  r.require(kHeaderSize, sizeofcmds, "the load commands");
  SymbolTable symtab;
  bool have_dyld_info = false;
  uint64_t at = kHeaderSize;
  for (uint32_t c = 0; c < ncmds; ++c) {
    const uint32_t cmd = r.at<uint32_t>(at), size = r.at<uint32_t>(at + 4);
    if (size < 8 || at + size > kHeaderSize + sizeofcmds) refuse(b.file, "a load command overruns the others");
    switch (cmd) {
      case kCmdSegment64: read_segment(b, r, at, size); break;
      case kCmdLoadDylib: b.libraries.push_back(library_name(r.text(at + r.at<uint32_t>(at + 8), at + size))); break;
      case kCmdSymtab:
        symtab = {r.at<uint32_t>(at + 8), r.at<uint32_t>(at + 12), r.at<uint32_t>(at + 16), r.at<uint32_t>(at + 20)};
        break;
      case kCmdDyldInfo:
      case kCmdDyldInfoOnly: {
        Span* streams[] = {&b.rebase, &b.bind, &b.weak_bind, &b.lazy_bind};
        for (int k = 0; k < 4; ++k) *streams[k] = {r.at<uint32_t>(at + 8 + 8 * k), r.at<uint32_t>(at + 12 + 8 * k)};
        have_dyld_info = true;
        break;
      }
      // Read by the static checks or by Apple's tools only.
      case kCmdDysymtab:
      case kCmdUuid:
      case kCmdCodeSignature:
      case kCmdVersionMinMacos:
      case kCmdFunctionStarts:
      case kCmdDataInCode:
      case kCmdSourceVersion:
      case kCmdBuildVersion: break;
      case kCmdDyldExportsTrie:
      case kCmdDyldChainedFixups: refuse(b.file, "the module uses chained fixups, which this loader does not handle");
      default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", cmd);
        refuse(b.file, std::string("load command ") + hex + " is not handled");
      }
    }
    at += size;
  }
  if (b.segments.empty()) refuse(b.file, "no segments");
  if (!have_dyld_info) refuse(b.file, "no dyld information (LC_DYLD_INFO) to bind its imports");
  if (!b.find("__TEXT", "__unwind_info"))
    refuse(b.file, "no compact unwind information (__TEXT,__unwind_info): a host error could not cross its frames");
  const Span* streams[] = {&b.rebase, &b.bind, &b.weak_bind, &b.lazy_bind};
  const char* names[] = {"the rebase information", "the bind information", "the weak bind information",
                         "the lazy bind information"};
  for (int k = 0; k < 4; ++k)
    if (streams[k]->size) r.require(streams[k]->offset, streams[k]->size, names[k]);
  return symtab;
}

// The span of vm addresses the segments take, in whole pages of this host.
void lay_out(Bundle& b) {
  b.page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t high = 0;
  b.low = UINT64_MAX;
  for (const Segment& s : b.segments) {
    if (s.vmsize == 0) continue;
    if (s.vmaddr % b.page || s.vmaddr + s.vmsize < s.vmaddr)
      refuse(b.file, "segment " + s.name + " does not start on a page of this host");
    b.low = std::min(b.low, s.vmaddr);
    high = std::max(high, s.vmaddr + s.vmsize);
  }
  if (high == 0) refuse(b.file, "no segment maps anything");
  for (size_t i = 0; i < b.segments.size(); ++i)
    for (size_t j = i + 1; j < b.segments.size(); ++j) {
      const Segment &s = b.segments[i], &t = b.segments[j];
      if (s.vmsize && t.vmsize && s.vmaddr < t.vmaddr + t.vmsize && t.vmaddr < s.vmaddr + s.vmsize)
        refuse(b.file, "segments " + s.name + " and " + t.name + " overlap");
    }
  // Unwind information counts from the header, which starts the lowest segment.
  for (const Segment& s : b.segments)
    if (s.vmsize && s.vmaddr == b.low && s.fileoff != 0) refuse(b.file, "the lowest segment does not hold the header");
  b.size = (high - b.low + b.page - 1) / b.page * b.page;
  if (b.size > (uint64_t(1) << 32)) refuse(b.file, "the image would take more than 4 GB");
}

// The symbols defined in the bundle's sections, each inside the image.
void read_symbols(Bundle& b, const Reader& r, const SymbolTable& t) {
  r.require(t.symoff, t.nsyms * 16, "the symbol table");
  r.require(t.stroff, t.strsize, "the string table");
  for (uint64_t k = 0; k < t.nsyms; ++k) {
    const uint64_t e = t.symoff + 16 * k;
    const uint32_t strx = r.at<uint32_t>(e);
    const uint8_t type = r.at<uint8_t>(e + 4);
    const uint64_t value = r.at<uint64_t>(e + 8);
    if ((type & kSymDebug) || (type & kSymKind) != kSymInSection || strx >= t.strsize) continue;
    const std::string name = r.text(t.stroff + strx, t.stroff + t.strsize);
    if (value < b.low || value >= b.low + b.size) refuse(b.file, "symbol " + name + " lies outside the image");
    b.symbols.push_back({name, value, (type & kSymExternal) != 0});
  }
}

}  // namespace

Bundle read_bundle(const std::string& file) {
  Bundle b;
  b.file = file;
  b.bytes = read_file(file);
  const Reader r(b.file, b.bytes);
  check_header(b, r);
  const SymbolTable symtab = read_load_commands(b, r);
  lay_out(b);
  read_symbols(b, r, symtab);
  return b;
}

}  // namespace macho
}  // namespace embedded
