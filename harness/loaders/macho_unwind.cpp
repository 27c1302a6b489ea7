// Compact unwind information, the form Apple's linker writes, is read here: a two-level
// index of functions, each with a 32-bit encoding of how its frame is laid out. Each
// encoding becomes the DWARF rules of that frame at its call sites, which is where an
// exception passes it; an encoding of the DWARF mode names an FDE of __eh_frame instead,
// which is taken over with its CIE (macho_eh_frame.cpp).
#include "macho_unwind.h"

#include <cstring>
#include <map>
#include <vector>

#include "macho_eh_frame.h"

extern "C" void __register_frame(void* begin);

namespace embedded {
namespace macho {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kUnwindVersion = 1;
enum : uint32_t { kPageRegular = 2, kPageCompressed = 3 };  // second-level page kinds

// DWARF call frame instructions.
constexpr unsigned char kCfaOffsetExtended = 0x05, kCfaDefCfa = 0x0c, kCfaOffset = 0x80, kCfaNop = 0;

struct Function {
  uint64_t start, end;  // offsets from the header
  uint32_t encoding;
};

void put_uleb(Bytes& out, uint64_t v) {
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_sleb(Bytes& out, int64_t v) {
  for (bool more = true; more;) {
    unsigned char b = v & 0x7f;
    v >>= 7;  // arithmetic: the sign stays
    more = !((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40)));
    out.push_back(more ? b | 0x80 : b);
  }
}

// "register saved at CFA - 8 * slots"; the CIE's data alignment is -8.
void saved_at(Bytes& out, unsigned reg, uint64_t slots) {
  if (reg < 64) {
    out.push_back(static_cast<unsigned char>(kCfaOffset | reg));
  } else {
    out.push_back(kCfaOffsetExtended);
    put_uleb(out, reg);
  }
  put_uleb(out, slots);
}

void cfa_is(Bytes& out, unsigned reg, uint64_t offset) {
  out.push_back(kCfaDefCfa);
  put_uleb(out, reg);
  put_uleb(out, offset);
}

// --- one frame's rules, per processor ------------------------------------------------

#if defined(__x86_64__)

enum : uint32_t { kModeNone = 0, kModeRbpFrame = 1, kModeStackImmediate = 2, kModeStackIndirect = 3, kModeDwarf = 4 };
enum : unsigned { kRbp = 6, kRsp = 7, kReturnAddress = 16 };   // DWARF register numbers
constexpr unsigned kSavable[] = {0, 3, 12, 13, 14, 15, kRbp};  // none, rbx, r12..r15, rbp

// rbp frame: the saved registers lie below the saved rbp.
void rbp_frame_rules(const Image& image, uint32_t encoding, Bytes& out) {
  const uint32_t offset = (encoding >> 16) & 0xff;
  cfa_is(out, kRbp, 16);
  saved_at(out, kReturnAddress, 1);
  saved_at(out, kRbp, 2);
  for (uint32_t i = 0, list = encoding & 0x7fff; i < 5; ++i, list >>= 3) {
    const uint32_t r = list & 7;
    if (r > 5) refuse(image.bundle.file, "compact unwind names register " + std::to_string(r) + " in an rbp frame");
    if (r) saved_at(out, kSavable[r], 2 + offset - i);
  }
}

// Frameless: the stack size as an immediate, or read from the function's sub instruction.
// The saved registers' order is a permutation, numbered in the factorial number system
// over the six candidates.
void frameless_rules(const Image& image, uint64_t start, uint32_t encoding, Bytes& out) {
  const Bundle& b = image.bundle;
  uint64_t stack = ((encoding >> 16) & 0xff) * 8u;
  if (((encoding >> 24) & 0xf) == kModeStackIndirect) {
    const uint64_t where = start + ((encoding >> 16) & 0xff);
    if (where < b.low || where + 4 > b.low + b.size) refuse(b.file, "compact unwind points outside the image");
    uint32_t immediate;
    std::memcpy(&immediate, image.at(where), 4);
    stack = immediate + ((encoding >> 13) & 7) * 8u;
  }
  const uint32_t count = (encoding >> 10) & 7;
  uint32_t permutation = encoding & 0x3ff;
  if (count > 6) refuse(b.file, "compact unwind saves more than six registers");
  bool used[7] = {};
  cfa_is(out, kRsp, stack);
  saved_at(out, kReturnAddress, 1);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t ways = 1;  // arrangements of the later positions
    for (uint32_t k = 6 - count + 1; k <= 5 - i; ++k) ways *= k;
    const uint32_t rank = permutation / ways;
    permutation -= rank * ways;
    uint32_t u = 1;
    for (uint32_t seen = 0; u < 7; ++u)
      if (!used[u] && seen++ == rank) break;
    if (u == 7) refuse(b.file, "compact unwind has a bad register permutation");
    used[u] = true;
    saved_at(out, kSavable[u], 1 + count - i);
  }
}

// Returns false for a function without unwind information (it raises nothing).
bool frame_rules(const Image& image, uint64_t start, uint32_t encoding, Bytes& out) {
  const uint32_t mode = (encoding >> 24) & 0xf;
  switch (mode) {
    case kModeNone: return false;
    case kModeRbpFrame: rbp_frame_rules(image, encoding, out); return true;
    case kModeStackImmediate:
    case kModeStackIndirect: frameless_rules(image, start, encoding, out); return true;
    default: refuse(image.bundle.file, "compact unwind mode " + std::to_string(mode) + " is not handled");
  }
}

constexpr unsigned char kReturnAddressColumn = kReturnAddress;

#else

enum : uint32_t { kModeNone = 0, kModeFrameless = 2, kModeDwarf = 3, kModeFrame = 4 };
enum : unsigned { kFp = 29, kLr = 30, kSp = 31, kD8 = 72 };  // DWARF register numbers

// The callee-saved pairs the encoding names, x19/x20 first, then d8/d9 on, each pair in
// the next two slots from first_slot.
void saved_pairs(uint32_t encoding, uint64_t first_slot, Bytes& out) {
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
}

// Returns false for a function without unwind information (it raises nothing).
bool frame_rules(const Image& image, uint64_t, uint32_t encoding, Bytes& out) {
  const uint32_t mode = (encoding >> 24) & 0xf;
  switch (mode) {
    case kModeNone: return false;
    case kModeFrameless:  // the return address stays in lr
      cfa_is(out, kSp, ((encoding >> 12) & 0xfff) * 16u);
      saved_pairs(encoding, 1, out);
      return true;
    case kModeFrame:  // frame record: fp and lr at the frame pointer, saved pairs below it
      cfa_is(out, kFp, 16);
      saved_at(out, kLr, 1);
      saved_at(out, kFp, 2);
      saved_pairs(encoding, 3, out);
      return true;
    default: refuse(image.bundle.file, "compact unwind mode " + std::to_string(mode) + " is not handled");
  }
}

constexpr unsigned char kReturnAddressColumn = kLr;

#endif

// --- reading __unwind_info -----------------------------------------------------------

// Bounds-checked reads of the section.
class UnwindInfo {
 public:
  UnwindInfo(const Image& image, const Section& info)
      : file_(image.bundle.file), p_(image.at(info.addr)), size_(info.size) {}
  uint32_t word(uint64_t at) const { return read<uint32_t>(at); }
  uint16_t half(uint64_t at) const { return read<uint16_t>(at); }
  const std::string& file() const { return file_; }

