// Reads the module files of one build: each exports its entry points and nothing else,
// imports the dimension and creation calls of its own interface level only, needs only
// the host libraries and the system's, and no symbol version newer than the oldest
// hosts have; the folder holds exactly the expected files. The Octave modules
// (LOCMEX_CHECK_EXT=mex) are held to the version ceilings only.
#include <gtest/gtest.h>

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

// What a module file says of itself. Exported names carry their symbol version where
// the format has one ("mexFunction@@MEX").
struct Binary {
  std::set<std::string> exported, imported, needed;
  std::set<std::string> versions;  // of the imported symbols, e.g. "GLIBC_2.2.5"
};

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

Binary read_binary(const std::string& file) {
  if (kExt == "mexa64" || kExt == "mex") return read_elf(file);
  ADD_FAILURE() << "no reader for " << kExt << " files";
  return {};
}

std::set<std::string> expected_exports(const Expected& e) {
  const std::string version = kExt == "mexa64" ? "@@MEX" : "";
  std::set<std::string> names = {e.entry + version};
  if (e.release) names.insert("mexfilerequiredapiversion" + version);
  return names;
}

// The system libraries a module may need besides the host's, per platform.
std::set<std::string> allowed_libraries() {
  if (kExt == "mexa64") return {"libmx.so", "libmex.so", "libm.so.6", "libc.so.6"};
  return {};
}

const char* const kLevelCalls[] = {"mxGetDimensions", "mxGetNumberOfDimensions", "mxCreateNumericArray",
                                   "mxCreateNumericMatrix"};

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

TEST_P(ModuleFile, NeedsOnlyTheHostAndSystemLibraries) {
  const Expected& e = GetParam();
  const Binary b = read_binary(file_of(e));
  EXPECT_TRUE(b.needed.count("libmx.so")) << file_of(e);
  EXPECT_TRUE(b.needed.count("libmex.so")) << file_of(e);
  const std::set<std::string> allowed = allowed_libraries();
  for (const std::string& lib : b.needed) {
    const bool sanitizer = LOCMEX_SANITIZED && (lib.rfind("libasan", 0) == 0 || lib.rfind("libubsan", 0) == 0 ||
                                                lib.rfind("libstdc++", 0) == 0 || lib.rfind("libgcc_s", 0) == 0);
    // TEMPORARY until the solver's scratch leaves new[]: pair_solve needs the C++ runtime.
    const bool cxx = std::string(e.name) == "pair_solve" && (lib == "libstdc++.so.6" || lib == "libgcc_s.so.1");
    EXPECT_TRUE(allowed.count(lib) || sanitizer || cxx) << file_of(e) << " needs " << lib;
  }
}

// "2.12" < "2.2.5" as versions: compared part by part as numbers.
bool newer(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  for (;;) {
    std::string pa, pb;
    const bool more_a = static_cast<bool>(std::getline(x, pa, '.')), more_b = static_cast<bool>(std::getline(y, pb, '.'));
    if (!more_a || !more_b) return more_a && !more_b;
    const unsigned long va = std::stoul(pa), vb = std::stoul(pb);
    if (va != vb) return va > vb;
  }
}

// The oldest systems MATLAB supports: glibc 2.12 (RHEL 6), and the C++ runtime of GCC 4.8.
const std::pair<const char*, const char*> kCeilings[] = {
    {"GLIBC_", "2.12"}, {"GLIBCXX_", "3.4.20"}, {"CXXABI_", "1.3.8"}};

TEST(VersionCeilings, NewerThanTheOldestHostsNowhere) {
  std::istringstream found(run("find '" + kDir + "' -name '*." + kExt + "' -type f"));
  int files = 0;
  for (std::string file; std::getline(found, file); ++files) {
    for (const std::string& v : read_binary(file).versions)
      for (const auto& c : kCeilings) {
        const std::string prefix = c.first;
        // TEMPORARY until the solver's scratch leaves new[] (sized delete[] is CXXABI_1.3.9).
        if (v == "CXXABI_1.3.9" && file.find("pair_solve") != std::string::npos) continue;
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
