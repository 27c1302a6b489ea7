// Loads each module of this build and asks for its version words, as the host does
// before the first call.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Built, VersionWords, ::testing::ValuesIn(locmex_test::expected_for(locmex_test::mex_ext())),
                         locmex_test::CaseName());

}  // namespace
