// A gateway's refused calls as a table, one row each: a row breaks one valid call (some
// break two, to pin the order of the checks) and gives the error the gateway must raise.
// The fixture makes the call and checks the error; a table's row type has at least a name
// (for CaseName) and breaks, a function that breaks the suite's valid inputs.
#ifndef LOCMEX_TEST_ERROR_TABLE_H
#define LOCMEX_TEST_ERROR_TABLE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mex_call.h"

namespace locmex_test {

// The common row: Inputs, default-constructed, is the valid call, whose all() lists the
// inputs in order.
template <class Inputs>
struct ErrorCase {
  const char* name;
  void (*breaks)(Inputs&);
  int nrhs;        // inputs passed, from the first; past the last, the first repeats at the end
  const char* id;  // "" where the build's errors are message-only
  const char* message;
  const char* earlier_message = nullptr;  // the earlier build's, where a module has one
};

// The inputs of a call as mex_call takes them.
template <class Inputs>
auto arguments(const Inputs& in) -> decltype(in.all()) {
  return in.all();
}
inline std::vector<const mxArray*> arguments(const std::vector<Array>& in) { return ptrs(in); }

template <class Case>
class ErrorTable : public ::testing::TestWithParam<Case> {
 protected:
  // Calls the module with the valid inputs broken as the row says; nrhs, when given,
  // passes only the first nrhs of them (see ErrorCase).
  template <class Inputs>
  embedded::CallResult call(const std::string& module, int nlhs, Inputs in, int nrhs = -1) const {
    this->GetParam().breaks(in);
    std::vector<const mxArray*> args = arguments(in);
    if (nrhs > static_cast<int>(args.size())) args.push_back(args[0]);
    if (nrhs >= 0) args.resize(nrhs);
    return mex_call(module, nlhs, args);
  }

  static void expect_error(const embedded::CallResult& r, const std::string& id, const std::string& message) {
    ASSERT_TRUE(r.failed) << "the call succeeded";
    EXPECT_EQ(r.identifier, id);
    EXPECT_EQ(r.message, message);
  }
};

}  // namespace locmex_test

#endif
