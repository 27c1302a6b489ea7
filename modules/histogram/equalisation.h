// The histogram equalisation of pix_bin and voxbin: counts mapped through the cumulative
// distribution of the nonzero counts onto the levels 0 to 1023. Plain functions over raw
// arrays; no host.
#ifndef LOCMEX_EQUALISATION_H
#define LOCMEX_EQUALISATION_H

#include <cstdint>

namespace locmex {

// Entries of the level histogram: one per possible 16-bit count.
constexpr int32_t kLevelHistogramSize = 65536;

// Words of the occupancy marks that count_levels leaves for equalise_counts: bit g of word
// w stands for the 8 cells from 256 * w + 8 * g; cells past the last whole word have none.
constexpr int32_t kWordCells = 256;
constexpr int32_t kGroupCells = 8;
inline int64_t occupancy_words(int32_t cells) { return cells / kWordCells; }

// First half of the equalisation: fills histogram (kLevelHistogramSize entries, zero on
// entry) with the number of cells holding each nonzero count and marks (occupancy_words
// entries) with the groups of 8 cells that hold one; returns the largest count present, 0
// when every cell is 0.
int32_t count_levels(const uint16_t* counts, int32_t cells, int32_t* histogram, uint32_t* marks);

// The largest count with a nonzero histogram entry; 0 when there is none.
int32_t largest_level(const int32_t* histogram);

// How the level of a count is evaluated. single_precision: e = ((C - 1) * 1023) / d, each
// operation in single precision, the integer by a signed truncation. extended_precision
// (the Windows i386 build of voxbin): e = 1023 * (C - 1) / d in x87 extended precision,
// rounded to single once at the end, the integer through an unsigned conversion of that
// single value, which gives the signed conversion's integer for every e that occurs (0 to
// 1023 and NaN). The two scales round the same quotient once while (C - 1) * 1023 stays
// below 2^24; past that e may differ in its last bit, and its integer with it where that
// last bit crosses a whole number.
enum class LevelScale { single_precision, extended_precision };

// Second half: maps every nonzero cell with count v to e of C = C(v) and d = M - 1, C(v)
// the number of nonzero cells with a count of at most v and M = C(top); levels gets e,
// counts the low 16 bits of trunc(e). Zero cells stay 0. levels is all zero on entry, or
// null when only the counts are wanted; histogram and marks are what count_levels or the
// binning left, top the largest count, and histogram is overwritten; cumulative holds
// top + 1 floats. Wrapped counts or counts of 1023 and more are equalised the same way
// instead of overrunning a fixed table.
void equalise_counts(uint16_t* counts, float* levels, int32_t cells, int32_t* histogram, int32_t top, float* cumulative,
                     const uint32_t* marks, LevelScale scale);

}  // namespace locmex

#endif
