// libmx of the embedded host: arrays as plain zero-filled blocks, host scratch memory,
// and the per-call context that records both so that a call can be checked afterwards.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "class_bytes.h"
#include "embedded_host.h"

// Elements times element size of the largest block the host hands out.
constexpr size_t kLargestBlock = static_cast<size_t>(std::min<uint64_t>(uint64_t(1) << 40, SIZE_MAX));

struct mxArray_tag {
  mxClassID cls = mxUNKNOWN_CLASS;
  std::vector<size_t> dims;
  std::vector<int> dims32;  // the same dimensions for the 32-bit interface
  size_t numel = 0;
  bool sparse = false;
  bool complex = false;
  void* real = nullptr;
  void* imag = nullptr;
  size_t stored = 0;                 // elements held in real/imag (numel, or nnz for sparse)
  std::vector<size_t> rows, starts;  // sparse: the row of each stored value, column starts
};

namespace embedded {
namespace {

struct Context {
  std::set<void*> scratch;
  std::set<mxArray*> created;
  std::set<const mxArray*> inputs;
  std::vector<std::string> faults;
  size_t allocations = 0;
};

Context* current = nullptr;  // the call in progress, if any
size_t live = 0;

[[noreturn]] void raise(const char* id, const char* text) { throw HostError(id, text); }

void note_fault(const std::string& what) {
  if (current) current->faults.push_back(what);
}

// Trailing singleton dimensions beyond the second are dropped, and fewer than two are
// padded, as MATLAB does.
std::vector<size_t> normalise(std::vector<size_t> dims) {
  while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
  while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
  return dims;
}

// class_only: a cell or struct array, whose elements are not held.
mxArray* new_array(mxClassID cls, std::vector<size_t> dims, bool complex, bool sparse, size_t stored_count,
                   bool class_only = false) {
  const size_t esize = element_size(cls);
  if (class_only ? cls != mxCELL_CLASS && cls != mxSTRUCT_CLASS : esize == 0)
    raise("embedded:badClass", "Unsupported class for a numeric array.");
  dims = normalise(std::move(dims));
  size_t numel = 1;
  for (size_t d : dims) {
    if (d != 0 && numel > kLargestBlock / d)
      raise("MATLAB:array:SizeLimitExceeded", "Requested array exceeds the maximum possible size.");
    numel *= d;
  }
  const size_t stored = class_only ? 0 : sparse ? stored_count : numel;
  if (esize && stored > kLargestBlock / esize)
    raise("MATLAB:array:SizeLimitExceeded", "Requested array exceeds the maximum possible size.");
  auto* a = new mxArray_tag;
  a->cls = cls;
  a->dims = dims;
  for (size_t d : dims) a->dims32.push_back(d > 2147483647u ? -1 : static_cast<int>(d));
  a->numel = numel;
  a->sparse = sparse;
  a->complex = complex;
  a->stored = stored;
  if (sparse) {
    a->rows.assign(stored, 0);
    a->starts.assign(dims[1] + 1, 0);
  }
  if (stored) {
    a->real = std::calloc(stored, esize);
    if (complex) a->imag = std::calloc(stored, esize);
    if (!a->real || (complex && !a->imag)) {
      std::free(a->real);
      std::free(a->imag);
      delete a;
      raise("MATLAB:nomem", "Out of memory.");
    }
  }
  ++live;
  if (current) {
    current->created.insert(a);
    ++current->allocations;
  }
  return a;
}

void delete_array(mxArray* a) {
  std::free(a->real);
  std::free(a->imag);
  delete a;
  --live;
}

struct Snapshot {
  mxClassID cls;
  std::vector<size_t> dims;
  std::vector<unsigned char> real, imag;
  std::vector<size_t> rows, starts;
};

Snapshot take(const mxArray* a) {
  Snapshot s{a->cls, a->dims, {}, {}, a->rows, a->starts};
  const size_t bytes = a->stored * element_size(a->cls);
  if (a->real) s.real.assign(static_cast<unsigned char*>(a->real), static_cast<unsigned char*>(a->real) + bytes);
  if (a->imag) s.imag.assign(static_cast<unsigned char*>(a->imag), static_cast<unsigned char*>(a->imag) + bytes);
  return s;
}

bool same(const Snapshot& s, const mxArray* a) {
  const Snapshot now = take(a);
  return s.cls == now.cls && s.dims == now.dims && s.real == now.real && s.imag == now.imag && s.rows == now.rows &&
         s.starts == now.starts;
}

mxArray guard_array;  // marks the slots past the ones given to the module
constexpr int kGuardSlots = 8;

}  // namespace

HostError::~HostError() = default;

void ArrayDeleter::operator()(mxArray* a) const {
  if (a) delete_array(a);
}

size_t element_size(mxClassID cls) { return locmex_host::class_bytes(cls); }

Array make_numeric(mxClassID cls, std::vector<size_t> dims, bool complex) {
  return Array(new_array(cls, std::move(dims), complex, false, 0));
}

Array make_sparse(mxClassID cls, size_t m, size_t n, size_t nnz, bool complex) {
  return Array(new_array(cls, {m, n}, complex, true, nnz));
}

Array make_class_only(mxClassID cls, std::vector<size_t> dims) {
  return Array(new_array(cls, std::move(dims), false, false, 0, true));
}

Array make_char(const std::string& text) {
  Array a(new_array(mxCHAR_CLASS, {1, text.size()}, false, false, 0));
  auto* chars = static_cast<uint16_t*>(a->real);
  for (size_t i = 0; i < text.size(); ++i) chars[i] = static_cast<unsigned char>(text[i]);
  return a;
}

mxClassID class_of(const mxArray* a) { return a->cls; }
std::vector<size_t> dims_of(const mxArray* a) { return a->dims; }
size_t numel_of(const mxArray* a) { return a->numel; }
void* data_of(const mxArray* a) { return a->real; }
void* imag_of(const mxArray* a) { return a->imag; }
bool is_complex(const mxArray* a) { return a->complex; }
bool is_sparse(const mxArray* a) { return a->sparse; }
size_t stored_of(const mxArray* a) { return a->stored; }
size_t* sparse_rows(const mxArray* a) { return const_cast<size_t*>(a->rows.data()); }
size_t* sparse_starts(const mxArray* a) { return const_cast<size_t*>(a->starts.data()); }
size_t live_arrays() { return live; }

CallResult call(const ModuleEntries& module, int nlhs, const std::vector<const mxArray*>& inputs, bool verify_inputs) {
  if (!module.gateway) throw std::invalid_argument("embedded::call: no mexFunction to call");
  if (current) throw std::logic_error("embedded::call: calls do not nest");

  CallResult result;
  if (module.api) {
    result.has_api_version = true;
    module.api(&result.release, &result.api);
  }

  std::vector<Snapshot> before;
  if (verify_inputs)
    for (const mxArray* in : inputs) before.push_back(take(in));

  Context ctx;
  ctx.inputs.insert(inputs.begin(), inputs.end());
  const int slots_given = std::max(nlhs, 1);
  std::vector<mxArray*> slots(slots_given + kGuardSlots, &guard_array);
  std::fill(slots.begin(), slots.begin() + slots_given, nullptr);
  std::vector<const mxArray*> prhs(inputs);

  current = &ctx;
  try {
    module.gateway(nlhs, slots.data(), static_cast<int>(prhs.size()), prhs.data());
  } catch (const HostError& e) {
    result.failed = true;
    result.identifier = e.identifier;
    result.message = e.message;
  } catch (const std::exception& e) {
    ctx.faults.push_back(std::string("a C++ exception escaped mexFunction: ") + e.what());
  } catch (...) {
    ctx.faults.push_back("an unknown exception escaped mexFunction");
  }
  current = nullptr;

  for (int s = slots_given; s < slots_given + kGuardSlots; ++s)
    if (slots[s] != &guard_array)
      ctx.faults.push_back("wrote output slot " + std::to_string(s + 1) + " beyond the " + std::to_string(slots_given) +
                           " given");

  result.outputs.resize(slots_given);
  if (!result.failed) {
    for (int s = 0; s < slots_given; ++s) {
      mxArray* a = slots[s];
      if (!a) {
        if (s < nlhs) ctx.faults.push_back("requested output " + std::to_string(s + 1) + " was not set");
        continue;
      }
      if (!ctx.created.count(a)) {
        ctx.faults.push_back("output " + std::to_string(s + 1) + " is not an array created in this call");
        continue;
      }
      ctx.created.erase(a);
      result.outputs[s].reset(a);
    }
  }
  if (!ctx.created.empty()) {
    ctx.faults.push_back(std::to_string(ctx.created.size()) + " array(s) created and not returned" +
                         (result.failed ? " before the error" : ""));
    for (mxArray* a : ctx.created) delete_array(a);
  }
  if (!ctx.scratch.empty()) {
    ctx.faults.push_back(std::to_string(ctx.scratch.size()) + " mxCalloc block(s) not freed" +
                         (result.failed ? " before the error" : ""));
    for (void* p : ctx.scratch) std::free(p);
  }
  for (size_t k = 0; k < before.size(); ++k)
    if (!same(before[k], inputs[k])) ctx.faults.push_back("input " + std::to_string(k + 1) + " was changed");

  result.faults = std::move(ctx.faults);
  result.allocations = ctx.allocations;
  return result;
}

}  // namespace embedded

