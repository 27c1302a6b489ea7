// Reads the module files of one build: each exports its entry points and nothing else,
// imports the dimension and creation calls of its own interface level only, needs only
// the host libraries and the system's, and no symbol version newer than the oldest
// hosts have; the folder holds exactly the expected files. The Octave modules
// (LOCMEX_CHECK_EXT=mex) are held to the version ceilings only. ELF files are read with
// readelf, PE files (the Windows builds) with objdump; macOS bundles, with LLVM's tools,
// are read further: file type, architecture, where each import binds, the oldest macOS
// they load on, and on arm64 their signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "code_signature.h"
#include "expected_modules.h"

namespace {

using locmex_test::Expected;

// The folder and platform checked: this build's, or another build's folder given by
// LOCMEX_CHECK_DIR and LOCMEX_CHECK_EXT (cross builds are checked from here, where
// the tools that read their files run).
std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}
const std::string kDir = env_or("LOCMEX_CHECK_DIR", LOCMEX_MEX_DIR);
const std::string kExt = env_or("LOCMEX_CHECK_EXT", LOCMEX_MEX_EXT);
const bool kMachO = kExt == "mexmaci64" || kExt == "mexmaca64";
const bool kPE = kExt == "mexw64" || kExt == "mexw32";

std::string file_of(const Expected& e) { return kDir + "/" + e.file + "." + e.build; }

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

// What a module file says of itself. Exported names are as the format writes them:
// with their symbol version ("mexFunction@@MEX") or Mach-O's underscore ("_mexFunction");
// imported names are the C names, so that every format compares alike.
struct Binary {
  std::set<std::string> exported, imported, needed;
  std::set<std::string> versions;      // of the imported symbols, e.g. "GLIBC_2.2.5"
  std::set<std::string> host_imports;  // names bound to the host libraries (ELF, which binds
                                       // no name to a library: the mx and mex names)
  // Mach-O only.
  std::string file_type, arch, min_os;
  std::set<std::string> flags, rpaths;
  std::map<std::string, std::string> bound_to;   // import -> library ("libmx")
  std::map<std::string, std::string> compat_of;  // needed -> compatibility version
  uint64_t signature_offset = 0, signature_size = 0;
};

bool is_host_name(const std::string& name) { return name.rfind("mx", 0) == 0 || name.rfind("mex", 0) == 0; }

// readelf -W --dyn-syms rows: Num: Value Size Type Bind Vis Ndx Name
Binary read_elf(const std::string& file) {
  Binary b;
  std::istringstream syms(run("readelf -W --dyn-syms '" + file + "'"));
  std::string line;
  while (std::getline(syms, line)) {
    std::istringstream row(line);
    std::vector<std::string> f;
    for (std::string w; row >> w;) f.push_back(w);
    if (f.size() < 8 || f[0].back() != ':' || f[0] == "Num:") continue;
    const std::string& name = f[7];
    if (f[6] == "UND") {
      b.imported.insert(name.substr(0, name.find('@')));
      if (name.find('@') != std::string::npos) b.versions.insert(name.substr(name.rfind('@') + 1));
      if (is_host_name(name)) b.host_imports.insert(name.substr(0, name.find('@')));
    } else if (f[4] != "LOCAL" && name != "MEX") {  // MEX: the version's own symbol
      b.exported.insert(name);
    }
  }
  std::istringstream dyn(run("readelf -W -d '" + file + "'"));
  while (std::getline(dyn, line)) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const auto a = line.find('['), z = line.find(']');
    b.needed.insert(line.substr(a + 1, z - a - 1));
  }
  return b;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// llvm-objdump --macho --private-headers: the header row, then one block per load
