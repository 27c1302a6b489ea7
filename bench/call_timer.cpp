// call_timer MODULE_FILE CALL.mat CALLS: calls a module CALLS times with the inputs of a
// saved call (as locmex_call reads it), through the embedded host, and prints the seconds
// of each call, one line each ("call <seconds>"). As in a session that calls again and
// again, each call's outputs are released before the next; the host's snapshot of the
// inputs is skipped, as in the benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "call_arrays.h"
#include "module_loader.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: call_timer MODULE_FILE CALL.mat CALLS\n");
    return 1;
  }
  const int calls = std::atoi(argv[3]);
  std::map<int, embedded::Array> arrays;  // by K of inK
  int nargout = -1;
  try {
    for (const matfile::Variable& v : matfile::read_file(argv[2])) {
      if (v.name == "nargout" && v.cls == mxDOUBLE_CLASS && v.real.size() == sizeof(double)) {
        double d;
        std::memcpy(&d, v.real.data(), sizeof d);
        nargout = static_cast<int>(d);
      } else if (v.name.size() > 2 && v.name.compare(0, 2, "in") == 0) {
        arrays[std::atoi(v.name.c_str() + 2)] = locmex_call::to_array(v);
      }
    }
  } catch (const matfile::Error& e) {
    std::fprintf(stderr, "call_timer: %s\n", e.what());
    return 2;
  }
  if (nargout < 0 || calls < 1) {
    std::fprintf(stderr, "call_timer: the call file needs nargout, and CALLS must be at least 1\n");
    return 1;
  }
  std::vector<const mxArray*> inputs;
  for (const auto& a : arrays) inputs.push_back(a.second.get());
  std::vector<embedded::Array> kept;
  for (int k = 0; k < calls; ++k) {
    kept.clear();
    const auto start = std::chrono::steady_clock::now();
    embedded::CallResult r = embedded::call(argv[1], nargout, inputs, false);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.failed || !r.faults.empty()) {
      std::fprintf(stderr, "call_timer: the call failed: %s\n", r.message.c_str());
      return 4;
    }
    kept = std::move(r.outputs);
    std::printf("call %.9f\n", s);
  }
  return 0;
}