using embedded::current;
using embedded::HostError;

extern "C" {

EMBEDDED_API mxClassID mxGetClassID(const mxArray* a) { return a->cls; }
EMBEDDED_API bool mxIsSparse(const mxArray* a) { return a->sparse; }
EMBEDDED_API bool mxIsComplex(const mxArray* a) { return a->complex; }

// Empty arrays have no data block: a module that reads one crashes here, not later.
EMBEDDED_API void* mxGetData(const mxArray* a) { return a->real; }
EMBEDDED_API double* mxGetPr(const mxArray* a) { return static_cast<double*>(a->real); }

EMBEDDED_API double mxGetScalar(const mxArray* a) {
  if (embedded::element_size(a->cls) == 0) throw HostError("embedded:mxGetScalar", "mxGetScalar: not a numeric array.");
  if (a->stored == 0) throw HostError("embedded:mxGetScalar", "mxGetScalar: the array is empty.");
  switch (a->cls) {
    case mxDOUBLE_CLASS: return *static_cast<double*>(a->real);
    case mxSINGLE_CLASS: return *static_cast<float*>(a->real);
    case mxINT8_CLASS: return *static_cast<int8_t*>(a->real);
    case mxUINT8_CLASS: return *static_cast<uint8_t*>(a->real);
    case mxLOGICAL_CLASS: return *static_cast<uint8_t*>(a->real);
    case mxINT16_CLASS: return *static_cast<int16_t*>(a->real);
    case mxUINT16_CLASS: return *static_cast<uint16_t*>(a->real);
    case mxCHAR_CLASS: return *static_cast<uint16_t*>(a->real);
    case mxINT32_CLASS: return *static_cast<int32_t*>(a->real);
    case mxUINT32_CLASS: return *static_cast<uint32_t*>(a->real);
    case mxINT64_CLASS: return static_cast<double>(*static_cast<int64_t*>(a->real));
    case mxUINT64_CLASS: return static_cast<double>(*static_cast<uint64_t*>(a->real));
    default: throw HostError("embedded:mxGetScalar", "mxGetScalar: not a numeric array.");
  }
}

EMBEDDED_API size_t mxGetM(const mxArray* a) { return a->dims[0]; }
EMBEDDED_API size_t mxGetN(const mxArray* a) {
  size_t n = 1;
  for (size_t k = 1; k < a->dims.size(); ++k) n *= a->dims[k];
  return n;
}
EMBEDDED_API size_t mxGetNumberOfElements(const mxArray* a) { return a->numel; }

EMBEDDED_API const size_t* mxGetDimensions_730(const mxArray* a) { return a->dims.data(); }
EMBEDDED_API size_t mxGetNumberOfDimensions_730(const mxArray* a) { return a->dims.size(); }
EMBEDDED_API const int* mxGetDimensions_700(const mxArray* a) { return a->dims32.data(); }
EMBEDDED_API int mxGetNumberOfDimensions_700(const mxArray* a) { return static_cast<int>(a->dims.size()); }

EMBEDDED_API mxArray* mxCreateNumericArray_730(size_t ndim, const size_t* dims, mxClassID cls, mxComplexity flag) {
  return embedded::new_array(cls, std::vector<size_t>(dims, dims + ndim), flag == mxCOMPLEX, false, 0);
}

EMBEDDED_API mxArray* mxCreateNumericMatrix_730(size_t m, size_t n, mxClassID cls, mxComplexity flag) {
  return embedded::new_array(cls, {m, n}, flag == mxCOMPLEX, false, 0);
}

EMBEDDED_API mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID cls, mxComplexity flag) {
  std::vector<size_t> d;
  for (int k = 0; k < ndim; ++k) {
    if (dims[k] < 0) throw HostError("MATLAB:array:negativeDimension", "Dimensions must not be negative.");
    d.push_back(static_cast<size_t>(dims[k]));
  }
  return embedded::new_array(cls, d, flag == mxCOMPLEX, false, 0);
}

