// Tiny Mach-O bundles for this host's processor, written by the tests themselves (no
// Apple tool needed): a valid one, and whatever change a case makes to its description.
// The valid bundle's mexFunction raises a host error through a frame of its own: it
// loads its text through a rebased pointer and calls mexErrMsgTxt through a lazy
// pointer, so a call shows the rebase, the binds and the unwind translation at work.
#ifndef LOCMEX_TEST_SYNTHETIC_BUNDLE_H
#define LOCMEX_TEST_SYNTHETIC_BUNDLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace locmex_test {

using Bytes = std::vector<unsigned char>;

struct SynthSection {
  std::string segment, name;
  uint64_t addr;
  uint32_t flags;
  Bytes content;  // its size is the section's
};

struct SynthSegment {
  std::string name;
  uint64_t vmaddr, vmsize, fileoff, filesize;
  uint32_t prot;
  std::vector<SynthSection> sections;
};

struct SynthSymbol {
  std::string name;
  uint8_t type;
  uint64_t value;
};

// The __unwind_info of one function: an index of two entries (the function's page, the
// end mark) and one second-level page.
struct SynthUnwind {
  uint32_t version = 1;
  uint32_t personalities = 0;
  uint32_t index_count = 2;
  uint32_t page_kind = 2;       // 2: regular, 3: compressed
  uint32_t start = 0, end = 0;  // the function, as offsets from the header
  uint32_t encoding = 0;
  uint32_t encoding_index = 0;  // a compressed page's entry: 0 is the one common encoding
  uint32_t end_lsda_shift = 0;  // moves the end mark's exception-table offset
  size_t cut_to = 0;            // when not 0, the section's size, cut short
};

struct SynthBundle {
  uint32_t magic, cpu, filetype;
  std::vector<SynthSegment> segments;
  std::vector<std::string> libraries;  // install names, by ordinal
  bool dyld_info = true;
  Bytes rebase, bind, weak_bind, lazy_bind;  // opcode streams
  std::vector<SynthSymbol> symbols;
  SynthUnwind unwind;           // the content of __TEXT,__unwind_info
  std::vector<Bytes> commands;  // further load commands, as they are

  SynthSegment& segment(const std::string& name);
  SynthSection& section(const std::string& name);
};

// Mach-O values the cases name.
constexpr uint32_t kSynthCpuX86_64 = 0x01000007, kSynthCpuArm64 = 0x0100000c;
#if defined(__x86_64__)
constexpr uint32_t kSynthOwnCpu = kSynthCpuX86_64, kSynthOtherCpu = kSynthCpuArm64;
#else
constexpr uint32_t kSynthOwnCpu = kSynthCpuArm64, kSynthOtherCpu = kSynthCpuX86_64;
#endif
constexpr uint32_t kSynthDyldInfoOnly = 0x80000022;
extern const char kSynthMessage[];  // what the valid bundle's mexFunction raises

SynthBundle valid_bundle();
Bytes write_bundle(const SynthBundle& b);

// Bind opcodes: one pointer-sized import per entry; lazy streams end each entry.
struct SynthBind {
  int ordinal;  // 1..: the libraries; 0 and below: the special ordinals
  std::string symbol;
  uint8_t segment;
  uint64_t offset;
};
Bytes bind_opcodes(const std::vector<SynthBind>& binds, bool lazy = false);
// Rebase opcodes: count pointers from offset on.
Bytes rebase_opcodes(uint8_t segment, uint64_t offset, unsigned count);

uint32_t get32(const Bytes& b, size_t at);
void put32(Bytes& b, size_t at, uint32_t v);
// The file offset of the first load command cmd.
size_t command_at(const Bytes& b, uint32_t cmd);

}  // namespace locmex_test

#endif
