// The macOS bundles (.mexmaci64, .mexmaca64) run here on Linux: a loader for the 64-bit
// Mach-O bundles of the host's own processor. It reads the file and refuses what it does
// not handle (macho_file.cpp), maps the segments, applies the rebase and bind opcodes
// eagerly (macho_fixups.cpp) with imports from this host's libmx and libmex or a fixed
// libSystem table (macho_imports.cpp), and turns the compact unwind information into
// frame descriptions (macho_unwind.cpp, with the __eh_frame records it names:
// macho_eh_frame.cpp), so that a host error thrown as a C++ exception crosses the
// bundle's frames.
#include "macho_loader.h"

#include <sys/mman.h>

#include <cstring>
#include <fstream>

#include "macho_bundle.h"
#include "macho_fixups.h"
#include "macho_unwind.h"

namespace embedded {
namespace {

using namespace macho;

// An anonymous mapping of the image's size, writable until the fixups are done, with
// each segment's bytes of the file copied in (read_bundle has checked where they go).
Image map_segments(const Bundle& b) {
  void* map = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) refuse(b.file, "no memory for the image");
  Image image{b, static_cast<unsigned char*>(map), {}};
  for (const Segment& s : b.segments)
    if (s.vmsize) std::memcpy(image.at(s.vmaddr), b.bytes.data() + s.fileoff, s.filesize);
  return image;
}

// mexFunction and mexfilerequiredapiversion, where the bundle exports them.
ModuleEntries find_entries(const Image& image) {
  const Bundle& b = image.bundle;
  ModuleEntries m;
  for (const Symbol& s : b.symbols) {
    if (!s.external || (s.name != "_mexFunction" && s.name != "_mexfilerequiredapiversion")) continue;
    bool code = false;
    for (const Section& x : b.sections) code = code || (x.code() && s.value >= x.addr && s.value - x.addr < x.size);
    if (!code) refuse(b.file, s.name.substr(1) + " does not point into the module's code");
    void* address = image.at(s.value);
    if (s.name == "_mexFunction")
      m.gateway = reinterpret_cast<Gateway>(address);
    else
      m.api = reinterpret_cast<ApiVersion>(address);
  }
  return m;
}

// Each segment's own protection, from now on.
void protect_segments(const Image& image) {
  const Bundle& b = image.bundle;
  for (const Segment& s : b.segments) {
    if (!s.vmsize) continue;
    const int prot = (s.initprot & kProtRead ? PROT_READ : 0) | (s.initprot & kProtWrite ? PROT_WRITE : 0) |
                     (s.initprot & kProtExec ? PROT_EXEC : 0);
    const uint64_t length = (s.vmsize + b.page - 1) / b.page * b.page;
    if (mprotect(image.at(s.vmaddr), length, prot) != 0)
      refuse(b.file, "cannot set the protection of segment " + s.name);
  }
}

}  // namespace

bool is_macho_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char b[4] = {};
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  const uint32_t le = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  const uint32_t be = b[3] | b[2] << 8 | b[1] << 16 | static_cast<uint32_t>(b[0]) << 24;
  // 64-bit and 32-bit Mach-O files of either byte order, and universal files.
  return le == 0xfeedfacf || le == 0xfeedface || be == 0xfeedfacf || be == 0xfeedface || be == 0xcafebabe;
}

ModuleEntries load_macho_bundle(const std::string& file) {
  const Bundle bundle = read_bundle(file);
  Image image = map_segments(bundle);
  try {
    const ModuleEntries entries = find_entries(image);
    rebase(image);
    bind_imports(image);
    protect_segments(image);
    // Last, as nothing can fail after it: the unwinder keeps pointers into the image.
    register_unwind(image, *bundle.find("__TEXT", "__unwind_info"));
    return entries;
  } catch (...) {
    munmap(image.base, bundle.size);
    throw;
  }
}

}  // namespace embedded
