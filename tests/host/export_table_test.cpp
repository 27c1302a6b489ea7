// Reads the built modules: each exports its entry points and nothing else, imports the
// dimension and creation calls of its own interface level only, needs only the host
// libraries and the system's, and reports the version words it must. The expected
// values are written out here, not taken from the build's module table, so that a wrong
// table row cannot pass both the build and this check.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "mex_call.h"

namespace {

struct Expected {
  const char* name;      // test name
  const char* build;     // MEX extension
  const char* file;      // below the module folder
  int level;             // 730 or 700
  unsigned release;      // 0: no version export
  unsigned api;
  const char* entry;     // the gateway's export name
};

const Expected kExpected[] = {
    {"trail_fuse", "mexa64", "trail_fuse", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pair_solve", "mexa64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexa64", "pix_bin", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin_earlier", "mexa64", "earlier/pix_bin", 700, 0, 0, "mexFunction"},
    {"voxbin", "mexa64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexa64", "stamp_map", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"rgb_split", "mexa64", "rgb_split", 730, 0x2021a, 0x07300000, "mexFunction"},

    {"trail_fuse", "mexw64", "trail_fuse", 730, 0x2020b, 0x07300000, "mexFunction"},
    {"pair_solve", "mexw64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexw64", "pix_bin", 700, 0x2016b, 0x07000000, "mexFunction"},
    {"voxbin", "mexw64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexw64", "stamp_map", 700, 0x2016b, 0x07000000, "mexFunction"},
    {"rgb_split", "mexw64", "rgb_split", 700, 0x2016b, 0x07000000, "mexFunction"},

    {"voxbin", "mexw32", "voxbin", 700, 0, 0, "_mexFunction"},

    {"trail_fuse", "mexmaci64", "trail_fuse", 730, 0x2020a, 0x07300000, "mexFunction"},
    {"pair_solve", "mexmaci64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexmaci64", "pix_bin", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin_earlier", "mexmaci64", "earlier/pix_bin", 700, 0, 0, "mexFunction"},
    {"voxbin", "mexmaci64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexmaci64", "stamp_map", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"rgb_split", "mexmaci64", "rgb_split", 730, 0x2017a, 0, "mexFunction"},

    {"trail_fuse", "mexmaca64", "trail_fuse", 730, 0x2020a, 0x07300000, "mexFunction"},
    {"pair_solve", "mexmaca64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexmaca64", "pix_bin", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"voxbin", "mexmaca64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexmaca64", "stamp_map", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"rgb_split", "mexmaca64", "rgb_split", 730, 0x2017a, 0, "mexFunction"},
};

std::vector<Expected> this_build() {
  std::vector<Expected> rows;
  for (const Expected& e : kExpected)
    if (std::string(e.build) == LOCMEX_MEX_EXT) rows.push_back(e);
  return rows;
}

std::string file_of(const Expected& e) { return std::string(LOCMEX_MEX_DIR) + "/" + e.file + "." + e.build; }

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
  const std::string ext = LOCMEX_MEX_EXT;
  if (ext == "mexa64") return read_elf(file);
  ADD_FAILURE() << "no reader for " << ext << " files";
  return {};
}

std::set<std::string> expected_exports(const Expected& e) {
  const std::string version = std::string(LOCMEX_MEX_EXT) == "mexa64" ? "@@MEX" : "";
  std::set<std::string> names = {e.entry + version};
  if (e.release) names.insert("mexfilerequiredapiversion" + version);
  return names;
}

// The system libraries a module may need besides the host's, per platform.
std::set<std::string> allowed_libraries() {
  const std::string ext = LOCMEX_MEX_EXT;
  if (ext == "mexa64") return {"libmx.so", "libmex.so", "libm.so.6", "libc.so.6"};
  return {};
}

const char* const kLevelCalls[] = {"mxGetDimensions", "mxGetNumberOfDimensions", "mxCreateNumericArray",
                                   "mxCreateNumericMatrix"};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.file << "." << e.build; }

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

TEST_P(ModuleFile, ReportsItsVersionWords) {
  const Expected& e = GetParam();
  // No inputs: every module refuses the call, after the host has asked for the words.
  const embedded::CallResult r = locmex_test::mex_call(e.file, 1, {});
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(r.has_api_version, e.release != 0) << file_of(e);
  if (!e.release) return;
  EXPECT_EQ(r.release, e.release) << file_of(e);
  EXPECT_EQ(r.api, e.api) << file_of(e);
}

INSTANTIATE_TEST_SUITE_P(Built, ModuleFile, ::testing::ValuesIn(this_build()), locmex_test::CaseName());

// Every module of this platform is built, and nothing else lands beside them.
TEST(ModuleFolder, HoldsExactlyTheModulesOfThisPlatform) {
  std::set<std::string> want;
  for (const Expected& e : this_build()) want.insert(file_of(e));
  std::set<std::string> got;
  std::istringstream found(run("find '" LOCMEX_MEX_DIR "' -name '*." LOCMEX_MEX_EXT "' -type f"));
  for (std::string line; std::getline(found, line);) got.insert(line);
  EXPECT_EQ(got, want);
}

}  // namespace
