#include "mex_call.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace locmex_test {

namespace {

std::string setting(const char* name, const char* otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? v : otherwise;
}

}  // namespace

std::string mex_dir() { return setting("LOCMEX_TEST_MEX_DIR", LOCMEX_MEX_DIR); }
std::string mex_ext() { return setting("LOCMEX_TEST_MEX_EXT", LOCMEX_MEX_EXT); }

std::string module_path(const std::string& name) { return mex_dir() + "/" + name + "." + mex_ext(); }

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
