// The colour-channel split: range limits taken from an image, and the mapping of image
// values through an N x 3 colormap into three 8-bit channels. Plain functions, no host.
#ifndef LOCMEX_CHANNEL_SPLIT_H
#define LOCMEX_CHANNEL_SPLIT_H

#include <cstdint>

#include "locmex_numeric.h"

namespace locmex {

// Limits over the finite elements of image[0 .. numel), numel >= 1, as automatic colour
// limits take them: NaN and infinities are passed over. In storage order the minimum
// starts at the first finite element and becomes each following finite one, v, unless it
// is already below v (so of equal zeros the last one's sign counts); the maximum likewise
// unless already above v. Without a finite element the same rule runs over the elements
// that are not NaN: the infinities the image holds, or NaN when every element is NaN.
// Either pointer may be null when that limit is not wanted.
void running_limits(const float* image, int32_t numel, float* min, float* max);

// The byte of colour intensity c: the low 8 bits of c * 255.0 (double) truncated toward
// zero. 1.0 gives 255, 0.5 gives 127, 2.0 gives 254, -1.0 gives 1. Products beyond the
// 64-bit range and NaN truncate to INT64_MIN, whose low byte is 0.
inline uint8_t colour_byte(double c) { return static_cast<uint8_t>(trunc_to_int64(c * 255.0)); }

// Colormap row of position t (already clamped to [0, 1]) among N >= 1 rows: floor of
// t * (N - 1) in single precision. N - 1 beyond 2^24 may round up in single precision,
// so the row is also held at N - 1 instead of reading past the colormap.
inline int32_t colormap_row(float t, int32_t N) {
  const float p = t * static_cast<float>(N - 1);
  const bool beyond = !(p < 2147483648.0f);
  const int32_t k = static_cast<int32_t>(beyond ? 0.0f : p);  // 0 <= p < 2^31 here
  return beyond || k > N - 1 ? N - 1 : k;
}

// Position of v between min and max with scale s = 1 / (max - min): (v - min) * s, then
// 1 or more gives 1, 0 or less and NaN give 0.
inline float unit_position(float v, float min, float s) {
  const float t = (v - min) * s;
  const float u = t > 0.0f ? t : 0.0f;  // NaN fails the test
  return u < 1.0f ? u : 1.0f;
}

// Colours image[0 .. numel) through colormap (N >= 1 rows, 3 columns, column-major; only
// its first 3 * N values are read): channel c of element i gets colour_byte of row
// colormap_row(unit_position(image[i], min, 1 / (max - min)), N) of column c. A null
// channel is not written.
void split_channels(const float* image, int32_t numel, const double* colormap, int32_t N, float min, float max,
                    uint8_t* red, uint8_t* green, uint8_t* blue);

// The rgb_split job: split_channels between minvalue and maxvalue, a null limit taken from
// the image by running_limits. An empty image (numel 0) reads nothing.
void rgb_split_channels(const float* image, int32_t numel, const double* colormap, int32_t N, const float* minvalue,
                        const float* maxvalue, uint8_t* red, uint8_t* green, uint8_t* blue);

}  // namespace locmex

#endif
