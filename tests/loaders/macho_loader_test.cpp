// The Mach-O loader on bundles the test writes itself (synthetic_bundle.h), so it runs in
// every build whose host has the loader, bundles supplied or not. The valid bundle loads
// and its error crosses its own two frames, one described by a compact encoding, one by
// an FDE of __eh_frame; each refusal changes one thing of it, and the load must fail with
// a message that names it, never map a half-bound image or crash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "mex_call.h"
#include "synthetic_bundle.h"

namespace {

using locmex_test::Bytes;
using locmex_test::SynthBundle;
using locmex_test::SynthEhFrame;

constexpr uint64_t kPage = 0x4000;   // the synthetic bundle's segments, one each
constexpr uint64_t kBoundSlot = 16;  // in __DATA: the first slot the regular binds fill

std::string write_file(const std::string& name, const Bytes& bytes) {
  const std::string file =
      ::testing::TempDir() + "synthetic_" + name + "_" + std::to_string(getpid()) + "." + locmex_test::mex_ext();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return file;
}

// The file offset of the segment command of that name.
size_t segment_command_at(const Bytes& b, const std::string& name) {
  size_t at = 32;
  for (uint32_t k = 0, n = locmex_test::get32(b, 16); k < n; ++k, at += locmex_test::get32(b, at + 4))
    if (locmex_test::get32(b, at) == 0x19 && name == reinterpret_cast<const char*>(b.data() + at + 8)) return at;
  throw std::logic_error("no segment " + name);
}

void move_segment(SynthBundle& b, const std::string& name, uint64_t by) {
  locmex_test::SynthSegment& s = b.segment(name);
  s.vmaddr += by;
  for (locmex_test::SynthSection& x : s.sections) x.addr += by;
}

Bytes load_command(uint32_t cmd, uint32_t size) {
  Bytes c(size, 0);
  locmex_test::put32(c, 0, cmd);
  locmex_test::put32(c, 4, size);
  return c;
}

// --- the valid bundle ------------------------------------------------------------------

struct Loadable {
  const char* name;
  std::function<void(SynthBundle&)> change;
};

const Loadable kLoadable[] = {
    {"RegularUnwindPage", [](SynthBundle&) {}},
    {"CompressedUnwindPage", [](SynthBundle& b) { b.unwind.page_kind = 3; }},
    // The helper's FDE as other compilers write it.
    {"FourBytePointers", [](SynthBundle& b) { b.eh_frame.pointers = 0x1b; }},
    {"CieVersion3", [](SynthBundle& b) { b.eh_frame.cie_version = 3; }},
    {"NoLsda", [](SynthBundle& b) { b.eh_frame.augmentation = "zLR"; }},
};

class MachOLoads : public ::testing::TestWithParam<Loadable> {};

// The text comes through the rebased pointer, mexErrMsgTxt through the lazy pointer, and
// the error reaches the host only if the frame descriptions of the helper and of
// mexFunction are right.
TEST_P(MachOLoads, AndItsHostErrorCrossesItsFrame) {
  SynthBundle b = locmex_test::valid_bundle();
  GetParam().change(b);
  const std::string file = write_file(GetParam().name, locmex_test::write_bundle(b));
  const embedded::CallResult r = embedded::call(file, 0, {});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.identifier, "");
  EXPECT_EQ(r.message, locmex_test::kSynthMessage);
  EXPECT_TRUE(r.faults.empty()) << ::testing::PrintToString(r.faults);
  EXPECT_FALSE(r.has_api_version);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, MachOLoads, ::testing::ValuesIn(kLoadable), locmex_test::CaseName());

// --- what it refuses -----------------------------------------------------------------

struct Refusal {
  const char* name;
  std::function<void(SynthBundle&)> change;
  const char* message;                          // part of the refusal
  std::function<void(Bytes&)> patch = nullptr;  // of the written file
};

using Change = std::function<void(SynthBundle&)>;

void none(SynthBundle&) {}