// command ("cmd LC_...", then "key value" rows). llvm-nm -m: one row per symbol,
// "(undefined) external _name (from libmx)" or "addr (seg,sect) external _name".
Binary read_macho(const std::string& file) {
  Binary b;
  std::istringstream headers(run(std::string(LOCMEX_LLVM_OBJDUMP) + " --macho --private-headers '" + file + "'"));
  std::string line, cmd, dylib;
  bool header_next = false;
  while (std::getline(headers, line)) {
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    if (w[0] == "magic") {
      header_next = true;
      continue;
    }
    if (header_next) {  // magic cputype cpusubtype caps filetype ncmds sizeofcmds flags...
      header_next = false;
      if (w.size() >= 7) {
        b.arch = w[1];
        b.file_type = w[4];
        b.flags.insert(w.begin() + 7, w.end());
      }
      continue;
    }
    if (w[0] == "cmd" && w.size() == 2) {
      cmd = w[1];
      continue;
    }
    const bool loads = cmd == "LC_LOAD_DYLIB" || cmd == "LC_LOAD_WEAK_DYLIB" || cmd == "LC_REEXPORT_DYLIB" ||
                       cmd == "LC_LAZY_LOAD_DYLIB" || cmd == "LC_LOAD_UPWARD_DYLIB";
    if (loads && w[0] == "name" && w.size() >= 2) {
      dylib = w[1];
      b.needed.insert(dylib);
    } else if (loads && w[0] == "compatibility" && w.size() == 3) {
      b.compat_of[dylib] = w[2];
    } else if (cmd == "LC_RPATH" && w[0] == "path" && w.size() >= 2) {
      b.rpaths.insert(w[1]);
    } else if ((cmd == "LC_BUILD_VERSION" && w[0] == "minos") ||
               (cmd == "LC_VERSION_MIN_MACOSX" && w[0] == "version")) {
      if (w.size() == 2) b.min_os = w[1];
    } else if (cmd == "LC_CODE_SIGNATURE" && w.size() == 2 && (w[0] == "dataoff" || w[0] == "datasize")) {
      (w[0] == "dataoff" ? b.signature_offset : b.signature_size) = std::stoull(w[1]);
    }
  }
  std::istringstream syms(run(std::string(LOCMEX_LLVM_NM) + " -m '" + file + "'"));
  while (std::getline(syms, line)) {
    const std::vector<std::string> w = words_of(line);
    size_t at = 0;
    while (at < w.size() && w[at] != "external") ++at;
    if (at + 1 >= w.size()) continue;  // non-external: local to the module
    const std::string& name = w[at + 1];
    if (w[0] == "(undefined)") {
      const std::string c_name = name.size() > 1 && name[0] == '_' ? name.substr(1) : name;
      b.imported.insert(c_name);
      if (at + 2 < w.size() && w[at + 2] == "(from" && w.size() > at + 3)
        b.bound_to[c_name] = w[at + 3].substr(0, w[at + 3].find(')'));
    } else {
      b.exported.insert(name);
    }
  }
  return b;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// objdump -p: after "[Ordinal/Name Pointer] Table" one "[   n] name" row per export;
// after each "DLL Name: X" (kept in lower case: Windows ignores the case) a header row,
// then one "vma hint name" row per imported name, up to a blank line.
Binary read_pe(const std::string& file) {
  Binary b;
  std::istringstream dump(run("objdump -p '" + file + "'"));
  enum { other, exports, imports } at = other;
  std::string dll;
  for (std::string line; std::getline(dump, line);) {
    std::istringstream row(line);
    std::vector<std::string> f;
    for (std::string w; row >> w;) f.push_back(w);
    if (f.empty()) {
      at = other;
    } else if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      at = exports;
    } else if (line.find("DLL Name:") != std::string::npos) {
      at = imports;
      dll = lower(f.back());
      b.needed.insert(dll);
    } else if (at == exports && f[0].front() == '[') {
      b.exported.insert(f.back());
    } else if (at == imports && f.size() >= 3 && f[0] != "vma:") {
      b.imported.insert(f.back());
      if (dll == "libmx.dll" || dll == "libmex.dll") b.host_imports.insert(f.back());
    }
  }
  return b;
}

Binary read_binary(const std::string& file) {
  if (kExt == "mexa64" || kExt == "mex") return read_elf(file);
  if (kMachO) return read_macho(file);
  if (kPE) return read_pe(file);
  ADD_FAILURE() << "no reader for " << kExt << " files";
  return {};
}

