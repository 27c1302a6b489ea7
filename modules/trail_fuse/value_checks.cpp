#include "value_checks.h"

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

constexpr uint32_t kInfinityBits = 0x7F800000u;

}  // namespace

// 5.421011e-20: below it a square is too small for its reciprocal to stay finite. The
// core test finds it by bisection.
const uint32_t kLeastUsableAveErrorBits = 0x1F800001u;

namespace {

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
    int32_t down = 0;  // not a bool: the compiler vectorises this loop only with an integer
    for (int32_t k = k0; k < end; ++k) down |= static_cast<int32_t>(frame[k]) < static_cast<int32_t>(frame[k - 1]);
    if (!down) continue;
    for (int32_t k = k0; k < end; ++k)
      if (static_cast<int32_t>(frame[k]) < static_cast<int32_t>(frame[k - 1])) return k;
  }
  return -1;
}

namespace {

// Rows [k0, end) of column e looked through one by one: the first fault on a row whose
// coordinates are finite, or -1. Out of line: a scan that calls it keeps a frame record,
// which the unwind information of every platform describes.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
    int32_t first_fault_in(const float* e, const float* x, int32_t N, int32_t D, int32_t k0, int32_t end,
                           AveErrorFault& fault) {
  for (int32_t k = k0; k < end; ++k) {
    fault = fault_of(e[k], kLeastUsableAveErrorBits);
    if (fault != AveErrorFault::none && row_is_finite(x, N, D, k)) return k;
  }
  return -1;
}

}  // namespace

AveErrorFault first_unusable_ave_error(const float* avese, const float* x, int32_t N, int32_t D, int32_t A,
                                       int32_t& row, int32_t& column) {
  const uint32_t least = kLeastUsableAveErrorBits;
  for (int32_t q = 0; q < A; ++q) {
    const float* e = avese + static_cast<size_t>(q) * static_cast<size_t>(N);
    for (int32_t k0 = 0; k0 < N; k0 += kBlock) {
      const int32_t end = N - k0 < kBlock ? N : k0 + kBlock;
      uint32_t any = 0;  // likewise
      // Below least or not finite, in one unsigned comparison.
      for (int32_t k = k0; k < end; ++k) any |= magnitude_bits(e[k]) - least >= kInfinityBits - least;
      if (!any) continue;
      AveErrorFault fault = AveErrorFault::none;
      const int32_t k = first_fault_in(e, x, N, D, k0, end, fault);
      if (k < 0) continue;
      row = k;
      column = q;
      return fault;
    }
  }
  return AveErrorFault::none;
}

}  // namespace locmex
