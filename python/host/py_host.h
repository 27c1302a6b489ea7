// The MEX host of the Python binding: the MEX API the modules call (host/mex_host.h),
// over arrays whose data are numpy's (inputs, read in place) or blocks that numpy takes
// over (outputs). No Python here: a call runs without the interpreter lock.
#ifndef LOCMEX_PY_HOST_H
#define LOCMEX_PY_HOST_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mex_types.h"

extern "C" {
// The gateway of the module this extension holds.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}

namespace locmex_py {

using Gateway = void (*)(int, mxArray**, int, const mxArray**);

// One input as the caller hands it over: the class, MATLAB's dimensions and the data,
// which the call only reads. Cell and struct arrays carry their class and dimensions
// alone (no host call reaches their elements); a sparse array holds its stored values.
struct Input {
  mxClassID cls = mxDOUBLE_CLASS;
  std::vector<size_t> dims;
  bool sparse = false;
  bool complex = false;
  const void* real = nullptr;  // stored elements; null when there are none
  const void* imag = nullptr;  // complex only
  size_t stored = 0;
};

// Frees a data block of the host (counted by live_blocks).
void release_block(void* p);
struct BlockDeleter {
  void operator()(void* p) const { release_block(p); }
};
using Block = std::unique_ptr<void, BlockDeleter>;

// An output the module made: its data blocks, for numpy to take over (released with
// release_block).
struct Output {
  mxClassID cls = mxDOUBLE_CLASS;
  std::vector<size_t> dims;
  size_t numel = 0;
  Block real;  // null when numel is 0
  Block imag;  // complex only
};

struct Outcome {
  std::vector<Output> outputs;  // one per output the module set, in slot order
  bool failed = false;          // the module raised an error (or left a requested output unset)
  std::string identifier;       // empty for a message-only error
  std::string message;
  std::string fault;  // set when the module broke the host's contract (an escaping exception)
};

// Calls the gateway with max(nlhs, 1) output slots. Everything the module allocated and
// did not hand back, and everything after an error, is freed before this returns.
// function names the module in the error for an unset output, as MATLAB does.
Outcome call(Gateway gateway, const char* function, int nlhs, const std::vector<Input>& inputs);

// Bytes of one element of a class; 0 for classes that hold no values here.
size_t element_size(mxClassID cls);

// Data blocks of the host not yet released, in this process: scratch and array data,
// the outputs numpy holds included.
size_t live_blocks();

}  // namespace locmex_py

#endif