std::set<std::string> expected_exports(const Expected& e) {
  const std::string version = kExt == "mexa64" ? "@@MEX" : "";
  const std::string prefix = kMachO ? "_" : "";
  std::set<std::string> names = {prefix + e.entry + version};
  if (e.release) names.insert(prefix + "mexfilerequiredapiversion" + version);
  return names;
}

// The host's libraries as a module names them, per platform.
std::set<std::string> host_libraries() {
  if (kExt == "mexa64") return {"libmx.so", "libmex.so"};
  if (kMachO) return {"@rpath/libmx.dylib", "@rpath/libmex.dylib"};
  if (kPE) return {"libmx.dll", "libmex.dll"};
  return {};
}

// The system libraries a module may need besides the host's, per platform. A Windows
// module carries its C++ and GCC runtime: a user's MATLAB has no libstdc++-6.dll,
// libgcc_s_*.dll or libwinpthread-1.dll beside it.
std::set<std::string> allowed_libraries() {
  if (kExt == "mexa64") return {"libmx.so", "libmex.so", "libm.so.6", "libc.so.6"};
  if (kMachO) return {"@rpath/libmx.dylib", "@rpath/libmex.dylib", "/usr/lib/libSystem.B.dylib"};
  if (kPE) return {"libmx.dll", "libmex.dll", "kernel32.dll", "msvcrt.dll"};
  return {};
}

const char* const kLevelCalls[] = {"mxGetDimensions", "mxGetNumberOfDimensions", "mxCreateNumericArray",
                                   "mxCreateNumericMatrix"};

// The host calls a module may import: those mex_host.h declares, the level calls with the
// suffix of the module's level.
std::set<std::string> host_calls(int level) {
  std::set<std::string> calls = {
      "mxGetClassID", "mxIsSparse",       "mxIsComplex",           "mxGetData",      "mxGetPr",  "mxGetScalar",
      "mxGetM",       "mxGetN",           "mxGetNumberOfElements", "mxDestroyArray", "mxCalloc", "mxFree",
      "mexErrMsgTxt", "mexErrMsgIdAndTxt"};
  for (const char* call : kLevelCalls) calls.insert(std::string(call) + (level == 730 ? "_730" : "_700"));
  return calls;
}

class ModuleFile : public ::testing::TestWithParam<Expected> {};

TEST_P(ModuleFile, ExportsOnlyItsEntryPoints) {
  const Expected& e = GetParam();
  EXPECT_EQ(read_binary(file_of(e)).exported, expected_exports(e)) << file_of(e);
}

TEST_P(ModuleFile, ImportsTheCallsOfItsInterfaceLevel) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  const std::string own = e.level == 730 ? "_730" : "_700";
  const std::string other = e.level == 730 ? "_700" : "_730";
  bool uses_level = false;
  for (const char* call : kLevelCalls) {
    EXPECT_FALSE(b.imported.count(call)) << file_of(e) << " imports the unversioned " << call;
    EXPECT_FALSE(b.imported.count(call + other)) << file_of(e) << " imports " << call << other;
    uses_level |= b.imported.count(call + own) > 0;
  }
  EXPECT_TRUE(uses_level) << file_of(e) << " imports no " << own << " call";
}

TEST_P(ModuleFile, ImportsNothingElseFromTheHost) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  std::set<std::string> from_host = b.host_imports;
  for (const auto& bound : b.bound_to)
    if (bound.second == "libmx" || bound.second == "libmex") from_host.insert(bound.first);
  const std::set<std::string> calls = host_calls(e.level);
  for (const std::string& name : from_host)
    EXPECT_TRUE(calls.count(name)) << file_of(e) << " imports " << name << " from the host";
}

