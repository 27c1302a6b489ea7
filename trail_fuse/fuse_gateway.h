// Gateway pieces of trail_fuse beyond its listed checks: what it refuses instead of
// reading what is not there, and its scratch copies.
#ifndef LOCMEX_TRAIL_FUSE_FUSE_GATEWAY_H
#define LOCMEX_TRAIL_FUSE_FUSE_GATEWAY_H

#include <cstdint>
#include <cstring>

#include "mex_host.h"

namespace locmex {

// Rows, columns and element counts of the working arrays all index with int32.
inline bool counts_fit_int32(uint64_t N, uint64_t D, uint64_t A, uint64_t B) {
  const uint64_t top = 2147483647u;
  return N <= top && D <= top && A <= top && B <= top && N * D <= top && N * A <= top && N * B <= top;
}

// An array whose first count values are read as plain dense real data.
inline void check_readable(const mxArray* a, uint64_t count, const char* dense_text, const char* short_text) {
  if (!is_dense_real(a)) fail(nullptr, dense_text);
  if (!holds_at_least(a, static_cast<size_t>(count))) fail(nullptr, short_text);
}

// Scalars are read with mxGetScalar, which some hosts refuse for an empty array.
inline void check_scalar(const mxArray* a, const char* text) {
  const mxClassID c = mxGetClassID(a);
  const bool numeric = c == mxLOGICAL_CLASS || c == mxCHAR_CLASS || (c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS);
  if (!numeric || mxGetNumberOfElements(a) == 0) fail(nullptr, text);
}

// Scratch copy of the first count floats of an input.
inline float* copy_floats(const mxArray* a, int32_t count) {
  auto* p = static_cast<float*>(mxCalloc(static_cast<size_t>(count), 4));
  if (count > 0) std::memcpy(p, mxGetData(a), static_cast<size_t>(count) * 4);
  return p;
}

}  // namespace locmex

#endif
