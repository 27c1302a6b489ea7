// The host's side of the MEX API for the Python binding: arrays over the caller's data,
// host scratch memory, and a per-call context that records every block and array the
// module takes, so that whatever it does not hand back is freed, after an error too.
// Built with the declarations the modules see (host/mex_host.h, 64-bit dimensions), so
// that the compiler holds these definitions to them; the 32-bit forms are declared in
// api_700.h, which api_700_check.cpp holds to mex_host.h in the same way.
#if !defined(LOCMEX_API_730)
#define LOCMEX_API_730
#endif
#include "mex_host.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>

#include "api_700.h"
#include "class_bytes.h"
#include "py_host.h"

struct mxArray_tag {
  mxClassID cls = mxUNKNOWN_CLASS;
  std::vector<size_t> dims;
  std::vector<int> dims32;  // the same dimensions for the 32-bit interface
  size_t numel = 0;
  size_t stored = 0;  // elements held in real/imag: numel, or the stored values of a sparse array
  bool sparse = false;
  bool complex = false;
  void* real = nullptr;
  void* imag = nullptr;
};

namespace locmex_py {
namespace {

// What the error calls throw through the module's frames; not a std::exception, so that
// nothing but the call below takes it for one of its own.
struct HostError {
  std::string identifier;
  std::string message;
};

[[noreturn]] void raise(const char* id, const char* text) { throw HostError{id, text}; }
[[noreturn]] void out_of_memory() { raise("MATLAB:nomem", "Out of memory."); }

struct Context {
  std::vector<mxArray*> created;  // arrays the module made and still holds
  std::vector<void*> scratch;     // mxCalloc blocks not yet freed
  const mxArray* inputs = nullptr;
  size_t input_count = 0;
};

// The call in progress on this thread: calls on other threads have their own.
thread_local Context* current = nullptr;
std::atomic<size_t> live{0};

void* new_block(size_t count, size_t size) {
  void* p = std::calloc(count ? count : 1, size ? size : 1);
  if (!p) out_of_memory();
  ++live;
  return p;
}

bool is_input(const mxArray* a) {
  return current && current->input_count && a >= current->inputs && a < current->inputs + current->input_count;
}

// Trailing singleton dimensions beyond the second are dropped, and fewer than two are
// padded, as MATLAB does.
std::vector<size_t> normalised(std::vector<size_t> dims) {
  while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
  while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
  return dims;
}

std::vector<int> dims32_of(const std::vector<size_t>& dims) {
  std::vector<int> d;
  for (size_t v : dims) d.push_back(v > 2147483647u ? -1 : static_cast<int>(v));
  return d;
}

void delete_array(mxArray* a) {
  release_block(a->real);
  release_block(a->imag);
  delete a;
}

// Removes p from v if it is there.
template <class T>
bool take_out(std::vector<T>& v, T p) {
  const auto it = std::find(v.rbegin(), v.rend(), p);
  if (it == v.rend()) return false;
  v.erase(std::next(it).base());
  return true;
}

mxArray* new_array(mxClassID cls, std::vector<size_t> dims, bool complex) {
  const size_t esize = element_size(cls);
  if (esize == 0) raise("locmex:hostClass", "Unsupported class for a numeric array.");
  try {
    dims = normalised(std::move(dims));
    size_t numel = 1;
    for (size_t d : dims) {
      if (d != 0 && numel > static_cast<size_t>(PTRDIFF_MAX) / esize / d)
        raise("MATLAB:array:SizeLimitExceeded", "Requested array exceeds the maximum possible size.");
      numel *= d;
    }
    std::unique_ptr<mxArray, void (*)(mxArray*)> a(new mxArray_tag, delete_array);
    a->cls = cls;
    a->dims32 = dims32_of(dims);
    a->dims = std::move(dims);
    a->numel = a->stored = numel;
    a->complex = complex;
    if (numel) {
      a->real = new_block(numel, esize);
      if (complex) a->imag = new_block(numel, esize);
    }
    if (current) current->created.push_back(a.get());
    return a.release();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

mxArray guard_array;  // marks the slots past the ones given to the module
constexpr int kGuardSlots = 8;

std::string slot_text(int s) { return std::to_string(s + 1); }

}  // namespace

void release_block(void* p) {
  if (!p) return;
  std::free(p);
  --live;
}

size_t live_blocks() { return live; }

size_t element_size(mxClassID cls) { return locmex_host::class_bytes(cls); }

Outcome call(Gateway gateway, const char* function, int nlhs, const std::vector<Input>& inputs) {
  Outcome out;
  std::vector<mxArray_tag> arrays(inputs.size());
  std::vector<const mxArray*> prhs;
  for (size_t k = 0; k < inputs.size(); ++k) {
    const Input& in = inputs[k];
    mxArray_tag& a = arrays[k];
    a.cls = in.cls;
    a.dims = normalised(in.dims);
    a.dims32 = dims32_of(a.dims);
    a.numel = 1;
    for (size_t d : a.dims) a.numel *= d;
    a.sparse = in.sparse;
    a.complex = in.complex;
    a.stored = in.stored;
    // The module reads these and never writes them (the gateways' contract).
    a.real = const_cast<void*>(in.real);
    a.imag = const_cast<void*>(in.imag);
    prhs.push_back(&a);
  }
  const int slots_given = std::max(nlhs, 1);
  std::vector<mxArray*> slots(static_cast<size_t>(slots_given) + kGuardSlots, &guard_array);
  std::fill(slots.begin(), slots.begin() + slots_given, nullptr);

  Context ctx;
  ctx.inputs = arrays.data();
  ctx.input_count = arrays.size();
  ctx.created.reserve(16);
  ctx.scratch.reserve(16);
  current = &ctx;
  try {
    gateway(nlhs, slots.data(), static_cast<int>(prhs.size()), prhs.data());
  } catch (const HostError& e) {
    out.failed = true;
    out.identifier = e.identifier;
    out.message = e.message;
  } catch (const std::exception& e) {
    out.fault = std::string("a C++ exception escaped the module: ") + e.what();
  } catch (...) {
    out.fault = "an unknown exception escaped the module";
  }
  current = nullptr;

  for (int s = slots_given; s < slots_given + kGuardSlots && out.fault.empty(); ++s)
    if (slots[static_cast<size_t>(s)] != &guard_array)
      out.fault =
          "the module wrote output slot " + slot_text(s) + " beyond the " + std::to_string(slots_given) + " given";
  if (!out.failed && out.fault.empty()) {
    for (int s = 0; s < slots_given; ++s) {
      mxArray* a = slots[static_cast<size_t>(s)];
      if (!a) {
        if (s < nlhs) {
          out.failed = true;
          out.identifier = "MATLAB:unassignedOutputs";
          out.message = std::string("One or more output arguments not assigned during call to '") + function + "'.";
        }
        break;
      }
      if (!take_out(ctx.created, a)) {
        out.fault = "output " + slot_text(s) + " is not an array the module created in this call";
        break;
      }
      Output o;
      o.cls = a->cls;
      o.dims = a->dims;
      o.numel = a->numel;
      o.real.reset(a->real);
      o.imag.reset(a->imag);
      a->real = a->imag = nullptr;
      delete a;
      out.outputs.push_back(std::move(o));
    }
  }
  // After an error or a fault nothing is handed back; leftovers are freed in any case.
  if (out.failed || !out.fault.empty()) out.outputs.clear();
  for (mxArray* a : ctx.created) delete_array(a);
  for (void* p : ctx.scratch) release_block(p);
  return out;
}

}  // namespace locmex_py

using locmex_py::current;

extern "C" {

mxClassID mxGetClassID(const mxArray* a) { return a->cls; }
bool mxIsSparse(const mxArray* a) { return a->sparse; }
bool mxIsComplex(const mxArray* a) { return a->complex; }

// Empty arrays have no data block, as in MATLAB.
void* mxGetData(const mxArray* a) { return a->real; }
double* mxGetPr(const mxArray* a) { return static_cast<double*>(a->real); }

double mxGetScalar(const mxArray* a) {
  if (locmex_py::element_size(a->cls) == 0 || a->numel == 0)
    locmex_py::raise("locmex:mxGetScalar", "mxGetScalar: not a non-empty numeric array.");
  if (a->stored == 0) return 0.0;  // a sparse array without stored values
  switch (a->cls) {
    case mxDOUBLE_CLASS: return *static_cast<double*>(a->real);
    case mxSINGLE_CLASS: return *static_cast<float*>(a->real);
    case mxINT8_CLASS: return *static_cast<int8_t*>(a->real);
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return *static_cast<uint8_t*>(a->real);
    case mxINT16_CLASS: return *static_cast<int16_t*>(a->real);
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return *static_cast<uint16_t*>(a->real);
    case mxINT32_CLASS: return *static_cast<int32_t*>(a->real);
    case mxUINT32_CLASS: return *static_cast<uint32_t*>(a->real);
    case mxINT64_CLASS: return static_cast<double>(*static_cast<int64_t*>(a->real));
    case mxUINT64_CLASS: return static_cast<double>(*static_cast<uint64_t*>(a->real));
    default: locmex_py::raise("locmex:mxGetScalar", "mxGetScalar: not a non-empty numeric array.");
  }
}

size_t mxGetM(const mxArray* a) { return a->dims[0]; }
size_t mxGetN(const mxArray* a) {
  size_t n = 1;
  for (size_t k = 1; k < a->dims.size(); ++k) n *= a->dims[k];
  return n;
}
size_t mxGetNumberOfElements(const mxArray* a) { return a->numel; }

const size_t* mxGetDimensions_730(const mxArray* a) { return a->dims.data(); }
size_t mxGetNumberOfDimensions_730(const mxArray* a) { return a->dims.size(); }
const int* mxGetDimensions_700(const mxArray* a) { return a->dims32.data(); }
int mxGetNumberOfDimensions_700(const mxArray* a) { return static_cast<int>(a->dims.size()); }

mxArray* mxCreateNumericArray_730(size_t ndim, const size_t* dims, mxClassID cls, mxComplexity flag) {
  return locmex_py::new_array(cls, std::vector<size_t>(dims, dims + ndim), flag == mxCOMPLEX);
}

mxArray* mxCreateNumericMatrix_730(size_t m, size_t n, mxClassID cls, mxComplexity flag) {
  return locmex_py::new_array(cls, {m, n}, flag == mxCOMPLEX);
}

mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID cls, mxComplexity flag) {
  std::vector<size_t> d;
  for (int k = 0; k < ndim; ++k) {
    if (dims[k] < 0) locmex_py::raise("MATLAB:array:negativeDimension", "Dimensions must not be negative.");
    d.push_back(static_cast<size_t>(dims[k]));
  }
  return locmex_py::new_array(cls, d, flag == mxCOMPLEX);
}

mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID cls, mxComplexity flag) {
  const int dims[2] = {m, n};
  return mxCreateNumericArray_700(2, dims, cls, flag);
}

// Inputs, and arrays this call did not create, are left alone.
void mxDestroyArray(mxArray* a) {
  if (!a || locmex_py::is_input(a) || !current || !locmex_py::take_out(current->created, a)) return;
  locmex_py::delete_array(a);
}

void* mxCalloc(size_t n, size_t size) {
  if (size != 0 && n > static_cast<size_t>(PTRDIFF_MAX) / size) locmex_py::out_of_memory();
  void* p = locmex_py::new_block(n, size);
  if (current) {
    try {
      current->scratch.push_back(p);
    } catch (const std::bad_alloc&) {
      locmex_py::release_block(p);
      locmex_py::out_of_memory();
    }
  }
  return p;
}

// Memory the host did not give in this call is left alone.
void mxFree(void* p) {
  if (!p || !current || !locmex_py::take_out(current->scratch, p)) return;
  locmex_py::release_block(p);
}

// Texts are taken literally: locmex passes no format arguments.
void mexErrMsgTxt(const char* text) { locmex_py::raise("", text ? text : ""); }
void mexErrMsgIdAndTxt(const char* id, const char* text, ...) { locmex_py::raise(id ? id : "", text ? text : ""); }

}  // extern "C"