TEST_P(ModuleFile, NeedsOnlyTheHostAndSystemLibraries) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  for (const std::string& host : host_libraries()) EXPECT_TRUE(b.needed.count(host)) << file_of(e) << " " << host;
  const std::set<std::string> allowed = allowed_libraries();
  for (const std::string& lib : b.needed) {
    // The sanitizer runtimes come only with a sanitized build of this machine's own modules.
    const bool sanitizer = LOCMEX_SANITIZED && kExt == LOCMEX_MEX_EXT &&
                           (lib.rfind("libasan", 0) == 0 || lib.rfind("libubsan", 0) == 0 ||
                            lib.rfind("libstdc++", 0) == 0 || lib.rfind("libgcc_s", 0) == 0);
    EXPECT_TRUE(allowed.count(lib) || sanitizer) << file_of(e) << " needs " << lib;
  }
}

// "2.12" < "2.2.5" as versions: compared part by part as numbers.
bool newer(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  for (;;) {
    std::string pa, pb;
    const bool more_a = static_cast<bool>(std::getline(x, pa, '.')),
               more_b = static_cast<bool>(std::getline(y, pb, '.'));
    if (!more_a || !more_b) return more_a && !more_b;
    const unsigned long va = std::stoul(pa), vb = std::stoul(pb);
    if (va != vb) return va > vb;
  }
}

// The oldest systems MATLAB supports: glibc 2.12 (RHEL 6), and the C++ runtime of GCC 4.8.
// clang-format off
const std::pair<const char*, const char*> kCeilings[] = {
    {"GLIBC_", "2.12"}, {"GLIBCXX_", "3.4.20"}, {"CXXABI_", "1.3.8"}};

TEST(VersionCeilings, NewerThanTheOldestHostsNowhere) {
  std::istringstream found(run("find '" + kDir + "' -name '*." + kExt + "' -type f"));
  int files = 0;
  for (std::string file; std::getline(found, file); ++files) {
    for (const std::string& v : read_binary(file).versions)
      for (const auto& c : kCeilings) {
        const std::string prefix = c.first;
        if (v.compare(0, prefix.size(), prefix) == 0) {
          EXPECT_FALSE(newer(v.substr(prefix.size()), c.second)) << file << " needs " << v;
        }
      }
  }
  EXPECT_GT(files, 0) << "no ." << kExt << " files in " << kDir;
}

TEST(VersionCeilings, CompareVersionsAsNumbers) {
  EXPECT_TRUE(newer("2.14", "2.12"));
  EXPECT_TRUE(newer("2.12.1", "2.12"));
  EXPECT_FALSE(newer("2.2.5", "2.12"));
  EXPECT_FALSE(newer("2.12", "2.12"));
  EXPECT_TRUE(newer("3.4.21", "3.4.20"));
}

INSTANTIATE_TEST_SUITE_P(Built, ModuleFile, ::testing::ValuesIn(locmex_test::expected_for(kExt)), locmex_test::CaseName());

// macOS bundles: what the loader checks before the host resolves mexFunction.
class MacBundle : public ::testing::TestWithParam<Expected> {};

struct MacPlatform {
  const char* arch;    // llvm-objdump's cputype
  const char* min_os;  // the oldest macOS the bundle loads on
  bool signed_;        // arm64 macOS maps no unsigned code
};
// clang-format on

MacPlatform mac_platform() {
  if (kExt == "mexmaca64") return {"ARM64", "11.0", true};
  return {"X86_64", "10.9", false};
}

TEST_P(MacBundle, IsATwoLevelBundleOfItsArchitecture) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  EXPECT_EQ(b.file_type, "BUNDLE") << file_of(e);
  EXPECT_EQ(b.arch, mac_platform().arch) << file_of(e);
  // Two-level: each import is looked up in the library it was linked against only.
  EXPECT_TRUE(b.flags.count("TWOLEVEL")) << file_of(e);
  // The host has libmx/libmex loaded already; a module must not carry a build path.
  EXPECT_EQ(b.rpaths, std::set<std::string>{}) << file_of(e);
}

