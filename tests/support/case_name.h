// Names parameterised cases: the fourth argument of every INSTANTIATE_TEST_SUITE_P. A case
// of a table is named by its name field; a case that is a list of dimensions by them, as
// "2x3x0". The build registers a case's ctest name from this name alone, never from a
// print of the case, so names stay the same from run to run.
#ifndef LOCMEX_TEST_CASE_NAME_H
#define LOCMEX_TEST_CASE_NAME_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace locmex_test {

struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
  std::string operator()(const ::testing::TestParamInfo<std::vector<size_t>>& info) const {
    std::string name;
    for (size_t d : info.param) name += (name.empty() ? "" : "x") + std::to_string(d);
    return name;
  }
};

}  // namespace locmex_test

#endif
