// What the parts of the Mach-O loader share: the bundle as its file describes it, and
// its image as mapped into this process.
#ifndef LOCMEX_LOADERS_MACHO_BUNDLE_H
#define LOCMEX_LOADERS_MACHO_BUNDLE_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace embedded {
namespace macho {

// Throws the loader's one kind of refusal, naming the file and what is not handled.
[[noreturn]] void refuse(const std::string& file, const std::string& why);

// A segment's protection bits.
constexpr uint32_t kProtRead = 1, kProtWrite = 2, kProtExec = 4;

struct Segment {
  std::string name;
  uint64_t vmaddr, vmsize, fileoff, filesize;
  uint32_t initprot;
};

struct Section {
  std::string segment, name;
  uint64_t addr, size;
  uint32_t flags;

  uint32_t type() const { return flags & 0xff; }
  bool code() const { return (flags & 0x80000000u) != 0; }  // instructions only
};

// A symbol defined in one of the bundle's sections.
struct Symbol {
  std::string name;
  uint64_t value;  // vm address
  bool external;
};

// Where in the file one stream of fixup opcodes lies; empty when the bundle has none.
struct Span {
  uint64_t offset = 0, size = 0;
};

// The file, read and checked against what this loader handles.
struct Bundle {
  std::string file;
  std::vector<unsigned char> bytes;
  std::vector<Segment> segments;
  std::vector<Section> sections;
  std::vector<std::string> libraries;  // by ordinal - 1: libmx, libmex, libSystem.B, ...
  std::vector<Symbol> symbols;
  Span rebase, bind, weak_bind, lazy_bind;
  uint64_t low = 0, size = 0;  // vm addresses of the image, whole pages: [low, low + size)
  uint64_t page = 0;           // this host's page size, which the segments start on

  // The section of that name, or null.
  const Section* find(const std::string& segment, const std::string& section) const;
};

// Reads the file: its header, its load commands, where its segments go, its symbols.
Bundle read_bundle(const std::string& file);

// The bundle's segments mapped into this process, from base on.
struct Image {
  const Bundle& bundle;
  unsigned char* base;
  std::set<uint64_t> bound;  // image offsets of the slots an import was bound to

  unsigned char* at(uint64_t vmaddr) const { return base + (vmaddr - bundle.low); }
};

}  // namespace macho
}  // namespace embedded

#endif
