// The rebase and bind opcodes. Each stream is a small machine over a current segment and
// offset; every slot it writes is checked to lie in a writable segment.
#include "macho_fixups.h"

#include <cstring>

#include "macho_imports.h"

namespace embedded {
namespace macho {
namespace {

// Opcodes are the high nibble of a byte, their immediate operand the low one.
constexpr uint8_t kOpcodeMask = 0xf0, kImmediateMask = 0x0f;
constexpr uint8_t kTypePointer = 1;  // the one rebase and bind type handled

enum : uint8_t {
  kRebaseDone = 0x00,
  kRebaseSetType = 0x10,
  kRebaseSetSegmentAndOffset = 0x20,
  kRebaseAddAddress = 0x30,
  kRebaseAddAddressScaled = 0x40,
  kRebaseDoTimes = 0x50,
  kRebaseDoTimesUleb = 0x60,
  kRebaseDoAddAddress = 0x70,
  kRebaseDoTimesSkipping = 0x80,
};

enum : uint8_t {
  kBindDone = 0x00,
  kBindSetOrdinal = 0x10,
  kBindSetOrdinalUleb = 0x20,
  kBindSetSpecialOrdinal = 0x30,
  kBindSetSymbol = 0x40,
  kBindSetType = 0x50,
  kBindSetAddend = 0x60,
  kBindSetSegmentAndOffset = 0x70,
  kBindAddAddress = 0x80,
  kBindDo = 0x90,
  kBindDoAddAddress = 0xa0,
  kBindDoAddAddressScaled = 0xb0,
  kBindDoTimesSkipping = 0xc0,
};

constexpr uint32_t kSectLazyPointers = 0x7;

// A stream of rebase or bind opcodes.
class Opcodes {
 public:
  Opcodes(const Bundle& b, Span span)
      : file_(b.file), p_(b.bytes.data() + span.offset), end_(b.bytes.data() + span.offset + span.size) {}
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

// Where a stream's machine stands: the slot it writes next.
struct Cursor {
  size_t segment = 0;
  uint64_t offset = 0;
};

// The mapped address of the pointer-sized slot at the cursor, in a writable segment.
unsigned char* slot(const Image& image, const Cursor& at) {
  const Bundle& b = image.bundle;
  if (at.segment >= b.segments.size())
    refuse(b.file, "a fixup names segment " + std::to_string(at.segment) + ", which is not there");
  const Segment& s = b.segments[at.segment];
  if (!(s.initprot & kProtWrite)) refuse(b.file, "a fixup writes into the read-only segment " + s.name);
  if (at.offset > s.vmsize || s.vmsize - at.offset < 8) refuse(b.file, "a fixup lies outside segment " + s.name);
  return image.at(s.vmaddr) + at.offset;
}

void write_pointer(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }

uint64_t read_pointer(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// What a bind stream has set so far, and how each of its entries is written.
struct Binder {
  Image& image;
  bool weak;  // the weak stream: entries name no library
  Cursor at;
  int64_t ordinal = 0, addend = 0;
  std::string symbol;

  const Symbol* own_definition() const {
    for (const Symbol& s : image.bundle.symbols)
      if (s.name == symbol) return &s;
    return nullptr;
  }

  void* import() const {
    const Bundle& b = image.bundle;
    if (ordinal < 1 || static_cast<uint64_t>(ordinal) > b.libraries.size())
      refuse(b.file, "import " + symbol + " has library ordinal " + std::to_string(ordinal) +
                         " (only imports from named libraries are handled)");
    return import_address(b.file, b.libraries[static_cast<size_t>(ordinal - 1)], symbol);
  }

  void apply() {
    unsigned char* p = slot(image, at);
    at.offset += 8;
    if (weak) {
      if (const Symbol* def = own_definition()) write_pointer(p, reinterpret_cast<uint64_t>(image.at(def->value)));
      return;
    }
    write_pointer(p, reinterpret_cast<uint64_t>(import()) + static_cast<uint64_t>(addend));
    image.bound.insert(static_cast<uint64_t>(p - image.base));
  }
};

// lazy: the lazy stream, whose entries each end in a done opcode.
void run_bind_stream(Image& image, Span span, bool lazy, bool weak) {
  Opcodes op(image.bundle, span);
  Binder binder{image, weak, {}, 0, 0, {}};
  Cursor& at = binder.at;
  while (!op.done()) {
    const uint8_t b = op.byte();
    const uint8_t imm = b & kImmediateMask;
    switch (b & kOpcodeMask) {
      case kBindDone:
        if (!lazy) return;
        break;
      case kBindSetOrdinal: binder.ordinal = imm; break;
      case kBindSetOrdinalUleb: binder.ordinal = static_cast<int64_t>(op.uleb()); break;
      case kBindSetSpecialOrdinal: binder.ordinal = imm ? static_cast<int8_t>(0xf0 | imm) : 0; break;
      case kBindSetSymbol: binder.symbol = op.text(); break;
      case kBindSetType:
        if (imm != kTypePointer)
          refuse(image.bundle.file, "a bind of type " + std::to_string(imm) + " (only pointers are handled)");
        break;
      case kBindSetAddend: binder.addend = op.sleb(); break;
      case kBindSetSegmentAndOffset: at = {imm, op.uleb()}; break;
      case kBindAddAddress: at.offset += op.uleb(); break;
      case kBindDo: binder.apply(); break;
      case kBindDoAddAddress:
        binder.apply();
        at.offset += op.uleb();
        break;
      case kBindDoAddAddressScaled:
        binder.apply();
        at.offset += imm * 8u;
        break;
      case kBindDoTimesSkipping: {
        const uint64_t count = op.uleb(), skip = op.uleb();
        for (uint64_t k = 0; k < count; ++k) {
          binder.apply();
          at.offset += skip;
        }
        break;
      }
      default: refuse(image.bundle.file, "unknown bind opcode " + std::to_string(b >> 4));
    }
  }
}

void check_lazy_pointers(const Image& image) {
  const Bundle& b = image.bundle;
  for (const Section& x : b.sections)
    if (x.type() == kSectLazyPointers)
      for (uint64_t k = 0; k + 8 <= x.size; k += 8)
        if (!image.bound.count(x.addr - b.low + k))
          refuse(b.file, "lazy pointer " + std::to_string(k / 8) + " of " + x.name + " is not bound to an import");
}

}  // namespace

void rebase(Image& image) {
  const Bundle& b = image.bundle;
  if (!b.rebase.size) return;
  Opcodes op(b, b.rebase);
  const uint64_t slide = reinterpret_cast<uint64_t>(image.base) - b.low;
  Cursor at;
  auto apply = [&] {
    unsigned char* p = slot(image, at);
    write_pointer(p, read_pointer(p) + slide);
    at.offset += 8;
  };
  while (!op.done()) {
    const uint8_t code = op.byte();
    const uint8_t imm = code & kImmediateMask;
    switch (code & kOpcodeMask) {
      case kRebaseDone: return;
      case kRebaseSetType:
        if (imm != kTypePointer)
          refuse(b.file, "a rebase of type " + std::to_string(imm) + " (only pointers are handled)");
        break;
      case kRebaseSetSegmentAndOffset: at = {imm, op.uleb()}; break;
      case kRebaseAddAddress: at.offset += op.uleb(); break;
      case kRebaseAddAddressScaled: at.offset += imm * 8u; break;
      case kRebaseDoTimes:
        for (unsigned k = 0; k < imm; ++k) apply();
        break;
      case kRebaseDoTimesUleb:
        for (uint64_t k = op.uleb(); k > 0; --k) apply();
        break;
      case kRebaseDoAddAddress:
        apply();
        at.offset += op.uleb();
        break;
      case kRebaseDoTimesSkipping: {
        const uint64_t count = op.uleb(), skip = op.uleb();
        for (uint64_t k = 0; k < count; ++k) {
          apply();
          at.offset += skip;
        }
        break;
      }
      default: refuse(b.file, "unknown rebase opcode " + std::to_string(code >> 4));
    }
  }
}

void bind_imports(Image& image) {
  const Bundle& b = image.bundle;
  if (b.bind.size) run_bind_stream(image, b.bind, false, false);
  if (b.weak_bind.size) run_bind_stream(image, b.weak_bind, false, true);
  if (b.lazy_bind.size) run_bind_stream(image, b.lazy_bind, true, false);
  check_lazy_pointers(image);
}

}  // namespace macho
}  // namespace embedded