// The rebases replaced, or the regular binds replaced by one import into __DATA.
Change rebases(Bytes opcodes) {
  return [opcodes](SynthBundle& b) { b.rebase = opcodes; };
}
Change binds(Bytes opcodes) {
  return [opcodes](SynthBundle& b) { b.bind = opcodes; };
}
Change one_import(int ordinal, std::string symbol) {
  return binds(locmex_test::bind_opcodes({{ordinal, std::move(symbol), 1, kBoundSlot}}));
}
Change unwind(std::function<void(locmex_test::SynthUnwind&)> change) {
  return [change](SynthBundle& b) { change(b.unwind); };
}
Change unwind_encoding(uint32_t encoding) {  // of mexFunction
  return unwind([encoding](locmex_test::SynthUnwind& u) { u.functions[0].encoding = encoding; });
}
Change helper_encoding(uint32_t encoding) {  // of the helper, as it is
  return unwind([encoding](locmex_test::SynthUnwind& u) { u.functions[1] = {u.functions[1].start, encoding}; });
}
Change eh_frame(std::function<void(SynthEhFrame&)> change) {
  return [change](SynthBundle& b) { change(b.eh_frame); };
}
Change section_flags(const char* name, uint32_t flags) {
  return [name, flags](SynthBundle& b) { b.section(name).flags = flags; };
}
Change extra_command(uint32_t cmd, uint32_t size) {
  return [cmd, size](SynthBundle& b) { b.commands.push_back(load_command(cmd, size)); };
}
// A 32-bit field of the written file, at a load command's offset plus at.
std::function<void(Bytes&)> field(std::function<size_t(const Bytes&)> command, size_t at, uint32_t v) {
  return [command, at, v](Bytes& f) { locmex_test::put32(f, command(f) + at, v); };
}
size_t first_command(const Bytes&) { return 32; }
size_t data_segment(const Bytes& f) { return segment_command_at(f, "__DATA"); }
size_t symtab(const Bytes& f) { return locmex_test::command_at(f, 0x2); }
size_t dyld_info(const Bytes& f) { return locmex_test::command_at(f, locmex_test::kSynthDyldInfoOnly); }

#if defined(__x86_64__)
constexpr const char* kOtherMac = "a Mach-O file for arm64, and this host runs x86-64";
#else
constexpr const char* kOtherMac = "a Mach-O file for x86-64, and this host runs arm64";
#endif
constexpr uint32_t kDwarfMode = locmex_test::kSynthDwarfMode;

