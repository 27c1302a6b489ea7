#include "mex_call.h"

#include <gtest/gtest.h>

namespace locmex_test {

std::string module_path(const std::string& name) { return std::string(LOCMEX_MEX_DIR) + "/" + name + "." LOCMEX_MEX_EXT; }

embedded::CallResult mex_call(const std::string& name, int nlhs, const std::vector<const mxArray*>& inputs) {
  embedded::CallResult r = embedded::call(module_path(name), nlhs, inputs);
  for (const std::string& f : r.faults) ADD_FAILURE() << name << ": host contract broken: " << f;
  return r;
}

std::vector<const mxArray*> ptrs(const std::vector<Array>& arrays) {
  std::vector<const mxArray*> out;
  for (const Array& a : arrays) out.push_back(a.get());
  return out;
}

}  // namespace locmex_test
