#include "channel_split.h"

namespace locmex {

namespace {

// The limits are found block by block: a block of finite values needs only its minimum
// and maximum, which lanes find in any order; a block holding NaN or an infinity is
// walked element by element, passing those over.
constexpr int32_t kLimitBlock = 2048;
constexpr int kLanes = 16;

// Neither NaN nor an infinity: x - x is 0 exactly for every finite x.
inline bool finite(float x) { return x - x == 0.0f; }

// Last element of v[begin, end) equal to zero: the running rule lets a later equal value
// replace an earlier one, which shows only in the sign of a zero limit.
float last_zero(const float* v, int32_t begin, int32_t end) {
  for (int32_t i = end - 1; i > begin; --i)
    if (v[i] == 0.0f) return v[i];
  return v[begin];
}

// Lane j gets the minimum and maximum of the elements begin + j + k * kLanes of
// v[begin, end) (end - begin >= kLanes) and whether one of them is NaN or infinite, which
// leaves the lane's limits unreliable. Out-of-line pointers let the compiler keep the
// lanes in vector registers.
void block_lanes(const float* __restrict v, int32_t begin, int32_t end, float* __restrict lo, float* __restrict hi,
                 int32_t* __restrict odd) {
  for (int j = 0; j < kLanes; ++j) {
    lo[j] = hi[j] = v[begin + j];
    odd[j] = !finite(v[begin + j]);
  }
  int32_t i = begin + kLanes;
  for (; i + kLanes <= end; i += kLanes)
    for (int j = 0; j < kLanes; ++j) {
      const float x = v[i + j];
      lo[j] = x < lo[j] ? x : lo[j];
      hi[j] = x > hi[j] ? x : hi[j];
      odd[j] |= !finite(x);
    }
  for (; i < end; ++i) {
    const float x = v[i];
    lo[0] = x < lo[0] ? x : lo[0];
    hi[0] = x > hi[0] ? x : hi[0];
    odd[0] |= !finite(x);
  }
}

// The running rule over the elements that are not NaN, for an image without a finite
// element: the infinities it holds, or NaN.
template <bool kMin, bool kMax>
void nonfinite_limits(const float* v, int32_t numel, float* min, float* max) {
  float m = v[0], M = v[0];
  for (int32_t i = 1; i < numel; ++i) {
    const float x = v[i];
    if (kMin) m = m < x || x != x ? m : x;
    if (kMax) M = M > x || x != x ? M : x;
  }
  if (kMin) *min = m;
  if (kMax) *max = M;
}

template <bool kMin, bool kMax>
void limits(const float* v, int32_t numel, float* min, float* max) {
  int32_t first = 0;
  while (first < numel && !finite(v[first])) ++first;
  if (first == numel) return nonfinite_limits<kMin, kMax>(v, numel, min, max);
  float m = v[first], M = v[first];
  for (int32_t begin = first + 1; begin < numel;) {
    const int32_t end = numel - begin < kLimitBlock ? numel : begin + kLimitBlock;
    bool has_odd = true;
    float lo_block = 0.0f, hi_block = 0.0f;
    if (end - begin >= kLanes) {
      float lo[kLanes], hi[kLanes];
      int32_t odd[kLanes];
      block_lanes(v, begin, end, lo, hi, odd);
      int32_t any = 0;
      lo_block = lo[0];
      hi_block = hi[0];
      for (int j = 0; j < kLanes; ++j) {
        any |= odd[j];
        lo_block = lo[j] < lo_block ? lo[j] : lo_block;
        hi_block = hi[j] > hi_block ? hi[j] : hi_block;
      }
      has_odd = any != 0;
    }
    if (has_odd) {
      for (int32_t i = begin; i < end; ++i) {
        const float x = v[i];
        if (!finite(x)) continue;
        if (kMin) m = m < x ? m : x;
        if (kMax) M = M > x ? M : x;
      }
    } else {
      // A finite block leaves m alone when m is below all of it, and otherwise hands over
      // its minimum as the last element holding it.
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

// The three bytes of colormap row k, red in the lowest.
uint32_t packed_row(const double* colormap, int32_t N, int32_t k) {
  return uint32_t(colour_byte(colormap[k])) | uint32_t(colour_byte(colormap[k + N])) << 8 |
         uint32_t(colour_byte(colormap[k + 2 * int64_t(N)])) << 16;
}

// Channel c of packed[0 .. n): a loop of narrowing shifts the compiler vectorises.
void unpack(const uint32_t* __restrict packed, int32_t n, int shift, uint8_t* __restrict channel) {
  for (int32_t i = 0; i < n; ++i) channel[i] = static_cast<uint8_t>(packed[i] >> shift);
}

// Stores the bytes of table row position * top into the wanted channels at base; top is
// N - 1 held exactly, so the product is the row.
void store_bytes(const float* __restrict position, int32_t n, const uint32_t* __restrict table, float top,
                 uint8_t* const out[3], int32_t base) {
  if (out[0] && out[1] && out[2]) {
    uint8_t* __restrict r = out[0] + base;
    uint8_t* __restrict g = out[1] + base;
    uint8_t* __restrict b = out[2] + base;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t w = table[static_cast<int32_t>(position[i] * top)];
      r[i] = static_cast<uint8_t>(w);
      g[i] = static_cast<uint8_t>(w >> 8);
      b[i] = static_cast<uint8_t>(w >> 16);
    }
    return;
  }
  for (int c = 0; c < 3; ++c) {
    if (!out[c]) continue;
    uint8_t* __restrict o = out[c] + base;
    for (int32_t i = 0; i < n; ++i)
      o[i] = static_cast<uint8_t>(table[static_cast<int32_t>(position[i] * top)] >> (8 * c));
  }
}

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
  // The bytes depend on the row alone: for the usual colormap sizes look them up. Up to
  // 4096 rows N - 1 is exact in single precision, so t * (N - 1) never passes the last row.
  uint32_t table[kTableRows];
  const bool tabled = N <= kTableRows;
  if (tabled)
    for (int32_t k = 0; k < N; ++k) table[k] = packed_row(colormap, N, k);
  const float top = static_cast<float>(N - 1);
  uint8_t* const out[3] = {red, green, blue};
  float position[kChunk];
  uint32_t packed[kChunk];
  for (int32_t base = 0; base < numel; base += kChunk) {
    const int32_t n = numel - base < kChunk ? numel - base : kChunk;
    // Short loops, one per step, so that the compiler vectorises them.
    for (int32_t i = 0; i < n; ++i) position[i] = unit_position(image[base + i], min, s);
    if (tabled) {
      store_bytes(position, n, table, top, out, base);
    } else {
      for (int32_t i = 0; i < n; ++i) packed[i] = packed_row(colormap, N, colormap_row(position[i], N));
      for (int c = 0; c < 3; ++c)
        if (out[c]) unpack(packed, n, 8 * c, out[c] + base);
    }
  }
}

void rgb_split_channels(const float* image, int32_t numel, const double* colormap, int32_t N, const float* minvalue,
                        const float* maxvalue, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (numel == 0) return;
  float min = minvalue ? *minvalue : 0.0f, max = maxvalue ? *maxvalue : 0.0f;
  running_limits(image, numel, minvalue ? nullptr : &min, maxvalue ? nullptr : &max);
  split_channels(image, numel, colormap, N, min, max, red, green, blue);
}

}  // namespace locmex