 private:
  template <class T>
  T read(uint64_t at) const {
    if (at > size_ || size_ - at < sizeof(T)) refuse(file_, "truncated __unwind_info");
    T v;
    std::memcpy(&v, p_ + at, sizeof(T));
    return v;
  }
  const std::string& file_;
  const unsigned char* p_;
  uint64_t size_;
};

[[noreturn]] void refuse_exception_tables(const std::string& file) {
  refuse(file, "the module has C++ exception tables, which this loader does not handle");
}

// The functions of one second-level page, their ends still unset.
std::vector<Function> read_page(const UnwindInfo& u, uint32_t page, uint32_t first) {
  const uint32_t common_at = u.word(4), common_count = u.word(8);
  const uint32_t kind = u.word(page);
  const uint16_t entries_at = u.half(page + 4), count = u.half(page + 6);
  std::vector<Function> here;
  if (kind == kPageRegular) {  // offset and encoding
    for (uint32_t k = 0; k < count; ++k)
      here.push_back({u.word(page + entries_at + 8ull * k), 0, u.word(page + entries_at + 8ull * k + 4)});
  } else if (kind == kPageCompressed) {  // 24-bit offset from the first, 8-bit encoding index
    const uint16_t local_at = u.half(page + 8), local_count = u.half(page + 10);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t e = u.word(page + entries_at + 4ull * k);
      const uint32_t which = e >> 24;
      uint32_t encoding;
      if (which < common_count)
        encoding = u.word(common_at + 4ull * which);
      else if (which - common_count < local_count)
        encoding = u.word(page + local_at + 4ull * (which - common_count));
      else
        refuse(u.file(), "__unwind_info names an encoding that is not there");
      here.push_back({first + (e & 0xffffff), 0, encoding});
    }
  } else {
    refuse(u.file(), "__unwind_info page kind " + std::to_string(kind) + " is not handled");
  }
  return here;
}

