// A DWARF entry of the compact unwind information names an FDE of __TEXT,__eh_frame by
// its offset. The FDE and its CIE are read here from the mapped image, so that their
// pc-relative pointers resolve to where the code now lies, and kept only as far as the
// unwinder here can be given them in a CIE without augmentation.
#include "macho_eh_frame.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace embedded {
namespace macho {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char* kSection = "__TEXT,__eh_frame";

// Pointer encodings: the low four bits give the form, the high ones how it applies.
constexpr uint8_t kPcRelative = 0x10, kApplicationMask = 0xf0, kFormMask = 0x0f, kOmitted = 0xff;

std::string hex(uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%llx", static_cast<unsigned long long>(v));
  return s;
}

// Reads within one record of the section, [at, end), refusing to read past its end.
struct Cursor {
  const Image& image;
  const Section& section;
  uint64_t at, end;
  std::string what;  // the record, for the refusals

  const std::string& file() const { return image.bundle.file; }
  const unsigned char* here() const { return image.at(section.addr + at); }
  uint64_t fixed(unsigned bytes) {
    if (end - at < bytes) refuse(file(), what + " of " + kSection + " is truncated");
    uint64_t v = 0;
    std::memcpy(&v, here(), bytes);  // little-endian, as both processors are
    at += bytes;
    return v;
  }
  uint8_t byte() { return static_cast<uint8_t>(fixed(1)); }
  uint64_t uleb() {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = byte();
      if (shift < 64) v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  int64_t sleb() {
    uint64_t v = 0;
    unsigned shift = 0;
    uint8_t b;
    do {
      b = byte();
      if (shift < 64) v |= static_cast<uint64_t>(b & 0x7f) << shift;
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= ~uint64_t(0) << shift;
    return static_cast<int64_t>(v);
  }
  std::string text() {
    std::string s;
    for (char c; (c = static_cast<char>(byte())) != '\0';) s += c;
    return s;
  }
  // A value in the form an encoding's low bits give; the signed forms sign-extended.
  uint64_t value(uint8_t encoding) {
    auto extend = [](uint64_t v, unsigned bits) {
      const uint64_t sign = uint64_t(1) << (bits - 1);
      return (v ^ sign) - sign;
    };
    switch (encoding & kFormMask) {
      case 0x0:
      case 0x4:
      case 0xc: return fixed(8);
      case 0x1: return uleb();
      case 0x9: return static_cast<uint64_t>(sleb());
      case 0x2: return fixed(2);
      case 0xa: return extend(fixed(2), 16);
      case 0x3: return fixed(4);
      case 0xb: return extend(fixed(4), 32);
      default: refuse(file(), what + " of " + kSection + " has a pointer of unknown form");
    }
  }
  Bytes rest() const { return Bytes(here(), here() + (end - at)); }
};

bool known_form(uint8_t encoding) {
  const uint8_t form = encoding & kFormMask;
  return form <= 0x4 || (form >= 0x9 && form <= 0xc);
}

// The record at offset at, from its identifier on. 64-bit records would need a reader of
// their own; no Mach-O linker writes them.
Cursor record(const Image& image, const Section& s, uint64_t at, const std::string& what) {
  if (at >= s.size) refuse(image.bundle.file, what + " lies outside " + kSection);
  Cursor c{image, s, at, s.size, what};
  const uint64_t length = c.fixed(4);
  if (length == 0xffffffffu) refuse(image.bundle.file, what + " of " + kSection + " is a 64-bit record (not handled)");
  if (length > s.size - c.at) refuse(image.bundle.file, what + " overruns " + kSection);
  c.end = c.at + length;
  return c;
}

// Call frame instructions are passed on as they are, so each is checked here: its
// operands inside the record, and none that a CIE without augmentation would read
// otherwise (set_loc, whose address has the CIE's pointer encoding), that carries an
// expression (which may hold an address of the image as linked), or that means return
// address signing to the unwinder of arm64 Linux.
void check_instructions(Cursor c) {
  while (c.at < c.end) {
    const uint8_t op = c.byte();
    if (op >> 6 == 2) c.uleb();  // offset: the register is in the opcode
    if (op >> 6) continue;       // advance_loc, offset, restore
    const char* operands = nullptr;
    const char* refused = nullptr;
    switch (op) {
      case 0x00:  // nop, remember_state, restore_state
      case 0x0a:
      case 0x0b: operands = ""; break;
      case 0x02: operands = "1"; break;  // advance_loc1, 2, 4
      case 0x03: operands = "2"; break;
      case 0x04: operands = "4"; break;
      case 0x06:  // restore_extended, undefined, same_value, def_cfa_register, def_cfa_offset, GNU_args_size
      case 0x07:
      case 0x08:
      case 0x0d:
      case 0x0e:
      case 0x2e: operands = "u"; break;
      case 0x05:  // offset_extended, register, def_cfa, val_offset, GNU_negative_offset_extended
      case 0x09:
      case 0x0c:
      case 0x14:
      case 0x2f: operands = "uu"; break;
      case 0x11:  // offset_extended_sf, def_cfa_sf, val_offset_sf
      case 0x12:
      case 0x15: operands = "us"; break;
      case 0x13: operands = "s"; break;  // def_cfa_offset_sf
      case 0x01: refused = "set_loc"; break;
      case 0x0f: refused = "def_cfa_expression"; break;
      case 0x10: refused = "expression"; break;
      case 0x16: refused = "val_expression"; break;
      case 0x2d: refused = "return address signing"; break;
      default: break;
    }
    char code[8];
    std::snprintf(code, sizeof code, "0x%02x", op);
    if (refused)
      refuse(c.file(), std::string("call frame instruction ") + code + " (" + refused + ") in " + c.what + " of " +
                           kSection + " is not handled");
    if (!operands)
      refuse(c.file(), std::string("unknown call frame instruction ") + code + " in " + c.what + " of " + kSection);
    for (const char* k = operands; *k; ++k) {
      if (*k == 'u')
        c.uleb();
      else if (*k == 's')
        c.sleb();
      else
        c.fixed(static_cast<unsigned>(*k - '0'));
    }
  }
}

// A CIE and how its FDEs write their pointers.
struct CieReading {
  DwarfCie cie;
  uint8_t pointers = 0x00;  // absolute, 8 bytes, without an 'R' augmentation
  uint8_t lsda = kOmitted;
  bool augmented = false;  // 'z': its FDEs carry augmentation data
};

[[noreturn]] void refuse_encoding(const Cursor& c, const char* kind, uint8_t encoding) {
  char code[8];
  std::snprintf(code, sizeof code, "0x%02x", encoding);
  refuse(c.file(), c.what + " of " + kSection + " has " + kind + " encoding " + code +
                       ", which is not handled (only pc-relative pointers)");
}

CieReading read_cie(Cursor c) {
  CieReading r;
  r.cie.at = c.at - 4;
  c.fixed(4);  // the identifier, 0
  const uint8_t version = c.byte();
  if (version != 1 && version != 3)
    refuse(c.file(), c.what + " of " + kSection + " has version " + std::to_string(version) + " (not handled)");
  const std::string augmentation = c.text();
  r.cie.code_align = c.uleb();
  r.cie.data_align = c.sleb();
  r.cie.return_column = version == 1 ? c.byte() : c.uleb();
  if (!augmentation.empty()) {
    if (augmentation[0] != 'z')
      refuse(c.file(), c.what + " of " + kSection + " has augmentation \"" + augmentation + "\" (not handled)");
    r.augmented = true;
    const uint64_t length = c.uleb();
    if (length > c.end - c.at) refuse(c.file(), c.what + " of " + kSection + " is truncated");
    const uint64_t data_end = c.at + length;
    for (size_t k = 1; k < augmentation.size(); ++k) {
      if (augmentation[k] == 'R') {
        r.pointers = c.byte();
      } else if (augmentation[k] == 'L') {
        r.lsda = c.byte();
      } else if (augmentation[k] == 'P') {
        refuse(c.file(), "the module has C++ exception tables (a personality in " + c.what + " of " + kSection +
                             "), which this loader does not handle");
      } else {
        refuse(c.file(), c.what + " of " + kSection + " has augmentation \"" + augmentation + "\" (not handled)");
      }
    }
    if (c.at > data_end) refuse(c.file(), c.what + " of " + kSection + " is truncated");
    c.at = data_end;
  }
  if ((r.pointers & kApplicationMask) != kPcRelative || !known_form(r.pointers))
    refuse_encoding(c, "pointer", r.pointers);
  if (r.lsda != kOmitted && !known_form(r.lsda)) refuse_encoding(c, "LSDA", r.lsda);
  check_instructions(c);
  r.cie.instructions = c.rest();
  return r;
}

// The function's symbol, where the bundle has one, for the refusals.
std::string function_name(const Bundle& b, uint64_t start) {
  for (const Symbol& s : b.symbols)
    if (s.value - b.low == start) return s.name;
  return "the function at " + hex(start);
}

}  // namespace

DwarfFde read_fde(const Image& image, uint32_t offset, uint64_t start, uint64_t end) {
  const Bundle& b = image.bundle;
  const std::string name = function_name(b, start);
  const Section* s = b.find("__TEXT", "__eh_frame");
  if (!s) refuse(b.file, "compact unwind describes " + name + " by DWARF, and the module has no " + kSection);
  if (offset >= s->size)
    refuse(b.file, "the DWARF entry of " + name + " points outside " + kSection + " (at " + hex(offset) + ")");
  const std::string what = "the FDE at " + hex(offset);
  Cursor c = record(image, *s, offset, what);
  const uint64_t id = c.fixed(4);  // back from here to its CIE; 0 in a CIE
  if (id == 0)
    refuse(b.file,
           "the DWARF entry of " + name + " points at a CIE of " + kSection + " (at " + hex(offset) + "), not an FDE");
  if (id > c.at - 4) refuse(b.file, what + " of " + kSection + " names a CIE outside the section");
  const uint64_t cie_at = c.at - 4 - id;
  Cursor cie = record(image, *s, cie_at, "the CIE at " + hex(cie_at));
  if (Cursor(cie).fixed(4) != 0) refuse(b.file, what + " of " + kSection + " names no CIE at " + hex(cie_at));
  const CieReading r = read_cie(cie);

  const uint64_t field = reinterpret_cast<uint64_t>(c.here());
  const uint64_t at = field + c.value(r.pointers) - reinterpret_cast<uint64_t>(image.base);
  const uint64_t length = c.value(r.pointers & kFormMask);
  if (at != start || length == 0 || length > end - start)
    refuse(b.file, what + " of " + kSection + " describes [" + hex(at) + ", " + hex(at + length) + "), not " + name +
                       " at [" + hex(start) + ", " + hex(end) + ")");
  if (r.augmented) {
    const uint64_t data = c.uleb();
    if (data > c.end - c.at) refuse(b.file, what + " of " + kSection + " is truncated");
    const uint64_t data_end = c.at + data;
    if (r.lsda != kOmitted && c.value(r.lsda) != 0)
      refuse(b.file, "the module has C++ exception tables (an LSDA in " + what + " of " + kSection +
                         "), which this loader does not handle");
    if (c.at > data_end) refuse(b.file, what + " of " + kSection + " is truncated");
    c.at = data_end;
  }
  check_instructions(c);
  return {r.cie, length, c.rest()};
}

}  // namespace macho
}  // namespace embedded
