// The equalisation of pix_bin and voxbin: the level histogram from the counts (or from
// the binning), the levels of each count once, and the cells mapped through them.
#include "equalisation.h"

#include <cstring>

#include "locmex_numeric.h"

namespace locmex {

int32_t largest_level(const int32_t* histogram) {
  int32_t top = kLevelHistogramSize - 1;
  while (top > 0 && histogram[top] == 0) --top;
  return top;
}

namespace {

// Counts below this are tallied in one table per lane of a group, so that runs of equal
// counts in neighbouring cells do not wait on each other's increments.
constexpr int32_t kLaneLevels = 256;

inline int lowest_bit(uint32_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctz(bits);
#else
  int g = 0;
  while (!(bits & 1u)) bits >>= 1, ++g;
  return g;
#endif
}

inline bool group_occupied(const uint16_t* c) {
  uint64_t a, b;
  std::memcpy(&a, c, 8);
  std::memcpy(&b, c + 4, 8);
  return (a | b) != 0;
}

// Whether a cell of the group counts kLaneLevels or more: a high byte is set.
static_assert(kLaneLevels == 256, "group_past_lanes tests the high bytes");
inline bool group_past_lanes(const uint16_t* c) {
  uint64_t a, b;
  std::memcpy(&a, c, 8);
  std::memcpy(&b, c + 4, 8);
  return ((a | b) & 0xff00ff00ff00ff00ull) != 0;
}

}  // namespace

int32_t count_levels(const uint16_t* counts, int32_t cells, int32_t* histogram, uint32_t* marks) {
  // A group of 8 zero cells costs one test; an occupied group whose counts all fit the
  // lane tables is tallied without a branch, its zeros into a lane's entry 0, which
  // nothing reads.
  int32_t lanes[kGroupCells][kLaneLevels] = {};
  int32_t top = 0;
  const int64_t words = occupancy_words(cells);
  for (int64_t w = 0; w < words; ++w) {
    const uint16_t* word = counts + w * kWordCells;
    uint32_t bits = 0;
    for (int g = 0; g < kWordCells / kGroupCells; ++g) bits |= uint32_t(group_occupied(word + kGroupCells * g)) << g;
    marks[w] = bits;
    for (; bits; bits &= bits - 1) {
      const uint16_t* group = word + kGroupCells * lowest_bit(bits);
      if (!group_past_lanes(group)) {
        for (int j = 0; j < kGroupCells; ++j) ++lanes[j][group[j]];
        continue;
      }
      for (int j = 0; j < kGroupCells; ++j) {
        const int32_t v = group[j];
        if (v < kLaneLevels) {
          ++lanes[j][v];
        } else {
          ++histogram[v];
          top = v > top ? v : top;
        }
      }
    }
  }
  for (int64_t p = words * kWordCells; p < cells; ++p) {
    const int32_t v = counts[p];
    if (v == 0) continue;
    ++histogram[v];
    top = v > top ? v : top;
  }
  for (int32_t v = 1; v < kLaneLevels; ++v) {
    int32_t n = 0;
    for (int j = 0; j < kGroupCells; ++j) n += lanes[j][v];
    histogram[v] += n;
    if (histogram[v] != 0 && v > top) top = v;
  }
  return top;
}

namespace {

// x87 precision control, bits 8 and 9 of its control word: 3 is the 64-bit significand.
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
inline uint16_t x87_extended_precision() {
  uint16_t saved;
  __asm__ volatile("fnstcw %0" : "=m"(saved) : : "memory");
  const uint16_t extended = saved | 0x0300;
  __asm__ volatile("fldcw %0" : : "m"(extended) : "memory");
  return saved;
}
inline void x87_restore(uint16_t saved) { __asm__ volatile("fldcw %0" : : "m"(saved) : "memory"); }
#else
// No x87 here (or no way to reach it): long double is what the compiler makes of it.
inline uint16_t x87_extended_precision() { return 0; }
inline void x87_restore(uint16_t) {}
#endif

// The levels of counts 1 to top, by scale: cumulative[v] becomes e, integer[v] the low 16
// bits of its truncation.
void level_tables(float* cumulative, int32_t* integer, int32_t top, float d, LevelScale scale) {
  if (scale == LevelScale::single_precision) {
    for (int32_t v = 1; v <= top; ++v) {
      const float e = ((cumulative[v] - 1.0f) * 1023.0f) / d;
      cumulative[v] = e;
      integer[v] = static_cast<uint16_t>(trunc_to_int32(e));
    }
    return;
  }
  // A host may leave the x87 at 53 or 24 bits; this step is 64-bit extended, so set it, then restore.
  const uint16_t saved = x87_extended_precision();
  for (int32_t v = 1; v <= top; ++v) {
    const long double wide = 1023.0L * (static_cast<long double>(cumulative[v]) - 1.0L) / static_cast<long double>(d);
    const float e = static_cast<float>(wide);
    cumulative[v] = e;
    // An unsigned conversion on x87 stores 64 bits and keeps the low ones; NaN gives 0.
    integer[v] = static_cast<uint16_t>(static_cast<uint64_t>(trunc_to_int64(e)));
  }
  x87_restore(saved);
}

// Maps the cells of the occupied groups and of the tail through the tables; zero cells
// map to 0 in both.
template <bool kLevels>
void map_cells(uint16_t* counts, float* levels, int32_t cells, const float* level, const int32_t* integer,
               const uint32_t* marks) {
  const int64_t words = occupancy_words(cells);
  for (int64_t w = 0; w < words; ++w) {
    for (uint32_t bits = marks[w]; bits; bits &= bits - 1) {
      const int64_t p = w * kWordCells + kGroupCells * lowest_bit(bits);
      // Four cells a store: the counts as one 64-bit word, the levels as four floats.
      for (int h = 0; h < kGroupCells; h += 4) {
        uint16_t* c = counts + p + h;
        const uint16_t v0 = c[0], v1 = c[1], v2 = c[2], v3 = c[3];
        if (kLevels) {
          const float e[4] = {level[v0], level[v1], level[v2], level[v3]};
          std::memcpy(levels + p + h, e, sizeof e);
        }
        const uint16_t k[4] = {static_cast<uint16_t>(integer[v0]), static_cast<uint16_t>(integer[v1]),
                               static_cast<uint16_t>(integer[v2]), static_cast<uint16_t>(integer[v3])};
        std::memcpy(c, k, sizeof k);
      }
    }
  }
  for (int64_t p = words * kWordCells; p < cells; ++p) {
    const uint16_t v = counts[p];
    if (v == 0) continue;
    if (kLevels) levels[p] = level[v];
    counts[p] = static_cast<uint16_t>(integer[v]);
  }
}

}  // namespace

void equalise_counts(uint16_t* counts, float* levels, int32_t cells, int32_t* histogram, int32_t top, float* cumulative,
                     const uint32_t* marks, LevelScale scale) {
  if (top == 0) return;
  cumulative[0] = 0.0f;
  for (int32_t i = 1; i <= top; ++i) cumulative[i] = cumulative[i - 1] + static_cast<float>(histogram[i]);
  // While no count passes 1022 and the counts add up to the localisations, a walk that
  // stops once every localisation is accounted for ends exactly at the largest count, so
  // M is the cumulative value there.
  const int32_t M = trunc_to_int32(cumulative[top]);
  const float d = static_cast<float>(M - 1);
  // e depends on the count alone: once per level, into the tables the cells are mapped
  // through; entry 0 maps the zero cells of an occupied group to 0.
  level_tables(cumulative, histogram, top, d, scale);
  cumulative[0] = 0.0f;
  histogram[0] = 0;
  if (levels) return map_cells<true>(counts, levels, cells, cumulative, histogram, marks);
  map_cells<false>(counts, levels, cells, cumulative, histogram, marks);
}

}  // namespace locmex
