// Tiny Mach-O bundles for this host's processor, written by the tests themselves (no
// Apple tool needed): a valid one, and whatever change a case makes to its description.
// The valid bundle's mexFunction raises a host error through two frames of its own: it
// calls a helper that loads its text through a rebased pointer and calls mexErrMsgTxt
// through a lazy pointer, so a call shows the rebase, the binds and the unwind
// translation at work. mexFunction's frame has a compact encoding, the helper's an FDE
// of __eh_frame that a DWARF entry of the compact unwind information names.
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

// A function of the compact unwind information.
struct SynthFunction {
  uint32_t start;  // offset from the header
  uint32_t encoding;
  bool to_fde = false;  // the writer adds the offset of the FDE in __eh_frame
};

// The __unwind_info of a few functions: an index of two entries (the functions' page, the
// end mark) and one second-level page; each function's encoding is a common one.
struct SynthUnwind {
  uint32_t version = 1;
  uint32_t personalities = 0;
  uint32_t index_count = 2;
  uint32_t page_kind = 2;  // 2: regular, 3: compressed
  std::vector<SynthFunction> functions;
  uint32_t end = 0;                      // where the last function ends
  uint32_t encoding_index = UINT32_MAX;  // a compressed page's first entry names it instead of 0
  uint32_t end_lsda_shift = 0;           // moves the end mark's exception-table offset
  size_t cut_to = 0;                     // when not 0, the section's size, cut short
};

// The __TEXT,__eh_frame of the functions of the DWARF mode: a CIE, then one FDE.
struct SynthEhFrame {
  uint8_t cie_version = 1;
  std::string augmentation = "zR";  // 'R': pointers, 'L': an LSDA, 'P': a personality
  uint8_t pointers = 0x10;          // pc-relative, 8 bytes; 0x00: absolute (vm addresses)
  Bytes cie_instructions;
  uint32_t cie_length = 0;            // when not 0, the CIE's length as written
  uint64_t function = 0, length = 0;  // what the FDE describes: vm address, bytes
  uint64_t lsda = 0;                  // the FDE's, with an 'L'
  Bytes fde_instructions;
  uint32_t fde_length = 0;         // when not 0, the FDE's length as written
  uint32_t cie_pointer_shift = 0;  // moves the FDE's pointer back to its CIE
};

struct SynthBundle {
  uint32_t magic, cpu, filetype;
  std::vector<SynthSegment> segments;
  std::vector<std::string> libraries;  // install names, by ordinal
  bool dyld_info = true;
  Bytes rebase, bind, weak_bind, lazy_bind;  // opcode streams
  std::vector<SynthSymbol> symbols;
  SynthUnwind unwind;           // the content of __TEXT,__unwind_info
  SynthEhFrame eh_frame;        // the content of __TEXT,__eh_frame
  std::vector<Bytes> commands;  // further load commands, as they are

  SynthSegment& segment(const std::string& name);
  SynthSection& section(const std::string& name);
};

// Mach-O values the cases name.
constexpr uint32_t kSynthCpuX86_64 = 0x01000007, kSynthCpuArm64 = 0x0100000c;
#if defined(__x86_64__)
constexpr uint32_t kSynthOwnCpu = kSynthCpuX86_64, kSynthOtherCpu = kSynthCpuArm64;
constexpr uint32_t kSynthDwarfMode = 0x04000000;
#else
constexpr uint32_t kSynthOwnCpu = kSynthCpuArm64, kSynthOtherCpu = kSynthCpuX86_64;
constexpr uint32_t kSynthDwarfMode = 0x03000000;
#endif
constexpr uint32_t kSynthDyldInfoOnly = 0x80000022;
extern const char kSynthMessage[];  // what the valid bundle's mexFunction raises
extern const char kSynthHelper[];   // the name of the helper that raises it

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
