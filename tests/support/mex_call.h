// Test-side calls into the modules through the embedded host. Every call is also a
// safety check: a breach of the host contract fails the running test.
#ifndef LOCMEX_TEST_MEX_CALL_H
#define LOCMEX_TEST_MEX_CALL_H

#include <string>
#include <vector>

#include "embedded_host.h"
#include "module_loader.h"

namespace locmex_test {

using embedded::Array;

// The folder and extension of the modules the suites load: this build's, or those that
// LOCMEX_TEST_MEX_DIR and LOCMEX_TEST_MEX_EXT name (another platform's bundles that this
// host loads itself).
std::string mex_dir();
std::string mex_ext();

// Path of a built module, e.g. module_path("pix_bin") or module_path("earlier/pix_bin").
std::string module_path(const std::string& name);

// Calls the module and adds a test failure for every host-contract fault.
embedded::CallResult mex_call(const std::string& name, int nlhs, const std::vector<const mxArray*>& inputs);

// Pointers of a list of owned arrays, for mex_call.
std::vector<const mxArray*> ptrs(const std::vector<Array>& arrays);

inline Array single_col(const std::vector<float>& v) { return embedded::column<float>(mxSINGLE_CLASS, v); }
inline Array single_mat(size_t m, size_t n, const std::vector<float>& v) {
  return embedded::make<float>(mxSINGLE_CLASS, {m, n}, v);
}
inline Array uint32_col(const std::vector<uint32_t>& v) { return embedded::column<uint32_t>(mxUINT32_CLASS, v); }
inline Array int32_col(const std::vector<int32_t>& v) { return embedded::column<int32_t>(mxINT32_CLASS, v); }
inline Array double_col(const std::vector<double>& v) { return embedded::column<double>(mxDOUBLE_CLASS, v); }
inline Array empty(mxClassID cls, size_t m = 0, size_t n = 0) { return embedded::make_numeric(cls, {m, n}); }

}  // namespace locmex_test

#endif
