// Reads the module files of one build: each exports its entry points and nothing else,
// imports no host call but those of its own interface level, and needs only the host
// libraries and the system's; the folder holds exactly the expected files. ELF files are
// read with readelf, PE files (the Windows builds) with objdump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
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

bool is_pe() { return kExt == "mexw64" || kExt == "mexw32"; }

// What a module file says of itself. Exported names carry their symbol version where
// the format has one ("mexFunction@@MEX"). host_imports: the names bound to the host
// libraries (in ELF, which binds no name to a library, the mx and mex names).
struct Binary {
  std::set<std::string> exported, imported, needed, host_imports;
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
  if (kExt == "mexa64") return read_elf(file);
  if (is_pe()) return read_pe(file);
  ADD_FAILURE() << "no reader for " << kExt << " files";
  return {};
}

std::set<std::string> expected_exports(const Expected& e) {
  const std::string version = kExt == "mexa64" ? "@@MEX" : "";
  std::set<std::string> names = {e.entry + version};
  if (e.release) names.insert("mexfilerequiredapiversion" + version);
  return names;
}

// The host libraries, and the system libraries a module may need besides them, per
// platform. A Windows module carries its C++ and GCC runtime: a user's MATLAB has no
// libstdc++-6.dll, libgcc_s_*.dll or libwinpthread-1.dll beside it.
std::set<std::string> host_libraries() {
  if (is_pe()) return {"libmx.dll", "libmex.dll"};
  return {"libmx.so", "libmex.so"};
}
std::set<std::string> allowed_libraries() {
  if (kExt == "mexa64") return {"libmx.so", "libmex.so", "libm.so.6", "libc.so.6"};
  if (is_pe()) return {"libmx.dll", "libmex.dll", "kernel32.dll", "msvcrt.dll"};
  return {};
}

const char* const kLevelCalls[] = {"mxGetDimensions", "mxGetNumberOfDimensions", "mxCreateNumericArray",
                                   "mxCreateNumericMatrix"};

// The host calls a module may import: those mex_host.h declares, the level calls with the
// suffix of the module's level.
std::set<std::string> host_calls(int level) {
  std::set<std::string> calls = {"mxGetClassID", "mxIsSparse", "mxIsComplex", "mxGetData", "mxGetPr",
                                 "mxGetScalar", "mxGetM", "mxGetN", "mxGetNumberOfElements", "mxDestroyArray",
                                 "mxCalloc", "mxFree", "mexErrMsgTxt", "mexErrMsgIdAndTxt"};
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
  const std::set<std::string> calls = host_calls(e.level);
  for (const std::string& name : read_binary(file_of(e)).host_imports)
    EXPECT_TRUE(calls.count(name)) << file_of(e) << " imports " << name << " from the host";
}

TEST_P(ModuleFile, NeedsOnlyTheHostAndSystemLibraries) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  for (const std::string& lib : host_libraries()) EXPECT_TRUE(b.needed.count(lib)) << file_of(e) << " lacks " << lib;
  const std::set<std::string> allowed = allowed_libraries();
  for (const std::string& lib : b.needed) {
    // The sanitizer runtime of this build's own modules, not of a cross build's.
    const bool sanitizer = LOCMEX_SANITIZED && kExt == LOCMEX_MEX_EXT &&
                           (lib.rfind("libasan", 0) == 0 || lib.rfind("libubsan", 0) == 0 ||
                            lib.rfind("libstdc++", 0) == 0 || lib.rfind("libgcc_s", 0) == 0);
    // TEMPORARY until the solver's scratch leaves new[]: pair_solve needs the C++ runtime.
    const bool cxx = std::string(e.name) == "pair_solve" && (lib == "libstdc++.so.6" || lib == "libgcc_s.so.1");
    EXPECT_TRUE(allowed.count(lib) || sanitizer || cxx) << file_of(e) << " needs " << lib;
  }
}

INSTANTIATE_TEST_SUITE_P(Built, ModuleFile, ::testing::ValuesIn(locmex_test::expected_for(kExt)), locmex_test::CaseName());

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
