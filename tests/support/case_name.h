// Names parameterised cases after their name field: the fourth argument of
// INSTANTIATE_TEST_SUITE_P for every table of cases with a `name`.
#ifndef LOCMEX_TEST_CASE_NAME_H
#define LOCMEX_TEST_CASE_NAME_H

#include <gtest/gtest.h>

#include <string>

namespace locmex_test {

struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace locmex_test

#endif
