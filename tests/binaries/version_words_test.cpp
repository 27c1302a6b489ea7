// Loads each module of this build and asks for its version words, as the host does
// before the first call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "case_name.h"
#include "expected_modules.h"
#include "mex_call.h"

namespace {

using locmex_test::Expected;

class VersionWords : public ::testing::TestWithParam<Expected> {};

TEST_P(VersionWords, AreTheModulesOwn) {
  const Expected& e = GetParam();
  // No inputs: every module refuses the call, after the host has asked for the words.
  const embedded::CallResult r = locmex_test::mex_call(e.file, 1, {});
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(r.has_api_version, e.release != 0) << e.file;
  if (!e.release) return;
  EXPECT_EQ(r.release, e.release) << e.file;
  EXPECT_EQ(r.api, e.api) << e.file;
}

// The words modules.tsv gives this build's modules, or another platform's when the
// suites run here against them (LOCMEX_TEST_TABLE_WORDS): <file>=<release>/<api>,...,
// - for no export.
TEST_P(VersionWords, AreTheTables) {
  const char* given = std::getenv("LOCMEX_TEST_TABLE_WORDS");
  const char* table = given && *given ? given : LOCMEX_TABLE_WORDS;
  const Expected& e = GetParam();
  std::stringstream rows(table);
  std::string release, api;
  for (std::string row; std::getline(rows, row, ',');)
    if (row.compare(0, std::strlen(e.file) + 1, std::string(e.file) + "=") == 0) {
      const std::string words = row.substr(std::strlen(e.file) + 1);
      release = words.substr(0, words.find('/'));
      api = words.substr(words.find('/') + 1);
    }
  ASSERT_FALSE(release.empty()) << e.file << " has no row in the table";
  const embedded::CallResult r = locmex_test::mex_call(e.file, 1, {});
  ASSERT_EQ(r.has_api_version, release != "-") << e.file;
  if (release == "-") return;
  EXPECT_EQ(r.release, std::stoul(release, nullptr, 16)) << e.file;
  EXPECT_EQ(r.api, std::stoul(api, nullptr, 16)) << e.file;
}

INSTANTIATE_TEST_SUITE_P(Built, VersionWords, ::testing::ValuesIn(locmex_test::expected_for(locmex_test::mex_ext())),
                         locmex_test::CaseName());

}  // namespace
