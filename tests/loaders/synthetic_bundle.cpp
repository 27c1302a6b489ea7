#include "synthetic_bundle.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace locmex_test {

const char kSynthMessage[] = "raised in the synthetic bundle";

namespace {

// Where the valid bundle puts things: __TEXT (header, code, text, unwind information)
// then __DATA (the lazy pointer, then the rebased pointer and two bound ones), each one
// 16 KB page, as Apple's arm64 linker lays them out; Linux pages divide that.
constexpr uint64_t kPage = 0x4000;
constexpr uint64_t kCode = 0x1000, kText = 0x1800, kUnwind = 0x2000;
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

// mexFunction: sets up a frame, loads kSynthMessage's address from the rebased pointer
// and calls through the lazy pointer (bound to mexErrMsgTxt), which does not return.
Bytes gateway_code() {
  Bytes code;
#if defined(__x86_64__)
  auto rip_relative = [&](std::initializer_list<unsigned char> op, uint64_t target) {
    code.insert(code.end(), op);
    const uint64_t next = kCode + code.size() + 4;
    put(code, static_cast<uint32_t>(target - next), 4);
  };
  code = {0x55, 0x48, 0x89, 0xe5};           // push rbp; mov rbp, rsp
  rip_relative({0x48, 0x8b, 0x3d}, kData);   // mov rdi, [rip + to the rebased pointer]
  rip_relative({0xff, 0x15}, kLazyPointer);  // call [rip + to the lazy pointer]
  code.insert(code.end(), {0x5d, 0xc3});     // pop rbp; ret
#else
  auto word = [&](uint32_t w) { put(code, w, 4); };
  auto load_literal = [&](unsigned reg, uint64_t target) {  // ldr x<reg>, <target>
    const uint64_t words = (target - (kCode + code.size())) / 4;
    word(0x58000000u | static_cast<uint32_t>((words & 0x7ffff) << 5) | reg);
  };
  word(0xa9bf7bfd);  // stp x29, x30, [sp, #-16]!
  word(0x910003fd);  // mov x29, sp
  load_literal(0, kData);
  load_literal(16, kLazyPointer);
  word(0xd63f0200);  // blr x16
  word(0xa8c17bfd);  // ldp x29, x30, [sp], #16
  word(0xd65f03c0);  // ret
#endif
  return code;
}

// How mexFunction's frame is laid out: a frame pointer and nothing else saved.
#if defined(__x86_64__)
constexpr uint32_t kFrameEncoding = 0x01000000;
#else
constexpr uint32_t kFrameEncoding = 0x04000000;
#endif

Bytes unwind_info(const SynthUnwind& u) {
  Bytes out;
  const uint32_t common_at = 28, index_at = 32, lsda_at = index_at + 24, page_at = lsda_at;
  put(out, u.version, 4);
  put(out, common_at, 4);
  put(out, 1, 4);  // one common encoding
  put(out, index_at, 4);
  put(out, u.personalities, 4);
  put(out, index_at, 4);
  put(out, u.index_count, 4);
  put(out, u.encoding, 4);
  put(out, u.start, 4);  // the function's page
  put(out, page_at, 4);
  put(out, lsda_at, 4);
  put(out, u.end, 4);  // the end mark
  put(out, 0, 4);
  put(out, lsda_at + u.end_lsda_shift, 4);
  put(out, u.page_kind, 4);
  if (u.page_kind == 3) {
    put(out, 12, 2);  // entries
    put(out, 1, 2);
    put(out, 16, 2);  // no local encodings
    put(out, 0, 2);
    put(out, u.encoding_index << 24, 4);
  } else {
    put(out, 8, 2);
    put(out, 1, 2);
    put(out, u.start, 4);
    put(out, u.encoding, 4);
  }
  if (u.cut_to) out.resize(u.cut_to);
  return out;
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
    const bool unwind = x.segment == "__TEXT" && x.name == "__unwind_info";
    const uint64_t size = unwind ? unwind_info(b.unwind).size() : x.content.size();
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
  const Bytes code = gateway_code();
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
       {{"__TEXT", "__text", kCode, 0x80000400, code},
        {"__TEXT", "__cstring", kText, 0x2, text},
        {"__TEXT", "__unwind_info", kUnwind, 0, {}}}},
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
  b.symbols = {{"_mexFunction", 0x0f, kCode}};
  b.unwind.start = kCode;
  b.unwind.end = static_cast<uint32_t>(kCode + code.size());
  b.unwind.encoding = kFrameEncoding;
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
      const Bytes content = x.segment == "__TEXT" && x.name == "__unwind_info" ? unwind_info(b.unwind) : x.content;
      const uint64_t at = s.fileoff + (x.addr - s.vmaddr);
      if (x.addr >= s.vmaddr && at + content.size() <= s.fileoff + s.filesize)
        std::copy(content.begin(), content.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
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
