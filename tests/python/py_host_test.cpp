// The Python binding's MEX host (python/host/py_host.cpp) with the probe module that
// breaks the host contract on request: whatever the module does, the call frees every
// block it took and reports what the caller must know. The sanitizer build runs this with
// LeakSanitizer watching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py_host.h"

namespace {

struct ProbeCase {
  const char* name;
  double mode;
  int nlhs;
  bool failed;
  const char* identifier;
  const char* fault_start;  // empty: no fault
  size_t outputs;
};

// clang-format off
const ProbeCase kCases[] = {
    {"Clean",                  0, 1, false, "",                         "",                                       1},
    // Leftovers a module should not leave are freed; the answer stands.
    {"ScratchLeaked",          1, 1, false, "",                         "",                                       1},
    {"ArrayLeaked",            2, 1, false, "",                         "",                                       1},
    {"NoOutputsAsked",         0, 0, false, "",                         "",                                       1},
    {"SlotOverrun",            3, 1, false, "",                         "the module wrote output slot 2",         0},
    {"RequestedSlotUnset",     4, 1, true,  "MATLAB:unassignedOutputs", "",                                       0},
    {"UnsetWithNoneAsked",     4, 0, false, "",                         "",                                       0},
    {"ExceptionEscapes",       6, 1, false, "",                         "a C++ exception escaped the module",     0},
    {"ErrorAfterScratch",      7, 1, true,  "probe:late",               "",                                       0},
    {"ForeignFreeIgnored",     8, 1, false, "",                         "",                                       1},
    {"ErrorAfterOutput",       9, 1, true,  "",                         "",                                       0},
};
// clang-format on

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, FreesEverythingAndReportsWhatCounts) {
  const ProbeCase& c = GetParam();
  const double mode = c.mode;
  locmex_py::Input in;
  in.cls = mxDOUBLE_CLASS;
  in.dims = {1, 1};
  in.real = &mode;
  in.stored = 1;
  {
    const locmex_py::Outcome r = locmex_py::call(mexFunction, "host_probe", c.nlhs, {in});
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.identifier, c.identifier);
    EXPECT_EQ(r.fault.rfind(c.fault_start, 0), 0u) << r.fault;
    EXPECT_EQ(r.fault.empty(), std::string(c.fault_start).empty()) << r.fault;
    ASSERT_EQ(r.outputs.size(), c.outputs);
    if (c.outputs) {
      EXPECT_EQ(r.outputs[0].cls, mxDOUBLE_CLASS);
      EXPECT_EQ(r.outputs[0].dims, (std::vector<size_t>{1, 1}));
      EXPECT_EQ(locmex_py::live_blocks(), 1u);  // the output's, until its holder lets go
    }
    if (c.failed && std::string(c.identifier) == "MATLAB:unassignedOutputs") {
      EXPECT_EQ(r.message, "One or more output arguments not assigned during call to 'host_probe'.");
    }
  }
  EXPECT_EQ(locmex_py::live_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PyHostProbe, ProbeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