EMBEDDED_API mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID cls, mxComplexity flag) {
  const int dims[2] = {m, n};
  return mxCreateNumericArray_700(2, dims, cls, flag);
}

// A deep copy, made in the current call like any array the module creates.
EMBEDDED_API mxArray* mxDuplicateArray(const mxArray* a) {
  const bool class_only = a->cls == mxCELL_CLASS || a->cls == mxSTRUCT_CLASS;
  mxArray* copy = embedded::new_array(a->cls, a->dims, a->complex, a->sparse, a->stored, class_only);
  const size_t bytes = a->stored * embedded::element_size(a->cls);
  if (bytes) {
    std::memcpy(copy->real, a->real, bytes);
    if (a->imag) std::memcpy(copy->imag, a->imag, bytes);
  }
  copy->rows = a->rows;
  copy->starts = a->starts;
  return copy;
}

EMBEDDED_API void mxDestroyArray(mxArray* a) {
  if (!a) return;
  if (current) {
    if (current->inputs.count(a)) {
      embedded::note_fault("mxDestroyArray of an input");
      return;
    }
    if (!current->created.erase(a)) {
      embedded::note_fault("mxDestroyArray of an array not created in this call");
      return;
    }
  }
  embedded::delete_array(a);
}

EMBEDDED_API void* mxCalloc(size_t n, size_t size) {
  if (size != 0 && n > kLargestBlock / size) throw HostError("MATLAB:nomem", "Out of memory.");
  void* p = std::calloc(n ? n : 1, size ? size : 1);
  if (!p) throw HostError("MATLAB:nomem", "Out of memory.");
  if (current) {
    current->scratch.insert(p);
    ++current->allocations;
  }
  return p;
}

EMBEDDED_API void mxFree(void* p) {
  if (!p) return;
  if (current && !current->scratch.erase(p)) {
    embedded::note_fault("mxFree of memory the host did not give in this call");
    return;
  }
  std::free(p);
}

}  // extern "C"
