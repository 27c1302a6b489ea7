// The Mach-O loader on real bundles of this host's processor (LOCMEX_RUN_BUILDS), each
// with one thing changed: the load must fail with a message that names it, never map a
// half-bound image or crash. What the linker really writes, beside the synthetic bundles
// of macho_loader_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_name.h"
#include "mex_call.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_bundle() {
  std::ifstream in(locmex_test::module_path("pix_bin"), std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Offset of the first load command of that kind.
size_t command(const Bytes& b, uint32_t cmd) {
  size_t at = 32;
  for (uint32_t k = 0, n = get32(b, 16); k < n; ++k, at += get32(b, at + 4))
    if (get32(b, at) == cmd) return at;
  throw std::logic_error("no such load command in the bundle");
}

// Replaces the first occurrence of a name (with its terminating zero) by one as long.
void rename(Bytes& b, const std::string& from, const std::string& to) {
  const std::string needle(from.c_str(), from.size() + 1);
  const auto it = std::search(b.begin(), b.end(), needle.begin(), needle.end());
  if (it == b.end()) throw std::logic_error("no " + from + " in the bundle");
  std::memcpy(&*it, to.data(), to.size());
}

// The section header of __DATA,<sect>, by its two names.
size_t section(const Bytes& b, const char* sect) {
  for (size_t at = 32; at + 80 < 32 + get32(b, 20); ++at)
    if (std::memcmp(b.data() + at, sect, std::strlen(sect) + 1) == 0 &&
        std::memcmp(b.data() + at + 16, "__DATA", 6) == 0)
      return at;
  throw std::logic_error(std::string("no section ") + sect);
}

struct Refusal {
  const char* name;
  std::function<void(Bytes&)> change;
  const char* message;  // part of the refusal
};

const Refusal kRefusals[] = {
    {"AnotherProcessor", [](Bytes& b) { put32(b, 4, 0x01000012); }, "a Mach-O file for another processor"},
    {"NotABundle", [](Bytes& b) { put32(b, 12, 6); }, "not a bundle"},
    {"ThirtyTwoBits", [](Bytes& b) { put32(b, 0, 0xfeedface); }, "not a little-endian 64-bit Mach-O file"},
    {"Truncated", [](Bytes& b) { b.resize(48); }, "outside the file"},
    {"UnknownHostImport", [](Bytes& b) { rename(b, "_mxGetScalar", "_mxGetScalaz"); },
     "import _mxGetScalaz of libmx is not provided by this host"},
    {"UnknownSystemImport", [](Bytes& b) { rename(b, "___stack_chk_fail", "___stack_chk_faiz"); },
     "import ___stack_chk_faiz of libSystem.B is not provided by this host"},
    {"AnotherLibrary", [](Bytes& b) { rename(b, "libmex.dylib", "libfoo.dylib"); },
     "comes from libfoo, a library this host does not provide"},
    {"ChainedFixups", [](Bytes& b) { put32(b, command(b, 0x80000022), 0x80000034); }, "chained fixups"},
    {"Initialisers", [](Bytes& b) { put32(b, section(b, "__data") + 64, 0x9); }, "initialisers"},
    {"ThreadLocals", [](Bytes& b) { put32(b, section(b, "__data") + 64, 0x11); }, "thread-local variables"},
    {"NoUnwindInfo", [](Bytes& b) { rename(b, "__unwind_info", "__unwind_infx"); }, "no compact unwind information"},
    {"LazyPointersLeftUnbound", [](Bytes& b) { put32(b, command(b, 0x80000022) + 36, 0); },
     "lazy pointer 0 of __la_symbol_ptr is not bound"},
};

class MachORefusals : public ::testing::TestWithParam<Refusal> {};

std::string write_changed(const Refusal& r) {
  Bytes b = read_bundle();
  if (b.size() < 4096) throw std::logic_error("no bundle at " + locmex_test::module_path("pix_bin"));
  r.change(b);
  const std::string file = ::testing::TempDir() + "refused_" + r.name + "." + locmex_test::mex_ext();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  return file;
}

TEST_P(MachORefusals, NameWhatIsNotHandled) {
  const std::string file = write_changed(GetParam());
  try {
    embedded::call(file, 1, {});
    FAIL() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot load module " + file + ": "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Changed, MachORefusals, ::testing::ValuesIn(kRefusals), locmex_test::CaseName());

}  // namespace
