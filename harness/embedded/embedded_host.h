// The embedded host: our stand-in for the MATLAB MEX libraries (libmx, libmex), used to
// build and test the modules without MATLAB. This header is the test side of it:
// making arrays, reading them back, and calling a module's entry points. Finding those
// in a module file is the loaders' job (harness/loaders/).
#ifndef LOCMEX_EMBEDDED_HOST_H
#define LOCMEX_EMBEDDED_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex_types.h"

#if defined(_WIN32) && defined(EMBEDDED_BUILDING_HOST)
#define EMBEDDED_API __declspec(dllexport)
#elif defined(_WIN32)
#define EMBEDDED_API __declspec(dllimport)
#else
#define EMBEDDED_API __attribute__((visibility("default")))
#endif

namespace embedded {

// What the host's error calls throw: they never return to the module.
class EMBEDDED_API HostError {
 public:
  HostError(std::string identifier, std::string message)
      : identifier(std::move(identifier)), message(std::move(message)) {}
  virtual ~HostError();
  std::string identifier;  // empty for a message-only error
  std::string message;
};

struct EMBEDDED_API ArrayDeleter {
  void operator()(mxArray* a) const;
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A zero-filled dense numeric, logical or char array of any shape; complex arrays get a
// zero imaginary block too.
EMBEDDED_API Array make_numeric(mxClassID cls, std::vector<size_t> dims, bool complex = false);
// A sparse m x n array whose data holds only its nnz stored values (zero here), with
// their row indices (zero) and n + 1 column starts (zero) to fill in.
EMBEDDED_API Array make_sparse(mxClassID cls, size_t m, size_t n, size_t nnz, bool complex = false);
EMBEDDED_API Array make_char(const std::string& text);
// A cell or struct array: its class and dimensions, so a module's class checks see it as
// MATLAB shows it; its elements are not held.
EMBEDDED_API Array make_class_only(mxClassID cls, std::vector<size_t> dims);

EMBEDDED_API mxClassID class_of(const mxArray* a);
EMBEDDED_API std::vector<size_t> dims_of(const mxArray* a);
EMBEDDED_API size_t numel_of(const mxArray* a);
EMBEDDED_API void* data_of(const mxArray* a);
EMBEDDED_API void* imag_of(const mxArray* a);  // null unless complex
EMBEDDED_API bool is_complex(const mxArray* a);
EMBEDDED_API bool is_sparse(const mxArray* a);
// Elements held in data_of (and imag_of): numel, or the stored values of a sparse array.
EMBEDDED_API size_t stored_of(const mxArray* a);
EMBEDDED_API size_t* sparse_rows(const mxArray* a);    // stored_of entries
EMBEDDED_API size_t* sparse_starts(const mxArray* a);  // columns + 1 entries
// Bytes of one element; 0 for classes that hold no values here (cell, struct).
EMBEDDED_API size_t element_size(mxClassID cls);

template <class T>
Array make(mxClassID cls, std::vector<size_t> dims, const std::vector<T>& values) {
  Array a = make_numeric(cls, std::move(dims));
  if (values.size() != numel_of(a.get()) || sizeof(T) != element_size(cls))
    throw std::invalid_argument("embedded::make: values do not fit the array");
  if (!values.empty()) std::memcpy(data_of(a.get()), values.data(), values.size() * sizeof(T));
  return a;
}

// Column vector, N x 1.
template <class T>
Array column(mxClassID cls, const std::vector<T>& values) {
  return make<T>(cls, {values.size(), 1}, values);
}

inline Array scalar(double v) { return make<double>(mxDOUBLE_CLASS, {1, 1}, {v}); }

template <class T>
std::vector<T> values(const mxArray* a) {
  if (sizeof(T) != element_size(class_of(a)))
    throw std::invalid_argument("embedded::values: element type does not match the class");
  std::vector<T> out(numel_of(a));
  if (!out.empty()) std::memcpy(out.data(), data_of(a), out.size() * sizeof(T));
  return out;
}

struct CallResult {
  std::vector<Array> outputs;  // max(nlhs, 1) slots; a slot the module left unset is null
  bool failed = false;         // the module raised an error
  std::string identifier;      // of that error; empty for a message-only error
  std::string message;
  std::vector<std::string> faults;  // breaches of the host contract; empty for a clean call
  size_t allocations = 0;           // arrays created and scratch blocks taken during the call
  bool has_api_version = false;
  unsigned int release = 0, api = 0;  // what mexfilerequiredapiversion stored
};

// A module's entry points, as a loader found them.
using Gateway = void (*)(int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs);
using ApiVersion = void (*)(unsigned int* release, unsigned int* api);
struct ModuleEntries {
  Gateway gateway = nullptr;  // mexFunction, or _mexFunction as i386 builds name it
  ApiVersion api = nullptr;   // mexfilerequiredapiversion; null when not exported
};

// Calls the module's mexFunction with exactly max(nlhs, 1) output slots. The host is
// strict: writing past those slots, leaving a requested one unset, leaking scratch
// memory or arrays (after success or error), freeing what the host did not give, writing
// into an input, or letting a C++ exception escape is reported in faults, which number
// outputs and inputs from 1, as MATLAB does.
// Benchmarks may skip the input snapshot (a copy of every input) with verify_inputs.
EMBEDDED_API CallResult call(const ModuleEntries& module, int nlhs, const std::vector<const mxArray*>& inputs,
                             bool verify_inputs = true);

// Counters of the current process, for tests of the host itself.
EMBEDDED_API size_t live_arrays();

}  // namespace embedded

#endif
