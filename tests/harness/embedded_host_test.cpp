#include <gtest/gtest.h>

#include "case_name.h"
#include "embedded_host.h"
#include "module_loader.h"

using locmex_test::CaseName;

namespace {

struct ProbeCase {
  const char* name;
  int mode;
  int nlhs;
  const char* fault;  // expected substring of a reported fault; null for a clean call
};

class HostContract : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(HostContract, IsEnforced) {
  const ProbeCase& c = GetParam();
  const embedded::Array mode = embedded::scalar(c.mode), x = embedded::scalar(1);
  const size_t live_before = embedded::live_arrays();
  embedded::CallResult r = embedded::call(PROBE, c.nlhs, {mode.get(), x.get()});
  if (c.fault) {
    bool named = false;
    for (const std::string& f : r.faults) named |= f.find(c.fault) != std::string::npos;
    EXPECT_TRUE(named) << c.name << ": " << ::testing::PrintToString(r.faults);
  } else {
    EXPECT_TRUE(r.faults.empty());
  }
  // Whatever the module left behind has been reclaimed once the outputs go.
  r.outputs.clear();
  EXPECT_EQ(embedded::live_arrays(), live_before);
}

INSTANTIATE_TEST_SUITE_P(
    Probe, HostContract,
    ::testing::Values(ProbeCase{"Clean", 0, 1, nullptr}, ProbeCase{"CleanWithNoOutputRequested", 0, 0, nullptr},
                      ProbeCase{"ScratchLeak", 1, 1, "mxCalloc block(s) not freed"},
                      ProbeCase{"ArrayLeak", 2, 1, "created and not returned"},
                      ProbeCase{"SlotOverrun", 3, 1, "beyond the 1 given"},
                      ProbeCase{"RequestedSlotUnset", 4, 1, "requested output 1 was not set"},
                      ProbeCase{"InputWritten", 5, 1, "input 2 was changed"},
                      ProbeCase{"EscapedException", 6, 1, "C++ exception escaped"},
                      ProbeCase{"LeakBeforeError", 7, 1, "not freed before the error"},
                      ProbeCase{"ForeignFree", 8, 1, "mxFree of memory the host did not give"},
                      ProbeCase{"ArrayBeforeError", 9, 1, "created and not returned before the error"}),
    CaseName());

TEST(HostContract, ErrorsCarryIdentifierAndText) {
  const embedded::Array mode = embedded::scalar(7), x = embedded::scalar(1);
  const embedded::CallResult r = embedded::call(PROBE, 1, {mode.get(), x.get()});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.identifier, "probe:late");
  EXPECT_EQ(r.message, "after allocating");
}

TEST(HostContract, EmptyScalarIsAHostError) {
  const embedded::Array mode = embedded::make_numeric(mxDOUBLE_CLASS, {0, 0});
  const embedded::CallResult r = embedded::call(PROBE, 1, {mode.get()});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.identifier, "embedded:mxGetScalar");
  EXPECT_TRUE(r.faults.empty());
}

}  // namespace