TEST_P(MacBundle, BindsEveryImportToItsLibrary) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  for (const std::string& name : b.imported) {
    ASSERT_TRUE(b.bound_to.count(name)) << file_of(e) << ": " << name << " is bound to no library";
    const std::string& lib = b.bound_to.at(name);
    if (name.rfind("mex", 0) == 0) {
      EXPECT_EQ(lib, "libmex") << file_of(e) << ": " << name;
    } else if (name.rfind("mx", 0) == 0) {
      EXPECT_EQ(lib, "libmx") << file_of(e) << ": " << name;
    } else {
      EXPECT_EQ(lib, "libSystem") << file_of(e) << ": " << name;
    }
  }
  // A recorded minimum version the host's libraries lack would stop the loader.
  for (const std::string& host : host_libraries()) {
    const auto version = b.compat_of.find(host);
    EXPECT_EQ(version == b.compat_of.end() ? "none" : version->second, "0.0.0") << file_of(e) << " " << host;
  }
}

TEST_P(MacBundle, LoadsFromItsOldestMacOS) {
  const Expected& e = GetParam();
  EXPECT_EQ(read_binary(file_of(e)).min_os, mac_platform().min_os) << file_of(e);
}

std::vector<uint8_t> bytes_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(MacBundle, CarriesAValidSignatureWhereOneIsNeeded) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  if (!mac_platform().signed_ && b.signature_size == 0) return;
  ASSERT_NE(b.signature_size, 0u) << file_of(e) << " is not signed";
  std::vector<uint8_t> file = bytes_of(file_of(e));
  EXPECT_EQ(locmex_test::adhoc_signature_fault(file, b.signature_offset, b.signature_size), "") << file_of(e);
  // The check itself: one byte changed in the code must break it.
  file[b.signature_offset / 2] ^= 0x01;
  EXPECT_NE(locmex_test::adhoc_signature_fault(file, b.signature_offset, b.signature_size), "") << file_of(e);
}

// Bit-exact single precision: no multiply and add was fused into one rounding.
TEST_P(MacBundle, HoldsNoFusedMultiplyAdd) {
  const Expected& e = GetParam();
  std::istringstream code(run(std::string(LOCMEX_LLVM_OBJDUMP) + " -d --no-show-raw-insn '" + file_of(e) + "'"));
  const char* const fused[] = {"fmadd", "fmsub",  "fnmadd", "fnmsub",  "fmla",
                               "fmls",  "vfmadd", "vfmsub", "vfnmadd", "vfnmsub"};
  size_t instructions = 0;
  for (std::string line; std::getline(code, line);) {
    const std::vector<std::string> w = words_of(line);
    if (w.size() < 2 || w[0].back() != ':') continue;
    ++instructions;
    for (const char* op : fused) {
      const std::string& m = w[1];
      EXPECT_FALSE(m.compare(0, std::strlen(op), op) == 0) << file_of(e) << ": " << line;
    }
  }
  EXPECT_GT(instructions, 100u) << file_of(e) << ": no code read";
}

// trail_fuse's Windows and macOS arithmetic takes the one-axis chi-square in double
// precision, Linux's in single: the double-precision erf among the imports shows which
// arithmetic the shipped file holds.
TEST(TrailFuseArithmetic, IsThePlatformsOwn) {
  const bool double_variant = kMachO;
  if (!double_variant && kExt != "mexa64") GTEST_SKIP() << "no reader of " << kExt << " imports here";
  const std::string file = kDir + "/trail_fuse." + kExt;
  const Binary b = read_binary(file);
  EXPECT_TRUE(b.imported.count("erff")) << file;
  EXPECT_EQ(b.imported.count("erf") == 1, double_variant) << file;
}

INSTANTIATE_TEST_SUITE_P(Built, MacBundle,
                         ::testing::ValuesIn(kMachO ? locmex_test::expected_for(kExt) : std::vector<Expected>{}),
                         locmex_test::CaseName());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MacBundle);

// Every module of this platform is built, and nothing else lands beside them.
TEST(ModuleFolder, HoldsExactlyTheModulesOfThisPlatform) {
  std::set<std::string> want;
  for (const Expected& e : locmex_test::expected_for(kExt)) want.insert(file_of(e));
  std::set<std::string> got;
  std::istringstream found(run("find '" + kDir + "' -name '*." + kExt + "' -type f"));
  for (std::string line; std::getline(found, line);) got.insert(line);
  EXPECT_EQ(got, want);
}

}  // namespace
