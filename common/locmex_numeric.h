// Numeric conversions shared by every module. A bare float-to-integer cast is undefined
// behaviour out of range, so every such conversion in locmex goes through these.
#ifndef LOCMEX_NUMERIC_H
#define LOCMEX_NUMERIC_H

#include <cfloat>
#include <cstdint>
#include <limits>

namespace locmex {

// Truncates toward zero. NaN, infinities and values outside [-2^31, 2^31) give
// -2147483648, the value x86 conversion instructions produce for them.
inline int32_t trunc_to_int32(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  return INT32_MIN;
}

// Truncates toward zero, then saturates as MATLAB's int32() does: values beyond the
// range and infinities give the nearer limit, NaN gives 0.
inline int32_t saturate_to_int32(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Truncates toward zero to 64 bits; NaN, infinities and out-of-range give INT64_MIN.
inline int64_t trunc_to_int64(double v) {
  if (v >= -9223372036854775808.0 && v < 9223372036854775808.0) return static_cast<int64_t>(v);
  return INT64_MIN;
}

// Rounds a double to single precision as IEEE round-to-nearest-even does, including
// the overflow to infinity (a plain cast of a too-large finite value is undefined).
inline float round_to_single(double v) {
  if (!(v > static_cast<double>(FLT_MAX) || v < -static_cast<double>(FLT_MAX)))
    return static_cast<float>(v);  // in range, infinite or NaN
  // Past FLT_MAX: below the halfway point to 2^128 rounds back to FLT_MAX; the
  // halfway point itself ties to the even neighbour, which is infinity.
  const double halfway = static_cast<double>(FLT_MAX) + 0x1p103;
  const double a = v < 0 ? -v : v;
  const float mag = a >= halfway ? std::numeric_limits<float>::infinity() : FLT_MAX;
  return v < 0 ? -mag : mag;
}

}  // namespace locmex

#endif
