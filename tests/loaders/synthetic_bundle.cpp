#include "synthetic_bundle.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace locmex_test {

const char kSynthMessage[] = "raised in the synthetic bundle";
const char kSynthHelper[] = "_raise_host_error";

namespace {

// Where the valid bundle puts things: __TEXT (header, code: mexFunction then the helper,
// text, unwind information, __eh_frame) then __DATA (the lazy pointer, then the rebased
// pointer and two bound ones), each one 16 KB page, as Apple's arm64 linker lays them
// out; Linux pages divide that.
constexpr uint64_t kPage = 0x4000;
constexpr uint64_t kCode = 0x1000, kHelper = 0x1040, kText = 0x1800, kUnwind = 0x2000, kEhFrame = 0x3000;
constexpr uint64_t kLazyPointer = 0x4000, kData = 0x4008;

void put(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_name16(Bytes& out, const std::string& name) {
  for (size_t i = 0; i < 16; ++i) out.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
}

void put_uleb(Bytes& out, uint64_t v) {
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}

void pad8(Bytes& out) {
  while (out.size() % 8) out.push_back(0);
}

// mexFunction: sets up a frame and calls the helper, which saves a callee-saved register
// (and on arm64 the return address), clears that register, loads kSynthMessage's address
// from the rebased pointer and calls through the lazy pointer (bound to mexErrMsgTxt),
// which does not return.
struct Code {
  Bytes bytes;             // from kCode on
  uint64_t helper_length;  // from kHelper on
};

#if defined(__x86_64__)
Code machine_code() {
  Bytes code;
  auto op = [&](std::initializer_list<unsigned char> bytes) { code.insert(code.end(), bytes); };
  auto relative = [&](std::initializer_list<unsigned char> bytes, uint64_t target) {
    op(bytes);
    const uint64_t next = kCode + code.size() + 4;
    put(code, static_cast<uint32_t>(target - next), 4);
  };
  op({0x55, 0x48, 0x89, 0xe5});  // push rbp; mov rbp, rsp
  relative({0xe8}, kHelper);     // call the helper
  op({0x5d, 0xc3});              // pop rbp; ret
  code.resize(kHelper - kCode, 0xcc);
  op({0x53});                            // push rbx
  op({0x48, 0x83, 0xec, 0x10});          // sub rsp, 16
  op({0x31, 0xdb});                      // xor ebx, ebx
  relative({0x48, 0x8b, 0x3d}, kData);   // mov rdi, [rip + to the rebased pointer]
  relative({0xff, 0x15}, kLazyPointer);  // call [rip + to the lazy pointer]
  op({0x48, 0x83, 0xc4, 0x10, 0x5b});    // add rsp, 16; pop rbx
  op({0xc3});                            // ret
  return {code, kCode + code.size() - kHelper};
}

// mexFunction's frame: a frame pointer and nothing else saved.
constexpr uint32_t kFrameEncoding = 0x01000000;
// The helper's: the CFA is rsp + 8 on entry, the return address below it; rbx is pushed,
// then 16 bytes taken.
const Bytes kCieRules = {0x0c, 7, 8, 0x80 | 16, 1};                     // def_cfa rsp 8; offset rip 1
const Bytes kFdeRules = {0x41, 0x0e, 16, 0x80 | 3, 2, 0x44, 0x0e, 32};  // +1: cfa 16, rbx 2; +4: cfa 32
#else
Code machine_code() {
  Bytes code;
  auto word = [&](uint32_t w) { put(code, w, 4); };
  auto offset_to = [&](uint64_t target) { return (target - (kCode + code.size())) / 4; };
  auto load_literal = [&](unsigned reg, uint64_t target) {  // ldr x<reg>, <target>
    word(0x58000000u | static_cast<uint32_t>((offset_to(target) & 0x7ffff) << 5) | reg);
  };
  auto branch_link = [&](uint64_t target) { word(0x94000000u | static_cast<uint32_t>(offset_to(target) & 0x3ffffff)); };
  word(0xa9bf7bfd);  // stp x29, x30, [sp, #-16]!
  word(0x910003fd);  // mov x29, sp
  branch_link(kHelper);
  word(0xa8c17bfd);  // ldp x29, x30, [sp], #16
  word(0xd65f03c0);  // ret
  code.resize(kHelper - kCode, 0);
  word(0xa9be7bf3);  // stp x19, x30, [sp, #-32]!
  word(0xaa1f03f3);  // mov x19, xzr
  load_literal(0, kData);
  load_literal(16, kLazyPointer);
  word(0xd63f0200);  // blr x16
  word(0xa8c27bf3);  // ldp x19, x30, [sp], #32
  word(0xd65f03c0);  // ret
  return {code, kCode + code.size() - kHelper};
}

// mexFunction's frame: a frame record and nothing else saved.
constexpr uint32_t kFrameEncoding = 0x04000000;
// The helper's: the CFA is sp on entry; x19 and x30 go to the bottom of 32 bytes, which no
// compact encoding describes.
const Bytes kCieRules = {0x0c, 31, 0};                                 // def_cfa sp 0
const Bytes kFdeRules = {0x44, 0x0e, 32, 0x80 | 30, 3, 0x80 | 19, 4};  // +4: cfa 32, x30 3, x19 4
#endif

// A pointer of __eh_frame as the encoding has it: pc-relative from where it is written,
// or absolute; 2, 4 or 8 bytes.
void put_pointer(Bytes& out, uint8_t encoding, uint64_t section_addr, uint64_t target) {
  const uint8_t form = encoding & 0x0f;
  const int bytes = form == 0x2 || form == 0xa ? 2 : form == 0x3 || form == 0xb ? 4 : 8;
  put(out, (encoding & 0x70) == 0x10 ? target - (section_addr + out.size()) : target, bytes);
}

void finish_record(Bytes& out, size_t start, uint32_t length) {
  pad8(out);
  put32(out, start, length ? length : static_cast<uint32_t>(out.size() - start - 4));
}

struct EhFrame {
  Bytes bytes;
  uint32_t fde_at;
};

EhFrame eh_frame(const SynthEhFrame& e, uint64_t addr) {
  const bool augmented = !e.augmentation.empty() && e.augmentation[0] == 'z';
  const bool lsda = e.augmentation.find('L') != std::string::npos;
  Bytes out(8, 0);  // the CIE's length, its identifier 0
  out.push_back(e.cie_version);
  out.insert(out.end(), e.augmentation.begin(), e.augmentation.end());
  out.push_back(0);
  out.insert(out.end(), {1, 0x78});  // code alignment 1, data alignment -8
#if defined(__x86_64__)
  out.push_back(16);  // the return address column, for version 1 and 3 alike
#else
  out.push_back(30);
#endif
  if (augmented) {
    Bytes data;
    for (char k : e.augmentation) {
      if (k == 'R') data.push_back(e.pointers);
      if (k == 'L') data.push_back(0x10);
      if (k == 'P') data.insert(data.end(), {0x9b, 0, 0, 0, 0});
    }
    put_uleb(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
  }
  out.insert(out.end(), e.cie_instructions.begin(), e.cie_instructions.end());
  finish_record(out, 0, e.cie_length);

  const uint32_t fde_at = static_cast<uint32_t>(out.size());
  put(out, 0, 4);
  put(out, fde_at + 4 + e.cie_pointer_shift, 4);
  put_pointer(out, e.pointers, addr, e.function);
  put_pointer(out, e.pointers & 0x0f, addr, e.length);
  if (augmented) {
    out.push_back(lsda ? 8 : 0);
    if (lsda) put(out, e.lsda, 8);
  }
  out.insert(out.end(), e.fde_instructions.begin(), e.fde_instructions.end());
  finish_record(out, fde_at, e.fde_length);
  return {out, fde_at};
}

Bytes unwind_info(const SynthUnwind& u, uint32_t fde_at) {
  Bytes out;
  const uint32_t n = static_cast<uint32_t>(u.functions.size());
  const uint32_t common_at = 28, index_at = common_at + 4 * n, lsda_at = index_at + 24, page_at = lsda_at;
  put(out, u.version, 4);
  put(out, common_at, 4);
  put(out, n, 4);  // each function's encoding a common one
  put(out, index_at, 4);
  put(out, u.personalities, 4);
  put(out, index_at, 4);
  put(out, u.index_count, 4);
  std::vector<uint32_t> encodings;
  for (const SynthFunction& f : u.functions) encodings.push_back(f.encoding + (f.to_fde ? fde_at : 0));
  for (uint32_t e : encodings) put(out, e, 4);
  const uint32_t first = n ? u.functions[0].start : 0;
  put(out, first, 4);  // the functions' page
  put(out, page_at, 4);
  put(out, lsda_at, 4);
  put(out, u.end, 4);  // the end mark
  put(out, 0, 4);
  put(out, lsda_at + u.end_lsda_shift, 4);
  put(out, u.page_kind, 4);
  if (u.page_kind == 3) {
    put(out, 12, 2);  // entries
    put(out, n, 2);
    put(out, 12 + 4 * n, 2);  // no local encodings
    put(out, 0, 2);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t which = k == 0 && u.encoding_index != UINT32_MAX ? u.encoding_index : k;
      put(out, (u.functions[k].start - first) | which << 24, 4);
    }
  } else {
    put(out, 8, 2);
    put(out, n, 2);
    for (uint32_t k = 0; k < n; ++k) {
      put(out, u.functions[k].start, 4);
      put(out, encodings[k], 4);
    }
  }
  if (u.cut_to) out.resize(u.cut_to);
  return out;
}

// What a section holds: the two that the writer makes from their descriptions, or its own.
Bytes content(const SynthBundle& b, const SynthSection& x) {
  if (x.segment == "__TEXT" && x.name == "__unwind_info") return unwind_info(b.unwind, eh_frame(b.eh_frame, 0).fde_at);
  if (x.segment == "__TEXT" && x.name == "__eh_frame") return eh_frame(b.eh_frame, x.addr).bytes;
  return x.content;
}

Bytes segment_command(const SynthSegment& s, const SynthBundle& b) {
  Bytes out;
  put(out, 0x19, 4);
  put(out, 72 + 80 * s.sections.size(), 4);
  put_name16(out, s.name);
  for (uint64_t v : {s.vmaddr, s.vmsize, s.fileoff, s.filesize}) put(out, v, 8);
  put(out, s.prot, 4);  // maxprot
  put(out, s.prot, 4);
  put(out, s.sections.size(), 4);
  put(out, 0, 4);
  for (const SynthSection& x : s.sections) {
    const uint64_t size = content(b, x).size();
    put_name16(out, x.name);
    put_name16(out, x.segment);
    put(out, x.addr, 8);
    put(out, size, 8);
    put(out, s.fileoff + (x.addr - s.vmaddr), 4);
    for (int k = 0; k < 7; ++k) put(out, k == 3 ? x.flags : 0, 4);  // align, relocations, flags, reserved
  }
  return out;
}

Bytes dylib_command(const std::string& name) {
  Bytes out;
  put(out, 0xc, 4);
  put(out, 0, 4);  // size, below
  put(out, 24, 4);
  put(out, 2, 4);
  put(out, 0x10000, 4);
  put(out, 0x10000, 4);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  pad8(out);
  const uint32_t size = static_cast<uint32_t>(out.size());
  std::memcpy(out.data() + 4, &size, 4);
  return out;
}

}  // namespace

SynthSegment& SynthBundle::segment(const std::string& name) {
  for (SynthSegment& s : segments)
    if (s.name == name) return s;
  throw std::logic_error("no segment " + name);
}

SynthSection& SynthBundle::section(const std::string& name) {
  for (SynthSegment& s : segments)
    for (SynthSection& x : s.sections)
      if (x.name == name) return x;
  throw std::logic_error("no section " + name);
}

Bytes bind_opcodes(const std::vector<SynthBind>& binds, bool lazy) {
  Bytes out;
  for (const SynthBind& e : binds) {
    if (e.ordinal <= 0) {
      out.push_back(static_cast<unsigned char>(0x30 | (e.ordinal & 0xf)));
    } else if (e.ordinal < 16) {
      out.push_back(static_cast<unsigned char>(0x10 | e.ordinal));
    } else {
      out.push_back(0x20);
      put_uleb(out, static_cast<uint64_t>(e.ordinal));
    }
    out.push_back(0x40);
    out.insert(out.end(), e.symbol.begin(), e.symbol.end());
    out.push_back(0);
    out.push_back(0x51);  // pointer
    out.push_back(static_cast<unsigned char>(0x70 | e.segment));
    put_uleb(out, e.offset);
    out.push_back(0x90);
    if (lazy) out.push_back(0x00);
  }
  if (!lazy) out.push_back(0x00);
  return out;
}

Bytes rebase_opcodes(uint8_t segment, uint64_t offset, unsigned count) {
  Bytes out = {0x11, static_cast<unsigned char>(0x20 | segment)};
  put_uleb(out, offset);
  out.push_back(static_cast<unsigned char>(0x50 | count));
  out.push_back(0x00);
  return out;
}

SynthBundle valid_bundle() {
  SynthBundle b;
  b.magic = 0xfeedfacf;
  b.cpu = kSynthOwnCpu;
  b.filetype = 8;
  const Code code = machine_code();
  Bytes text(kSynthMessage, kSynthMessage + sizeof kSynthMessage);
  Bytes data;
  put(data, kText, 8);  // rebased: the message's address
  put(data, 0, 8);      // bound to mxFree
  put(data, 0, 8);      // bound to memcpy
  b.segments = {
      {"__TEXT",
       0,
       kPage,
       0,
       kPage,
       5,
       {{"__TEXT", "__text", kCode, 0x80000400, code.bytes},
        {"__TEXT", "__cstring", kText, 0x2, text},
        {"__TEXT", "__unwind_info", kUnwind, 0, {}},
        {"__TEXT", "__eh_frame", kEhFrame, 0x6800000b, {}}}},
      {"__DATA",
       kPage,
       kPage,
       kPage,
       kPage,
       3,
       {{"__DATA", "__la_symbol_ptr", kLazyPointer, 0x7, Bytes(8, 0)}, {"__DATA", "__data", kData, 0, data}}},
  };
  b.libraries = {"@rpath/libmx.dylib", "@rpath/libmex.dylib", "/usr/lib/libSystem.B.dylib"};
  b.rebase = rebase_opcodes(1, kData - kPage, 1);
  b.bind = bind_opcodes({{1, "_mxFree", 1, kData + 8 - kPage}, {3, "_memcpy", 1, kData + 16 - kPage}});
  b.lazy_bind = bind_opcodes({{2, "_mexErrMsgTxt", 1, kLazyPointer - kPage}}, true);
  b.symbols = {{"_mexFunction", 0x0f, kCode}, {kSynthHelper, 0x0e, kHelper}};
  b.unwind.functions = {{kCode, kFrameEncoding}, {kHelper, kSynthDwarfMode, true}};
  b.unwind.end = static_cast<uint32_t>(kHelper + code.helper_length);
  b.eh_frame.cie_instructions = kCieRules;
  b.eh_frame.function = kHelper;
  b.eh_frame.length = code.helper_length;
  b.eh_frame.fde_instructions = kFdeRules;
  return b;
}

Bytes write_bundle(const SynthBundle& b) {
  std::vector<Bytes> commands;
  for (const SynthSegment& s : b.segments) commands.push_back(segment_command(s, b));
  for (const std::string& name : b.libraries) commands.push_back(dylib_command(name));
  const size_t symtab = commands.size();
  commands.emplace_back(24, 0);
  const size_t dyld_info = commands.size();
  if (b.dyld_info) commands.emplace_back(48, 0);
  commands.insert(commands.end(), b.commands.begin(), b.commands.end());

  size_t sizeofcmds = 0;
  for (const Bytes& c : commands) sizeofcmds += c.size();
  Bytes out;
  for (uint64_t v :
       {uint64_t(b.magic), uint64_t(b.cpu), uint64_t(b.cpu == kSynthCpuX86_64 ? 3 : 0), uint64_t(b.filetype),
        uint64_t(commands.size()), uint64_t(sizeofcmds), uint64_t(0x85), uint64_t(0)})
    put(out, v, 4);
  const size_t commands_at = out.size();
  for (const Bytes& c : commands) out.insert(out.end(), c.begin(), c.end());

  // The segments' bytes, each section's where its segment maps it.
  uint64_t end = out.size();
  for (const SynthSegment& s : b.segments) end = std::max(end, s.fileoff + s.filesize);
  out.resize(end, 0);
  for (const SynthSegment& s : b.segments)
    for (const SynthSection& x : s.sections) {
      const Bytes bytes = content(b, x);
      const uint64_t at = s.fileoff + (x.addr - s.vmaddr);
      if (x.addr >= s.vmaddr && at + bytes.size() <= s.fileoff + s.filesize)
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }

  // Then what no segment maps: the fixup opcodes, the symbols and their names.
  auto place = [&](const Bytes& stream) {
    pad8(out);
    const size_t at = out.size();
    out.insert(out.end(), stream.begin(), stream.end());
    return std::pair<uint32_t, uint32_t>(stream.empty() ? 0 : static_cast<uint32_t>(at),
                                         static_cast<uint32_t>(stream.size()));
  };
  size_t command_offset = commands_at;
  std::vector<size_t> offsets;
  for (const Bytes& c : commands) {
    offsets.push_back(command_offset);
    command_offset += c.size();
  }
  if (b.dyld_info) {
    const Bytes* streams[] = {&b.rebase, &b.bind, &b.weak_bind, &b.lazy_bind};
    put32(out, offsets[dyld_info], kSynthDyldInfoOnly);
    put32(out, offsets[dyld_info] + 4, 48);
    for (int k = 0; k < 4; ++k) {
      const auto span = place(*streams[k]);
      put32(out, offsets[dyld_info] + 8 + 8 * k, span.first);
      put32(out, offsets[dyld_info] + 12 + 8 * k, span.second);
    }
  }
  Bytes symbols, names = {0};
  for (const SynthSymbol& s : b.symbols) {
    put(symbols, names.size(), 4);
    symbols.push_back(s.type);
    symbols.push_back(1);  // the first section
    put(symbols, 0, 2);
    put(symbols, s.value, 8);
    names.insert(names.end(), s.name.begin(), s.name.end());
    names.push_back(0);
  }
  const auto symbol_span = place(symbols);
  const auto name_span = place(names);
  put32(out, offsets[symtab], 0x2);
  put32(out, offsets[symtab] + 4, 24);
  put32(out, offsets[symtab] + 8, symbol_span.first);
  put32(out, offsets[symtab] + 12, static_cast<uint32_t>(b.symbols.size()));
  put32(out, offsets[symtab] + 16, name_span.first);
  put32(out, offsets[symtab] + 20, name_span.second);
  return out;
}

uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

size_t command_at(const Bytes& b, uint32_t cmd) {
  size_t at = 32;
  for (uint32_t k = 0, n = get32(b, 16); k < n; ++k, at += get32(b, at + 4))
    if (get32(b, at) == cmd) return at;
  throw std::logic_error("no such load command");
}

}  // namespace locmex_test
