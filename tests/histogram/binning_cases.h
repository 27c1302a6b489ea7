// The per-axis binning rule, shared by the tests of every module that bins (pix_bin,
// voxbin, stamp_map): its cases, each row one coordinate, a bin count and its bin, and a
// reference that takes the rule's steps one by one.
#ifndef LOCMEX_TEST_BINNING_CASES_H
#define LOCMEX_TEST_BINNING_CASES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "locmex_numeric.h"

namespace locmex_test {

struct BinCase {
  float v;
  int32_t n;
  int32_t bin;
};

// Floor in single precision, conversion to int32 (NaN, infinities and out of range give
// INT32_MIN), then the upper clamp to n - 1 before the lower clamp to 0.
inline int32_t bin_reference(float v, int32_t n) {
  const int32_t k = locmex::trunc_to_int32(std::floor(v));
  return std::max(std::min(k, n - 1), 0);
}

inline std::vector<BinCase> binning_cases() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {
      {0.0f, 5, 0},
      {-0.0f, 5, 0},
      {0.999f, 5, 0},
      {1.0f, 5, 1},
      {2.5f, 5, 2},
      {-0.5f, 5, 0},
      {-1.0f, 5, 0},
      {-1e-30f, 5, 0},  // floor is -1
      {4.0f, 5, 4},     // n - 1
      {4.99f, 5, 4},
      {5.0f, 5, 4},
      {10.0f, 5, 4},  // n + 5 -> n - 1
      {1.0f, 1, 0},   // a single bin takes everything
      {nan, 5, 0},
      {-nan, 5, 0},
      {inf, 5, 0},  // converts to INT32_MIN, not to the top bin
      {-inf, 5, 0},
      {3.0e9f, 5, 0},
      {-3.0e9f, 5, 0},
      {2147483520.0f, 5, 4},   // largest float below 2^31: still the top bin
      {2147483648.0f, 5, 0},   // 2^31 does not fit int32
      {-2147483648.0f, 5, 0},  // -2^31 fits, and clamps to 0
      {2147483520.0f, 2147483647, 2147483520},
      {16777215.0f, 2147483647, 16777215},
      {1e-45f, 5, 0},  // smallest denormal
      {std::nextafter(1.0f, 0.0f), 5, 0},
  };
}

}  // namespace locmex_test

#endif
