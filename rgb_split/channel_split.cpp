#include "channel_split.h"

namespace locmex {

namespace {

// The limits are found block by block: a block without NaN needs only its minimum and
// maximum, which lanes find in any order; a block with a NaN is walked element by
// element, since there the order decides the result.
constexpr int32_t kLimitBlock = 2048;
constexpr int kLanes = 16;

// Last element of v[begin, end) equal to zero: the running rule lets a later equal value
// replace an earlier one, which shows only in the sign of a zero limit.
float last_zero(const float* v, int32_t begin, int32_t end) {
  for (int32_t i = end - 1; i > begin; --i)
    if (v[i] == 0.0f) return v[i];
  return v[begin];
}

// Lane j gets the minimum and maximum of the elements begin + j + k * kLanes of
// v[begin, end) (end - begin >= kLanes) and whether one of them is NaN; a NaN leaves the
// lane's limits unreliable. Out-of-line pointers let the compiler keep the lanes in
// vector registers.
void block_lanes(const float* __restrict v, int32_t begin, int32_t end, float* __restrict lo,
                 float* __restrict hi, int32_t* __restrict nan) {
  for (int j = 0; j < kLanes; ++j) {
    lo[j] = hi[j] = v[begin + j];
    nan[j] = v[begin + j] != v[begin + j];
  }
  int32_t i = begin + kLanes;
  for (; i + kLanes <= end; i += kLanes)
    for (int j = 0; j < kLanes; ++j) {
      const float x = v[i + j];
      lo[j] = x < lo[j] ? x : lo[j];
      hi[j] = x > hi[j] ? x : hi[j];
      nan[j] |= x != x;
    }
  for (; i < end; ++i) {
    const float x = v[i];
    lo[0] = x < lo[0] ? x : lo[0];
    hi[0] = x > hi[0] ? x : hi[0];
    nan[0] |= x != x;
  }
}

template <bool kMin, bool kMax>
void limits(const float* v, int32_t numel, float* min, float* max) {
  float m = v[0], M = v[0];
  for (int32_t begin = 1; begin < numel;) {
    const int32_t end = numel - begin < kLimitBlock ? numel : begin + kLimitBlock;
    bool has_nan = true;
    float lo_block = 0.0f, hi_block = 0.0f;
    if (end - begin >= kLanes) {
      float lo[kLanes], hi[kLanes];
      int32_t nan[kLanes];
      block_lanes(v, begin, end, lo, hi, nan);
      int32_t any = 0;
      lo_block = lo[0];
      hi_block = hi[0];
      for (int j = 0; j < kLanes; ++j) {
        any |= nan[j];
        lo_block = lo[j] < lo_block ? lo[j] : lo_block;
        hi_block = hi[j] > hi_block ? hi[j] : hi_block;
      }
      has_nan = any != 0;
    }
    if (has_nan) {
      for (int32_t i = begin; i < end; ++i) {
        const float x = v[i];
        if (kMin) m = m < x ? m : x;
        if (kMax) M = M > x ? M : x;
      }
    } else {
      // Without NaN a block leaves m alone when m is below all of it, and otherwise
      // hands over its minimum as the last element holding it (a NaN m is replaced).
      if (kMin && !(m < lo_block)) m = lo_block == 0.0f ? last_zero(v, begin, end) : lo_block;
      if (kMax && !(M > hi_block)) M = hi_block == 0.0f ? last_zero(v, begin, end) : hi_block;
    }
    begin = end;
  }
  if (kMin) *min = m;
  if (kMax) *max = M;
}

constexpr int32_t kTableRows = 4096;
constexpr int32_t kChunk = 256;

}  // namespace

void running_limits(const float* image, int32_t numel, float* min, float* max) {
  if (min && max) {
    limits<true, true>(image, numel, min, max);
  } else if (min) {
    limits<true, false>(image, numel, min, nullptr);
  } else if (max) {
    limits<false, true>(image, numel, nullptr, max);
  }
}

void split_channels(const float* image, int32_t numel, const double* colormap, int32_t N, float min, float max,
                    uint8_t* red, uint8_t* green, uint8_t* blue) {
  const float s = 1.0f / (max - min);
  const double* column[3] = {colormap, colormap + N, colormap + 2 * int64_t(N)};
  // The byte depends on the row alone: for the usual colormap sizes look it up.
  uint8_t table[3][kTableRows];
  const bool tabled = N <= kTableRows;
  if (tabled)
    for (int c = 0; c < 3; ++c)
      for (int32_t k = 0; k < N; ++k) table[c][k] = colour_byte(column[c][k]);
  uint8_t* const out[3] = {red, green, blue};
  int32_t rows[kChunk];
  for (int32_t base = 0; base < numel; base += kChunk) {
    const int32_t n = numel - base < kChunk ? numel - base : kChunk;
    for (int32_t i = 0; i < n; ++i) rows[i] = colormap_row(unit_position(image[base + i], min, s), N);
    for (int c = 0; c < 3; ++c) {
      if (!out[c]) continue;
      uint8_t* channel = out[c] + base;
      if (tabled) {
        for (int32_t i = 0; i < n; ++i) channel[i] = table[c][rows[i]];
      } else {
        for (int32_t i = 0; i < n; ++i) channel[i] = colour_byte(column[c][rows[i]]);
      }
    }
  }
}

}  // namespace locmex