// Every function the index describes, in address order, each ending where the next starts.
std::vector<Function> read_functions(const UnwindInfo& u) {
  if (u.word(0) != kUnwindVersion)
    refuse(u.file(), "__unwind_info version " + std::to_string(u.word(0)) + " is not handled");
  const uint32_t personalities = u.word(16), index_at = u.word(20), index_count = u.word(24);
  if (personalities) refuse_exception_tables(u.file());
  std::vector<Function> functions;
  // The last index entry only marks where the last page's functions end.
  for (uint32_t i = 0; i + 1 < index_count; ++i) {
    const uint64_t entry = index_at + 12ull * i;
    const uint32_t first = u.word(entry), page = u.word(entry + 4), lsda_at = u.word(entry + 8);
    const uint32_t next_first = u.word(entry + 12), next_lsda_at = u.word(entry + 20);
    if (next_lsda_at != lsda_at) refuse_exception_tables(u.file());
    if (!page) continue;
    std::vector<Function> here = read_page(u, page, first);
    for (size_t k = 0; k < here.size(); ++k) {
      here[k].end = k + 1 < here.size() ? here[k + 1].start : next_first;
      if (here[k].end < here[k].start) refuse(u.file(), "__unwind_info is not in address order");
      functions.push_back(here[k]);
    }
  }
  return functions;
}

// --- the frame table ---------------------------------------------------------------

// Pads a CIE or FDE to 8 bytes and writes its length.
void finish_record(Bytes& out, size_t record_start) {
  while ((out.size() - record_start) % 8) out.push_back(kCfaNop);
  const uint32_t length = static_cast<uint32_t>(out.size() - record_start - 4);
  std::memcpy(out.data() + record_start, &length, 4);
}

// A CIE without augmentation, so that its FDEs hold 8-byte absolute addresses; version
// 3, whose return address column is a ULEB128.
size_t put_cie(Bytes& out, uint64_t code_align, int64_t data_align, uint64_t return_column, const Bytes& rules) {
  const size_t start = out.size();
  put32(out, 0);
  put32(out, 0);
  out.push_back(3);
  out.push_back(0);
  put_uleb(out, code_align);
  put_sleb(out, data_align);
  put_uleb(out, return_column);
  out.insert(out.end(), rules.begin(), rules.end());
  finish_record(out, start);
  return start;
}

void put_fde(Bytes& out, size_t cie, uint64_t address, uint64_t length, const Bytes& rules) {
  const size_t start = out.size();
  put32(out, 0);
  put32(out, static_cast<uint32_t>(out.size() - cie));  // back to its CIE
  put64(out, address);
  put64(out, length);
  out.insert(out.end(), rules.begin(), rules.end());
  finish_record(out, start);
}

// The CIE of the compact encodings' rules (code alignment 1, data alignment -8), an FDE
// per function that has rules (one from __eh_frame under a copy of its CIE, each CIE
// copied once), then the end mark.
Bytes frame_table(const Image& image, const std::vector<Function>& functions) {
  const Bundle& b = image.bundle;
  const uint64_t base = reinterpret_cast<uint64_t>(image.base);
  Bytes out;
  const size_t compact_cie = put_cie(out, 1, -8, kReturnAddressColumn, {});
  std::map<uint64_t, size_t> cies;  // each CIE of __eh_frame taken, by offset: where it went
  // Function offsets count from the Mach-O header, the start of the lowest segment.
  for (const Function& f : functions) {
    if (f.start == f.end) continue;
    if (f.end > b.size) refuse(b.file, "__unwind_info describes code outside the image");
    if (((f.encoding >> 24) & 0xf) == kModeDwarf) {
      const DwarfFde d = read_fde(image, f.encoding & 0xffffff, f.start, f.end);
      auto cie = cies.find(d.cie.at);
      if (cie == cies.end())
        cie = cies.emplace(d.cie.at,
                           put_cie(out, d.cie.code_align, d.cie.data_align, d.cie.return_column, d.cie.instructions))
                  .first;
      put_fde(out, cie->second, base + f.start, d.length, d.instructions);
      continue;
    }
    Bytes rules;
    if (frame_rules(image, f.start + b.low, f.encoding, rules))
      put_fde(out, compact_cie, base + f.start, f.end - f.start, rules);
  }
  put32(out, 0);
  return out;
}

}  // namespace

void register_unwind(const Image& image, const Section& info) {
  const Bytes table = frame_table(image, read_functions(UnwindInfo(image, info)));
  // Kept for good: the unwinder reads it from now on.
  auto* kept = new unsigned char[table.size()];
  std::memcpy(kept, table.data(), table.size());
  __register_frame(kept);
}

}  // namespace macho
}  // namespace embedded
