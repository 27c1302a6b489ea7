// Reads the built modules' dynamic symbol tables: a module exports its entry points
// only, under version MEX, needs the host libraries, and imports the dimension and
// creation calls of its own interface level.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Module {
  const char* file;
  int api;       // 730 or 700
  bool exports;  // mexfilerequiredapiversion
};

const Module kModules[] = {LOCMEX_MODULES};

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

struct Symbols {
  std::set<std::string> defined, imported;
};

// readelf -W --dyn-syms rows: Num: Value Size Type Bind Vis Ndx Name
Symbols dynamic_symbols(const std::string& file) {
  Symbols s;
  std::istringstream in(run("readelf -W --dyn-syms '" + file + "'"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<std::string> f;
    for (std::string w; row >> w;) f.push_back(w);
    if (f.size() < 8 || f[0].back() != ':' || f[0] == "Num:") continue;
    std::string name = f[7];
    if (f[6] == "UND") {
      s.imported.insert(name.substr(0, name.find('@')));
    } else if (f[4] != "LOCAL") {
      s.defined.insert(name);
    }
  }
  return s;
}

std::set<std::string> needed(const std::string& file) {
  std::set<std::string> libs;
  std::istringstream in(run("readelf -W -d '" + file + "'"));
  std::string line;
  while (std::getline(in, line)) {
    const auto open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    const auto a = line.find('['), b = line.find(']');
    libs.insert(line.substr(a + 1, b - a - 1));
  }
  return libs;
}

const char* const kLevelCalls[] = {"mxGetDimensions", "mxGetNumberOfDimensions", "mxCreateNumericArray",
                                   "mxCreateNumericMatrix"};

void PrintTo(const Module& m, std::ostream* os) { *os << m.file; }

class ExportTable : public ::testing::TestWithParam<Module> {};

TEST_P(ExportTable, ExportsOnlyTheEntryPointsUnderVersionMex) {
  const Module& m = GetParam();
  const Symbols s = dynamic_symbols(m.file);
  std::set<std::string> want = {"mexFunction@@MEX", "MEX"};
  if (m.exports) want.insert("mexfilerequiredapiversion@@MEX");
  EXPECT_EQ(s.defined, want) << m.file;
}

TEST_P(ExportTable, ImportsTheCallsOfItsInterfaceLevel) {
  const Module& m = GetParam();
  const Symbols s = dynamic_symbols(m.file);
  const std::string own = m.api == 730 ? "_730" : "_700";
  const std::string other = m.api == 730 ? "_700" : "_730";
  bool uses_level = false;
  for (const char* call : kLevelCalls) {
    EXPECT_FALSE(s.imported.count(call)) << m.file << " imports the unversioned " << call;
    EXPECT_FALSE(s.imported.count(call + other)) << m.file << " imports " << call << other;
    uses_level |= s.imported.count(call + own) > 0;
  }
  EXPECT_TRUE(uses_level) << m.file << " imports no " << own << " call";
}

TEST_P(ExportTable, NeedsTheHostLibraries) {
  const Module& m = GetParam();
  std::set<std::string> libs = needed(m.file);
  EXPECT_TRUE(libs.count("libmx.so")) << m.file;
  EXPECT_TRUE(libs.count("libmex.so")) << m.file;
  std::set<std::string> allowed = {"libmx.so", "libmex.so", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                   "libc.so.6"};
  for (const std::string& lib : libs) {
    const bool sanitizer = LOCMEX_SANITIZED && (lib.rfind("libasan", 0) == 0 || lib.rfind("libubsan", 0) == 0);
    EXPECT_TRUE(allowed.count(lib) || sanitizer) << m.file << " needs " << lib;
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ExportTable, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<Module>& i) {
                           const std::string path = i.param.file;
                           std::string name = path.substr(path.rfind('/') + 1);
                           name = name.substr(0, name.find('.'));
                           return name + (path.find("/earlier/") != std::string::npos ? "_earlier" : "");
                         });

}  // namespace