const Refusal kRefusals[] = {
    // The file and its header.
    {"Universal", none, "not a little-endian 64-bit Mach-O file (universal files are not handled)",
     [](Bytes& f) { f[0] = 0xca, f[1] = 0xfe, f[2] = 0xba, f[3] = 0xbe; }},
    {"ThirtyTwoBits", [](SynthBundle& b) { b.magic = 0xfeedface; }, "not a little-endian 64-bit"},
    {"BigEndian", [](SynthBundle& b) { b.magic = 0xcffaedfe; }, "not a little-endian 64-bit"},
    {"OtherMacProcessor", [](SynthBundle& b) { b.cpu = locmex_test::kSynthOtherCpu; }, kOtherMac},
    {"AnotherProcessor", [](SynthBundle& b) { b.cpu = 0x01000012; }, "a Mach-O file for another processor"},
    {"NotABundle", [](SynthBundle& b) { b.filetype = 6; }, "a Mach-O file that is not a bundle"},
    {"TruncatedHeader", none, "truncated Mach-O file", [](Bytes& f) { f.resize(14); }},
    {"TruncatedCommands", none, "the load commands lies outside the file", [](Bytes& f) { f.resize(48); }},
    // The load commands.
    {"LoadCommandOverruns", none, "a load command overruns the others", field(first_command, 4, 0x100000)},
    {"SectionsOverrunTheirCommand", none, "segment __TEXT overruns its load command", field(first_command, 64, 9)},
    {"SegmentHoldsMoreThanItMaps", [](SynthBundle& b) { b.segment("__DATA").filesize = 2 * kPage; },
     "segment __DATA holds more of the file than it maps"},
    {"SegmentOutsideFile", none, "segment __DATA lies outside the file", field(data_segment, 40, 1u << 30)},
    {"SectionOutsideSegment", [](SynthBundle& b) { b.section("__data").addr = 2 * kPage; },
     "section __data lies outside its segment"},
    {"Initialisers", section_flags("__data", 0x9),
     "the module has initialisers or finalisers (__DATA,__data), which this loader does not run"},
    {"ThreadLocals", section_flags("__data", 0x13), "the module has thread-local variables (__DATA,__data)"},
    {"ChainedFixups", extra_command(0x80000034, 16),
     "the module uses chained fixups, which this loader does not handle"},
    {"UnknownLoadCommand", extra_command(0x2c, 8), "load command 0x2c is not handled"},
    {"NoSegments", [](SynthBundle& b) { b.segments.clear(); }, "no segments"},
    {"NoDyldInformation", [](SynthBundle& b) { b.dyld_info = false; }, "no dyld information"},
    {"NoUnwindInformation", [](SynthBundle& b) { b.section("__unwind_info").name = "__unwind_infx"; },
     "no compact unwind information (__TEXT,__unwind_info)"},
    {"FixupsOutsideFile", none, "the bind information lies outside the file", field(dyld_info, 16, ~0u)},
    // Where the segments go.
    {"SegmentOffPage", [](SynthBundle& b) { move_segment(b, "__DATA", 0x800); },
     "segment __DATA does not start on a page of this host"},
    {"SegmentsOverlap", [](SynthBundle& b) { b.segment("__TEXT").vmsize = 2 * kPage; },
     "segments __TEXT and __DATA overlap"},
    {"HeaderOutsideLowestSegment", [](SynthBundle& b) { b.segment("__TEXT").fileoff = kPage; },
     "the lowest segment does not hold the header"},
    {"ImageOver4GB", [](SynthBundle& b) { b.segment("__DATA").vmsize = uint64_t(1) << 33; },
     "the image would take more than 4 GB"},
    // The symbols.
    {"SymbolTableOutsideFile", none, "the symbol table lies outside the file", field(symtab, 8, ~0u)},
    {"SymbolOutsideImage", [](SynthBundle& b) { b.symbols[0].value = 0x100000; },
     "symbol _mexFunction lies outside the image"},
    {"GatewayOutsideCode", [](SynthBundle& b) { b.symbols[0].value = b.section("__cstring").addr; },
     "mexFunction does not point into the module's code"},
    {"NoGateway", [](SynthBundle& b) { b.symbols.clear(); }, "it has no mexFunction"},
    // The rebase and bind opcodes.
    {"RebaseOfAnotherType", [](SynthBundle& b) { b.rebase[0] = 0x12; },
     "a rebase of type 2 (only pointers are handled)"},
    {"UnknownRebaseOpcode", rebases({0x90}), "unknown rebase opcode 9"},
    {"RebaseIntoReadOnlySegment", rebases(locmex_test::rebase_opcodes(0, 0x1800, 1)),
     "a fixup writes into the read-only segment __TEXT"},
    {"RebaseIntoMissingSegment", rebases(locmex_test::rebase_opcodes(7, 0, 1)),
     "a fixup names segment 7, which is not there"},
    {"RebaseOutsideSegment", rebases(locmex_test::rebase_opcodes(1, kPage - 4, 1)),
     "a fixup lies outside segment __DATA"},
    {"TruncatedOpcodes", rebases({0x11, 0x21, 0x80}), "truncated fixup opcodes"},
    {"OverlongNumber", rebases({0x21, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
     "overlong number in the fixup opcodes"},
    {"BindOfAnotherType", binds({0x11, 0x40, '_', 'x', 0, 0x52}), "a bind of type 2 (only pointers are handled)"},
    {"UnknownBindOpcode", binds({0xd0}), "unknown bind opcode 13"},
    {"FlatNamespaceImport", one_import(-2, "_mxFree"),
     "import _mxFree has library ordinal -2 (only imports from named libraries are handled)"},
    {"OrdinalPastTheLibraries", one_import(4, "_mxFree"), "import _mxFree has library ordinal 4"},
    {"ImportNotACName", one_import(1, "mxFree"), "import 'mxFree' of libmx is not a C name"},
    {"UnknownHostImport", one_import(1, "_mxFrob"), "import _mxFrob of libmx is not provided by this host"},
    // Found through libmx, but defined in the C library it uses.
    {"HostImportDefinedElsewhere", one_import(1, "_malloc"), "import _malloc of libmx is not provided by this host"},
    {"UnknownSystemImport", one_import(3, "_memfrob"), "import _memfrob of libSystem.B is not provided by this host"},
    {"ImportFromAnotherLibrary", [](SynthBundle& b) { b.libraries[2] = "/usr/lib/libc++.1.dylib"; },
     "import _memcpy comes from libc++.1, a library this host does not provide"},
    {"LazyPointerLeftUnbound", [](SynthBundle& b) { b.lazy_bind.clear(); },
     "lazy pointer 0 of __la_symbol_ptr is not bound to an import"},
    // The compact unwind information.
    {"UnwindVersion", unwind([](auto& u) { u.version = 2; }), "__unwind_info version 2 is not handled"},
    {"Personalities", unwind([](auto& u) { u.personalities = 1; }),
     "the module has C++ exception tables, which this loader does not handle"},
    {"ExceptionTableOfAPage", unwind([](auto& u) { u.end_lsda_shift = 8; }), "the module has C++ exception tables"},
    {"UnknownUnwindMode", unwind_encoding(0x05000000), "compact unwind mode 5 is not handled"},
    {"UnknownPageKind", unwind([](auto& u) { u.page_kind = 1; }), "__unwind_info page kind 1 is not handled"},
    {"EncodingNotThere", unwind([](auto& u) { u.page_kind = 3, u.encoding_index = 5; }),
     "__unwind_info names an encoding that is not there"},
    {"UnwindOutOfOrder", unwind([](auto& u) { u.end = u.functions.back().start - 8; }),
     "__unwind_info is not in address order"},
    {"UnwindPastTheImage", unwind([](auto& u) { u.end = 0x100000; }), "__unwind_info describes code outside the image"},
    {"TruncatedUnwindInfo", unwind([](auto& u) { u.cut_to = 20; }), "truncated __unwind_info"},
#if defined(__x86_64__)
    {"RbpFrameSavesRbp", unwind_encoding(0x01000006), "compact unwind names register 6 in an rbp frame"},
    {"SevenSavedRegisters", unwind_encoding(0x02000000 | 7u << 10), "compact unwind saves more than six registers"},
    {"BadRegisterPermutation", unwind_encoding(0x02000000 | 1u << 10 | 6),
     "compact unwind has a bad register permutation"},
    // The stack size is read from the function's code, past the end of the image here.
    {"StackSizeOutsideImage", unwind([](auto& u) {
       u.functions = {{2 * kPage - 16, 0x03000000 | 0xffu << 16}}, u.end = 2 * kPage - 8;
     }),
     "compact unwind points outside the image"},
#endif
    // The helper's DWARF entry and the __eh_frame records it names.
    {"NoEhFrame", [](SynthBundle& b) { b.section("__eh_frame").name = "__eh_framx"; },
     "compact unwind describes _raise_host_error by DWARF, and the module has no __TEXT,__eh_frame"},
    {"DwarfEntryOutsideEhFrame", helper_encoding(kDwarfMode | 0xfff000),
     "the DWARF entry of _raise_host_error points outside __TEXT,__eh_frame (at 0xfff000)"},
    // Offset 0, as ld64.lld-14 writes every DWARF entry.
    {"DwarfEntryAtTheCie", helper_encoding(kDwarfMode),
     "the DWARF entry of _raise_host_error points at a CIE of __TEXT,__eh_frame (at 0x0), not an FDE"},
    {"FdeOverrunsEhFrame", eh_frame([](auto& e) { e.fde_length = 0x1000; }), "overruns __TEXT,__eh_frame"},
    {"SixtyFourBitFde", eh_frame([](auto& e) { e.fde_length = 0xffffffff; }), "is a 64-bit record (not handled)"},
    {"FdeOfAnotherFunction", eh_frame([](auto& e) { e.function -= 0x40; }),
     "describes [0x1000, 0x10"},  // mexFunction's start, the helper's length
    {"FdePastItsFunction", eh_frame([](auto& e) { e.length += 4; }), "not _raise_host_error at [0x1040, "},
    {"CieOutsideEhFrame", eh_frame([](auto& e) { e.cie_pointer_shift = 0x1000; }), "names a CIE outside the section"},
    {"TruncatedCie", eh_frame([](auto& e) { e.cie_length = 6; }), "the CIE at 0x0 of __TEXT,__eh_frame is truncated"},
    {"CieVersion2", eh_frame([](auto& e) { e.cie_version = 2; }), "the CIE at 0x0 of __TEXT,__eh_frame has version 2"},
    {"SignalFrameCie", eh_frame([](auto& e) { e.augmentation = "zRS"; }), "has augmentation \"zRS\" (not handled)"},
    {"AugmentationWithoutData", eh_frame([](auto& e) { e.augmentation = "eh"; }), "has augmentation \"eh\""},
    {"Personality", eh_frame([](auto& e) { e.augmentation = "zPLR"; }),
     "the module has C++ exception tables (a personality in the CIE at 0x0 of __TEXT,__eh_frame)"},
    {"Lsda", eh_frame([](auto& e) { e.augmentation = "zLR", e.lsda = 0x40; }),
     "the module has C++ exception tables (an LSDA in the FDE at "},
    {"AbsolutePointers", eh_frame([](auto& e) { e.pointers = 0x00; }),
     "has pointer encoding 0x00, which is not handled (only pc-relative pointers)"},
    {"IndirectPointers", eh_frame([](auto& e) { e.pointers = 0x9b; }), "has pointer encoding 0x9b"},
    {"SetLoc", eh_frame([](auto& e) {
       e.fde_instructions.insert(e.fde_instructions.begin(), {1, 0, 0, 0, 0, 0, 0, 0, 0});
     }),
     "call frame instruction 0x01 (set_loc) in the FDE at "},
    {"Expression", eh_frame([](auto& e) {
       e.fde_instructions.insert(e.fde_instructions.end(), {0x0f, 1, 0x9c});
     }),
     "(def_cfa_expression) in the FDE at "},
    {"UnknownInstruction", eh_frame([](auto& e) { e.cie_instructions.push_back(0x3a); }),
     "unknown call frame instruction 0x3a in the CIE at 0x0"},
};

std::string write_refused(const Refusal& r) {
  SynthBundle b = locmex_test::valid_bundle();
  r.change(b);
  Bytes bytes = locmex_test::write_bundle(b);
  if (r.patch) r.patch(bytes);
  return write_file(std::string("refused_") + r.name, bytes);
}

class MachORefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(MachORefusals, NameWhatIsNotHandled) {
  const std::string file = write_refused(GetParam());
  try {
    embedded::call(file, 0, {});
    FAIL() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load module " + file + ": "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Synthetic, MachORefusals, ::testing::ValuesIn(kRefusals), locmex_test::CaseName());

TEST(MachOLoader, LocmexCallCannotLoadARefusedBundle) {
  const std::string file = write_refused(kRefusals[0]);
  const std::string out = ::testing::TempDir() + "refused_out_" + std::to_string(getpid()) + ".mat";
  // A cross build's tool runs under its emulator, as ctest runs it.
  const std::string cmd = std::string(LOCMEX_TOOL_LAUNCHER) + "'" + LOCMEX_CALL + "' '" + file + "' '" + LOCMEX_A_CALL +
                          "' '" + out + "' 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 3);  // cannot load
}

}  // namespace
