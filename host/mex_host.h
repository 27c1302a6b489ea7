// The one header a module includes: our declarations of the MEX API subset locmex uses,
// mapped to the names of the host interface level the module is built for, plus the
// small checks every gateway shares.
//
// Build setting (exactly one):
//   LOCMEX_API_730     64-bit dimensions, the _730 names (current MATLAB interface)
//   LOCMEX_API_700     32-bit dimensions, the _700 names (older interface)
//   LOCMEX_HOST_OCTAVE plain names, signed 64-bit dimensions
#ifndef LOCMEX_MEX_HOST_H
#define LOCMEX_MEX_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "locmex_numeric.h"
#include "mex_types.h"

#if defined(LOCMEX_HOST_OCTAVE)
typedef int64_t mwSize;
#define LOCMEX_MEX_NAME(name) name
#elif defined(LOCMEX_API_730)
typedef size_t mwSize;
#define LOCMEX_MEX_NAME(name) name##_730
#elif defined(LOCMEX_API_700)
typedef int mwSize;
#define LOCMEX_MEX_NAME(name) name##_700
#else
#error "Build with one of LOCMEX_API_730, LOCMEX_API_700 or LOCMEX_HOST_OCTAVE"
#endif

#define mxGetDimensions LOCMEX_MEX_NAME(mxGetDimensions)
#define mxGetNumberOfDimensions LOCMEX_MEX_NAME(mxGetNumberOfDimensions)
#define mxCreateNumericArray LOCMEX_MEX_NAME(mxCreateNumericArray)
#define mxCreateNumericMatrix LOCMEX_MEX_NAME(mxCreateNumericMatrix)

#if defined(_WIN32)
// The build names a DLL's exports (a module definition file here, MATLAB's own mex in a
// user's build), so that the i386 build can export its gateway as _mexFunction alone.
#define LOCMEX_EXPORT
#else
#define LOCMEX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// locmex-api-begin: the macOS build writes its libmx and libmex stubs from here to the end marker.
LOCMEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
LOCMEX_EXPORT void mexfilerequiredapiversion(unsigned int* release, unsigned int* api);

mxClassID mxGetClassID(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsComplex(const mxArray* a);
void* mxGetData(const mxArray* a);
double* mxGetPr(const mxArray* a);
double mxGetScalar(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
const mwSize* mxGetDimensions(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls, mxComplexity flag);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity flag);
void mxDestroyArray(mxArray* a);
void* mxCalloc(size_t n, size_t size);
void mxFree(void* p);

// The host unwinds or jumps out of these; they never return.
[[noreturn]] void mexErrMsgTxt(const char* text);
[[noreturn]] void mexErrMsgIdAndTxt(const char* id, const char* text, ...);
// locmex-api-end

}  // extern "C"

namespace locmex {

// Raises a MATLAB error; a null id, or a build with message-only errors
// (LOCMEX_MESSAGE_ONLY_ERRORS), gives a message-only error. Texts are passed with no
// format arguments, so they must hold no '%'.
[[noreturn]] inline void fail(const char* id, const char* text) {
#if !defined(LOCMEX_MESSAGE_ONLY_ERRORS)
  if (id) mexErrMsgIdAndTxt(id, text);
#else
  (void)id;
#endif
  mexErrMsgTxt(text);
}

// The checks every gateway shares. Each raises the module's own error (id null:
// message-only) with a text naming the input; a module that must differ says so at the
// call.

// Largest count a module indexes with 32-bit signed integers: rows, cells, elements.
constexpr uint64_t kMaxCount32 = 2147483647u;

inline void require_dense(const mxArray* a, const char* id, const char* text) {
  if (mxIsSparse(a)) fail(id, text);
}
inline void require_real(const mxArray* a, const char* id, const char* text) {
  if (mxIsComplex(a)) fail(id, text);
}
// The module reads the first count values of a's data.
inline void require_values(const mxArray* a, uint64_t count, const char* id, const char* text) {
  if (static_cast<uint64_t>(mxGetNumberOfElements(a)) < count) fail(id, text);
}
inline void require_count32(uint64_t count, const char* id, const char* text) {
  if (count > kMaxCount32) fail(id, text);
}

// A scalar parameter must be a dense numeric or logical array with at least one element:
// hosts disagree on what their scalar read makes of anything else (an error in one, 0 in
// another, the first stored value of a sparse array in a third), so the module answers
// for itself. Text is refused on its own, naming the parameter: read as its character
// code it would pass for a number. The text's ending follows the module's scalar text.
inline void require_scalar(const mxArray* a, const char* name, const char* id, const char* text) {
  const mxClassID c = mxGetClassID(a);
  const bool numeric = c == mxLOGICAL_CLASS || c == mxCHAR_CLASS || (c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS);
  if (!numeric || mxGetNumberOfElements(a) == 0 || mxIsSparse(a)) fail(id, text);
  if (c == mxCHAR_CLASS) {
    const size_t end = std::strlen(text);
    char not_text[96];  // names are short identifiers: no '%' reaches the host
    std::snprintf(not_text, sizeof not_text, "%s must be a number, not text.%s", name,
                  end && text[end - 1] == '\n' ? "\n" : "");
    fail(id, not_text);
  }
}

// Scalar parameters: the host's double value truncated toward zero (integer parameters)
// or rounded to single (real parameters), after require_scalar. name is the parameter's
// name in the module's texts.
inline int32_t read_int32(const mxArray* a, const char* name, const char* id, const char* text) {
  require_scalar(a, name, id, text);
  return trunc_to_int32(mxGetScalar(a));
}
// As MATLAB's int32() after truncation: out-of-range values and infinities saturate, NaN
// gives 0.
inline int32_t read_int32_saturated(const mxArray* a, const char* name, const char* id, const char* text) {
  require_scalar(a, name, id, text);
  return saturate_to_int32(mxGetScalar(a));
}
inline float read_single(const mxArray* a, const char* name, const char* id, const char* text) {
  require_scalar(a, name, id, text);
  return round_to_single(mxGetScalar(a));
}

// Zero-filled host scratch of count elements of T, released with mxFree.
template <class T>
T* host_scratch(size_t count) {
  return static_cast<T*>(mxCalloc(count, sizeof(T)));
}

// Row count of an array as the host's first dimension entry (its M).
inline size_t rows_of(const mxArray* a) { return static_cast<size_t>(mxGetDimensions(a)[0]); }

}  // namespace locmex

#endif
