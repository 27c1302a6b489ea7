#include "value_checks.h"

#include <cfloat>
#include <cstddef>
#include <cstring>

namespace locmex {
namespace {

// Blocks of rows scanned without a branch, so that the scans vectorise; the rare block
// that holds a fault is looked through again row by row.
constexpr int32_t kBlock = 256;

inline uint32_t magnitude_bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b & 0x7FFFFFFFu;
}

inline float from_bits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}

constexpr uint32_t kInfinityBits = 0x7F800000u;

// The smallest magnitude, as a bit pattern, whose 1 / (v * v) is finite in single
// precision. The rounded square and quotient are monotone in |v|, so a bisection over the
// patterns of [0, 1] finds it.
uint32_t least_usable_bits() {
  uint32_t low = 0, high = 0x3F800000u;  // 1 / (low^2) overflows, 1 / (high^2) does not
  while (high - low > 1) {
    const uint32_t mid = low + (high - low) / 2;
    const float v = from_bits(mid);
    if (1.0f / (v * v) <= FLT_MAX)
      high = mid;
    else
      low = mid;
  }
  return high;
}

bool row_is_finite(const float* x, int32_t N, int32_t D, int32_t k) {
  for (int32_t d = 0; d < D; ++d)
    if (magnitude_bits(x[static_cast<size_t>(k) + static_cast<size_t>(d) * static_cast<size_t>(N)]) >= kInfinityBits)
      return false;
  return true;
}

AveErrorFault fault_of(float v, uint32_t least) {
  const uint32_t b = magnitude_bits(v);
  if (b == 0) return AveErrorFault::zero;
  if (b > kInfinityBits) return AveErrorFault::not_a_number;
  if (b == kInfinityBits) return v > 0 ? AveErrorFault::infinite : AveErrorFault::minus_infinite;
  return b < least ? AveErrorFault::too_small : AveErrorFault::none;
}

}  // namespace

int32_t first_frame_out_of_order(const uint32_t* frame, int32_t N) {
  for (int32_t k0 = 1; k0 < N; k0 += kBlock) {
    const int32_t end = N - k0 < kBlock ? N : k0 + kBlock;
    bool down = false;
    for (int32_t k = k0; k < end; ++k) down |= static_cast<int32_t>(frame[k]) < static_cast<int32_t>(frame[k - 1]);
    if (!down) continue;
    for (int32_t k = k0; k < end; ++k)
      if (static_cast<int32_t>(frame[k]) < static_cast<int32_t>(frame[k - 1])) return k;
  }
  return -1;
}

AveErrorFault first_unusable_ave_error(const float* avese, const float* x, int32_t N, int32_t D, int32_t A,
                                       int32_t& row, int32_t& column) {
  const uint32_t least = least_usable_bits();
  for (int32_t q = 0; q < A; ++q) {
    const float* e = avese + static_cast<size_t>(q) * static_cast<size_t>(N);
    for (int32_t k0 = 0; k0 < N; k0 += kBlock) {
      const int32_t end = N - k0 < kBlock ? N : k0 + kBlock;
      bool any = false;
      // Below least or not finite, in one unsigned comparison.
      for (int32_t k = k0; k < end; ++k) any |= magnitude_bits(e[k]) - least >= kInfinityBits - least;
      if (!any) continue;
      for (int32_t k = k0; k < end; ++k) {
        const AveErrorFault f = fault_of(e[k], least);
        if (f != AveErrorFault::none && row_is_finite(x, N, D, k)) {
          row = k;
          column = q;
          return f;
        }
      }
    }
  }
  return AveErrorFault::none;
}

}  // namespace locmex
