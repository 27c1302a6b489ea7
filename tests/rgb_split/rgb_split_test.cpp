#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "case_name.h"
#include "channel_split.h"
#include "error_table.h"
#include "float_bits.h"
#include "mex_call.h"

using namespace locmex_test;
using embedded::values;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const float kInfF = std::numeric_limits<float>::infinity();

Array colormap(size_t rows, const std::vector<double>& columns) {
  return embedded::make<double>(mxDOUBLE_CLASS, {rows, 3}, columns);
}

// Five rows whose bytes tell the row apart in every channel.
Array five_rows() {
  return colormap(5, {0.0, 0.25, 0.5, 0.75, 1.0,       // red   0  63 127 191 255
                      1.0, 0.75, 0.5, 0.25, 0.0,       // green 255 191 127 63 0
                      0.5, 0.625, 0.75, 0.875, 1.0});  // blue  127 159 191 223 255
}
const uint8_t kRed[] = {0, 63, 127, 191, 255};
const uint8_t kGreen[] = {255, 191, 127, 63, 0};
const uint8_t kBlue[] = {127, 159, 191, 223, 255};

// One valid call.
struct Inputs {
  Array image = single_mat(2, 2, {0, 1, 2, 3});
  Array map = five_rows();
  Array minvalue = embedded::scalar(0), maxvalue = embedded::scalar(3);
  std::vector<const mxArray*> all() const { return {image.get(), map.get(), minvalue.get(), maxvalue.get()}; }
};

using ErrorCase = locmex_test::ErrorCase<Inputs>;

const char kUsage[] = "Must input image,colormap, optional: minvalue,maxvalue";
const char kImageClass[] = "input image must be comprised of single floats!\n";
const char kMapClass[] = "colormap must be comprised of double floats!\n";
const char kMapSize[] = "color map must be N x 3\n";

// clang-format off
const ErrorCase kErrors[] = {
    {"NoInputs", [](Inputs&) {}, 0, "rgbsplit:WrongNumberOfInputs", kUsage},
    {"OneInput", [](Inputs&) {}, 1, "rgbsplit:WrongNumberOfInputs", kUsage},
    {"CountBeforeClass", [](Inputs& in) { in.image = double_col({1}); }, 1, "rgbsplit:WrongNumberOfInputs", kUsage},
    {"ImageDouble", [](Inputs& in) { in.image = double_col({1, 2}); }, 4, "rgbsplit:WrongPrecision", kImageClass},
    {"ImageUint8", [](Inputs& in) { in.image = embedded::column<uint8_t>(mxUINT8_CLASS, {1}); }, 2,
     "rgbsplit:WrongPrecision", kImageClass},
    {"ImageBeforeColormap", [](Inputs& in) { in.image = double_col({1}); in.map = single_mat(1, 3, {0, 0, 0}); }, 2,
     "rgbsplit:WrongPrecision", kImageClass},
    {"ColormapSingle", [](Inputs& in) { in.map = single_mat(1, 3, {0, 0, 0}); }, 2, "rgbsplit:WrongPrecision",
     kMapClass},
    {"ClassBeforeSize", [](Inputs& in) { in.map = single_mat(1, 4, {0, 0, 0, 0}); }, 2, "rgbsplit:WrongPrecision",
     kMapClass},
    {"ColormapFourColumns", [](Inputs& in) { in.map = embedded::make_numeric(mxDOUBLE_CLASS, {5, 4}); }, 4,
     "rgbsplit:Wrong Input Size", kMapSize},
    {"ColormapColumn", [](Inputs& in) { in.map = double_col({0, 0, 0}); }, 2, "rgbsplit:Wrong Input Size", kMapSize},
    // A limit is checked before it is read, and both before the size check.
    {"MinvalueEmpty", [](Inputs& in) { in.minvalue = empty(mxDOUBLE_CLASS); }, 3, "rgbsplit:WrongType",
     "minvalue must be a non-empty numeric array\n"},
    {"MaxvalueEmpty", [](Inputs& in) { in.maxvalue = empty(mxSINGLE_CLASS, 1, 0); }, 4, "rgbsplit:WrongType",
     "maxvalue must be a non-empty numeric array\n"},
    {"MinvalueCell", [](Inputs& in) { in.minvalue = embedded::make_class_only(mxCELL_CLASS, {1, 1}); }, 3,
     "rgbsplit:WrongType", "minvalue must be a non-empty numeric array\n"},
    {"MaxvalueStruct", [](Inputs& in) { in.maxvalue = embedded::make_class_only(mxSTRUCT_CLASS, {1, 1}); }, 4,
     "rgbsplit:WrongType", "maxvalue must be a non-empty numeric array\n"},
    {"MinvalueBeforeMaxvalue", [](Inputs& in) { in.minvalue = empty(mxDOUBLE_CLASS);
                                                in.maxvalue = empty(mxDOUBLE_CLASS); }, 4,
     "rgbsplit:WrongType", "minvalue must be a non-empty numeric array\n"},
    {"SizeAfterLimits", [](Inputs& in) { in.map = embedded::make_numeric(mxDOUBLE_CLASS, {5, 4});
                                         in.minvalue = empty(mxDOUBLE_CLASS); }, 3,
     "rgbsplit:WrongType", "minvalue must be a non-empty numeric array\n"},
    {"SparseImage", [](Inputs& in) { in.image = embedded::make_sparse(mxSINGLE_CLASS, 2, 2, 1); }, 2,
     "rgbsplit:WrongType", "input image must be a dense real array\n"},
    {"ComplexImage", [](Inputs& in) { in.image = embedded::make_numeric(mxSINGLE_CLASS, {2, 2}, true); }, 4,
     "rgbsplit:WrongType", "input image must be a dense real array\n"},
    {"SizeBeforeType", [](Inputs& in) { in.image = embedded::make_sparse(mxSINGLE_CLASS, 2, 2, 1);
                                        in.map = embedded::make_numeric(mxDOUBLE_CLASS, {5, 2}); }, 2,
     "rgbsplit:Wrong Input Size", kMapSize},
    {"SparseColormap", [](Inputs& in) { in.map = embedded::make_sparse(mxDOUBLE_CLASS, 5, 3, 2); }, 2,
     "rgbsplit:WrongType", "colormap must be a dense real array\n"},
    {"ComplexColormap", [](Inputs& in) { in.map = embedded::make_numeric(mxDOUBLE_CLASS, {5, 3}, true); }, 2,
     "rgbsplit:WrongType", "colormap must be a dense real array\n"},
    {"ColormapWithoutRows", [](Inputs& in) { in.map = embedded::make_numeric(mxDOUBLE_CLASS, {0, 3}); }, 2,
     "rgbsplit:EmptyColormap", "color map must hold at least one colour\n"},
    // Five rows and three columns, but no values: an empty third dimension.
    {"ColormapWithoutValues", [](Inputs& in) { in.map = embedded::make_numeric(mxDOUBLE_CLASS, {5, 3, 0}); }, 2,
     "rgbsplit:EmptyColormap", "color map must hold at least one colour\n"},
    {"TypeBeforeEmpty", [](Inputs& in) { in.map = embedded::make_sparse(mxDOUBLE_CLASS, 0, 3, 0); }, 2,
     "rgbsplit:WrongType", "colormap must be a dense real array\n"},
    // Even an empty image gets the colormap checked.
    {"EmptyImageStillChecked", [](Inputs& in) { in.image = empty(mxSINGLE_CLASS);
                                                in.map = embedded::make_numeric(mxDOUBLE_CLASS, {0, 3}); }, 2,
     "rgbsplit:EmptyColormap", "color map must hold at least one colour\n"},
};
// clang-format on

using RgbSplitErrors = ErrorTable<ErrorCase>;

TEST_P(RgbSplitErrors, Table) {
  expect_error(call("rgb_split", 3, Inputs(), GetParam().nrhs), GetParam().id, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Checks, RgbSplitErrors, ::testing::ValuesIn(kErrors), CaseName());

struct Channels {
  std::vector<size_t> dims;
  std::vector<uint8_t> c[3];
};

Channels split(const Array& image, const Array& map, const std::vector<double>& limits, int extra_inputs = 0) {
  std::vector<Array> owned;
  std::vector<const mxArray*> args = {image.get(), map.get()};
  for (double v : limits) owned.push_back(embedded::scalar(v));
  for (int k = 0; k < extra_inputs; ++k) owned.push_back(embedded::make_char("ignored"));
  for (const Array& a : owned) args.push_back(a.get());
  auto r = mex_call("rgb_split", 3, args);
  EXPECT_FALSE(r.failed) << r.message;
  Channels out;
  if (r.failed) return out;
  out.dims = embedded::dims_of(r.outputs[0].get());
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(embedded::class_of(r.outputs[c].get()), mxUINT8_CLASS);
    EXPECT_EQ(embedded::dims_of(r.outputs[c].get()), out.dims);
    out.c[c] = values<uint8_t>(r.outputs[c].get());
  }
  return out;
}

// Range limits from the inputs or from the image, and the row each element gets in the
// five-row colormap.
struct RangeCase {
  const char* name;
  std::vector<float> image;
  std::vector<double> limits;  // minvalue, maxvalue as given
  int extra_inputs;
  std::vector<int> rows;
};

const RangeCase kRanges[] = {
    {"TwoInputsRamp", {0, 1, 2, 3, 4}, {}, 0, {0, 1, 2, 3, 4}},
    {"TwoInputsUnordered", {3, -1, 7, 1}, {}, 0, {2, 0, 4, 1}},
    {"ThreeInputsMaxFromImage", {0, 2, 3, 6}, {2}, 0, {0, 0, 1, 4}},
    // minvalue above the image's maximum: the scale is negative, every element lies below.
    {"ThreeInputsMinAboveImage", {0, 4, 8}, {10}, 0, {4, 4, 4}},
    {"FourInputs", {0, 1, 1.5f, 2, 2.5f, 3, 4}, {1, 3}, 0, {0, 0, 1, 2, 3, 4, 4}},
    {"FiveInputsAsFour", {0, 1, 1.5f, 2, 2.5f, 3, 4}, {1, 3}, 1, {0, 0, 1, 2, 3, 4, 4}},
    {"SixInputsAsFour", {0, 1, 1.5f, 2, 2.5f, 3, 4}, {1, 3}, 2, {0, 0, 1, 2, 3, 4, 4}},
    {"MinAboveMaxRunsTheOtherWay", {3, 1, 2, 0, 4}, {3, 1}, 0, {0, 4, 2, 4, 0}},
    // s is +infinity: min itself gives 0 * inf = NaN.
    {"MinEqualsMax", {2, 3, 1}, {2, 2}, 0, {0, 4, 0}},
    {"ConstantImage", {5, 5, 5}, {}, 0, {0, 0, 0}},
    {"OneElement", {7}, {}, 0, {0}},
    // 1 / 41 rounds down: the maximum itself stays short of the last row.
    {"ScaleIsMultiplied", {0, 41}, {}, 0, {0, 3}},
    {"NaNElementGetsRowZero", {kNaN, 4, 2}, {0, 4}, 0, {0, 4, 2}},
    // Limits from the image pass over NaN, wherever it lies (as min and max do).
    {"NaNLastElementPassedOver", {0, 4, kNaN}, {}, 0, {0, 4, 0}},
    {"NaNLastElementOnlyMaxFromImage", {1, 2, kNaN}, {0}, 0, {2, 4, 0}},
    {"NaNInTheMiddle", {10, kNaN, 1, 3}, {}, 0, {4, 0, 0, 0}},
    {"NaNFirst", {kNaN, 2, 6}, {}, 0, {0, 0, 4}},
    // No number to take a limit from: NaN limits, every element row 0.
    {"EveryElementNaN", {kNaN, kNaN}, {}, 0, {0, 0}},
    {"EveryElementNaNOnlyMaxFromImage", {kNaN, kNaN, kNaN}, {-1}, 0, {0, 0, 0}},
    // Limits from the image come from its finite elements; an infinity then takes the
    // clamp's last or first row (without this one +Inf made every finite element row 0).
    {"InfinityPassedOver", {0, 1, kInfF}, {}, 0, {0, 4, 4}},
    {"MinusInfinityPassedOver", {-kInfF, 0, 2, 1}, {}, 0, {0, 0, 4, 2}},
    {"BothInfinitiesAndNaN", {kInfF, 2, kNaN, -kInfF, 6, 4}, {}, 0, {4, 0, 0, 0, 4, 2}},
    {"InfinityOnlyMaxFromImage", {kInfF, 1, 4, 2}, {0}, 0, {4, 1, 4, 2}},
    {"MinusInfinityFirstOnlyMaxFromImage", {-kInfF, 3, 1}, {1}, 0, {0, 4, 0}},
    // One finite element: min = max, so it gets row 0, the infinities the clamp's rows.
    {"OneFiniteAmongInfinities", {kInfF, 5, -kInfF}, {}, 0, {4, 0, 0}},
    // Given limits are used as given, infinities clamped.
    {"InfinitiesWithGivenLimits", {kInfF, -kInfF, 2}, {0, 4}, 0, {4, 0, 2}},
    // No finite element: the limits are the infinities (s = 0 or NaN), every t NaN.
    {"OnlyInfinities", {kInfF, -kInfF, kInfF}, {}, 0, {0, 0, 0}},
    {"OnlyPlusInfinityAndNaN", {kNaN, kInfF}, {}, 0, {0, 0}},
    {"OnlyInfinitiesMinGiven", {kInfF, kInfF}, {0}, 0, {0, 0}},
    {"JustBelowMax", {0, 0.9999f, 1}, {0, 1}, 0, {0, 3, 4}},
    // Both limits round to the nearest single, 0.1f itself (truncation would give less):
    // min = max, so 0.1f is NaN times infinity and 0.2f infinity.
    {"LimitsRoundedToNearestSingle", {0.1f, 0.2f}, {0.1, 0.1}, 0, {0, 4}},
};

class RgbSplitRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RgbSplitRanges, Table) {
  const RangeCase& c = GetParam();
  const Channels out = split(single_col(c.image), five_rows(), c.limits, c.extra_inputs);
  ASSERT_EQ(out.c[0].size(), c.rows.size());
  for (size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(out.c[0][i], kRed[c.rows[i]]) << "element " << i;
    EXPECT_EQ(out.c[1][i], kGreen[c.rows[i]]) << "element " << i;
    EXPECT_EQ(out.c[2][i], kBlue[c.rows[i]]) << "element " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RgbSplitRanges, ::testing::ValuesIn(kRanges), CaseName());

// The byte of one colour intensity, seen through a one-row colormap.
struct ByteCase {
  const char* name;
  double colour;
  uint8_t byte;
};

const ByteCase kBytes[] = {
    {"One", 1.0, 255},
    {"Half", 0.5, 127},
    {"Zero", 0.0, 0},
    {"JustBelowOne", 0.999, 254},
    {"TwoWraps", 2.0, 254},
    {"MinusOne", -1.0, 1},
    {"MinusHalf", -0.5, 129},
    {"NaN", std::nan(""), 0},
    // Beyond 32 bits: the low byte of the 64-bit truncation.
    {"Beyond32Bits", 12345678.9, 151},
    {"Beyond32BitsNegative", -12345678.9, 105},
    {"Beyond64Bits", 1e17, 0},
    {"Infinity", kInf, 0},
    {"MinusInfinity", -kInf, 0},
};

class RgbSplitBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(RgbSplitBytes, OneRowColormap) {
  const ByteCase& c = GetParam();
  // A one-row colormap colours every element with that row.
  const Channels out = split(single_col({-3, 0.5f, kNaN, 9}), colormap(1, {c.colour, 0.25, c.colour}), {});
  EXPECT_EQ(out.c[0], std::vector<uint8_t>(4, c.byte));
  EXPECT_EQ(out.c[1], std::vector<uint8_t>(4, 63));
  EXPECT_EQ(out.c[2], std::vector<uint8_t>(4, c.byte));
}

INSTANTIATE_TEST_SUITE_P(Cases, RgbSplitBytes, ::testing::ValuesIn(kBytes), CaseName());

TEST(RgbSplit, OutputsTakeTheImageShape) {
  // The last one's channels pass 4 MiB, which are hinted for huge pages.
  const std::vector<std::vector<size_t>> shapes = {{2, 3, 4}, {1, 5}, {0, 5}, {2, 0, 3}, {0, 0}, {2048, 2100}};
  for (const auto& dims : shapes) {
    Array image = embedded::make_numeric(mxSINGLE_CLASS, dims);
    auto* v = static_cast<float*>(embedded::data_of(image.get()));
    const size_t numel = embedded::numel_of(image.get());
    for (size_t i = 0; i < numel; ++i) v[i] = static_cast<float>(i % 5);
    const Channels out = split(image, five_rows(), {0, 4});
    EXPECT_EQ(out.dims, dims);
    ASSERT_EQ(out.c[0].size(), numel);
    for (size_t i = 0; i < numel; ++i) EXPECT_EQ(out.c[0][i], kRed[i % 5]) << i;
  }
}

// Only the second dimension is compared and only the first 3 * N values are read.
TEST(RgbSplit, ColormapPagesBeyondTheFirstAreIgnored) {
  Array map = embedded::make_numeric(mxDOUBLE_CLASS, {5, 3, 2});
  auto* v = static_cast<double*>(embedded::data_of(map.get()));
  const Array first = five_rows();
  const auto* rows = static_cast<const double*>(embedded::data_of(first.get()));
  for (size_t i = 0; i < 15; ++i) v[i] = rows[i], v[15 + i] = 0.1;
  const Channels out = split(single_col({0, 1, 2, 3, 4}), map, {});
  EXPECT_EQ(out.c[0], (std::vector<uint8_t>(kRed, kRed + 5)));
  EXPECT_EQ(out.c[1], (std::vector<uint8_t>(kGreen, kGreen + 5)));
  EXPECT_EQ(out.c[2], (std::vector<uint8_t>(kBlue, kBlue + 5)));
}

TEST(RgbSplit, CreatesOnlyTheRequestedChannels) {
  Inputs in;
  for (int nlhs : {0, 1, 2, 3}) {
    const auto r = mex_call("rgb_split", nlhs, in.all());
    ASSERT_FALSE(r.failed) << r.message;
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(nlhs < 1 ? 1 : nlhs));
    // Elements 0, 1, 2, 3 between 0 and 3 get rows 0, 1, 2 and 4 (3 * (1/3) rounds above 1).
    const uint8_t* const bytes[3] = {kRed, kGreen, kBlue};
    for (size_t c = 0; c < r.outputs.size(); ++c)
      EXPECT_EQ(values<uint8_t>(r.outputs[c].get()),
                (std::vector<uint8_t>{bytes[c][0], bytes[c][1], bytes[c][2], bytes[c][4]}))
          << "channel " << c << " of " << nlhs;
  }
}

// The rules one element at a time, in their plainest form: the oracle for the random families.
void literal_limits(const std::vector<float>& v, float& m, float& M) {
  m = M = std::numeric_limits<float>::quiet_NaN();
  bool any_finite = false;
  for (const float x : v) any_finite = any_finite || std::isfinite(x);
  for (const float x : v) {
    if (std::isnan(x) || (any_finite && std::isinf(x))) continue;
    if (std::isnan(m) || !(m < x)) m = x;
    if (std::isnan(M) || !(M > x)) M = x;
  }
}

uint8_t literal_byte(const std::vector<double>& map, size_t N, float v, float min, float max, int c) {
  const float s = 1.0f / (max - min);
  float t = (v - min) * s;
  if (t >= 1.0f) t = 1.0f;
  if (!(t > 0.0f)) t = 0.0f;
  const int64_t k = static_cast<int64_t>(std::floor(t * static_cast<float>(N - 1)));
  const double p = map[k + c * N] * 255.0;
  return static_cast<uint8_t>(static_cast<int64_t>(p));  // the test colours stay in range
}

// Lengths around the block and lane sizes, values with NaNs, infinities and signed zeros
// placed so the order of the running rule shows.
TEST(RunningLimits, MatchTheElementwiseRule) {
  const uint32_t seed = 424242;
  std::mt19937 rng(seed);
  const int32_t lengths[] = {1, 2, 15, 16, 17, 33, 2047, 2048, 2049, 2050, 4113, 10000};
  const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, kNaN, -7.0f, 1e30f, -1e30f, kInfF, -kInfF};
  const int pooled = sizeof pool / sizeof pool[0];
  for (int trial = 0; trial < 560; ++trial) {
    const int32_t n = lengths[trial % 12];
    // 0: floats, 1: no NaN, 2: zeros only, 3: pool, 4: NaN runs, 5: infinities and NaN
    // only, 6: floats after a run of infinities that shifts the blocks
    const int mode = trial / 12 % 7;
    const int32_t prefix = static_cast<int32_t>(rng() % 3000);
    std::normal_distribution<float> value(0.0f, 10.0f);
    std::vector<float> v(n);
    for (int32_t i = 0; i < n; ++i) {
      float& x = v[i];
      switch (mode) {
        case 0: x = rng() % 500 == 0 ? (rng() % 2 ? kNaN : kInfF) : value(rng); break;
        case 1: x = value(rng); break;
        case 2: x = rng() % 2 ? 0.0f : -0.0f; break;
        case 4: x = rng() % 50 ? (rng() % 3 ? kNaN : -kInfF) : pool[rng() % pooled]; break;
        case 5: x = rng() % 3 == 0 ? kNaN : (rng() % 2 ? kInfF : -kInfF); break;
        case 6: x = i < prefix ? (rng() % 2 ? kInfF : -kInfF) : value(rng); break;
        default: x = pool[rng() % pooled];
      }
    }
    float want_min, want_max, got_min, got_max, only_min, only_max;
    literal_limits(v, want_min, want_max);
    locmex::running_limits(v.data(), n, &got_min, &got_max);
    locmex::running_limits(v.data(), n, &only_min, nullptr);
    locmex::running_limits(v.data(), n, nullptr, &only_max);
    ASSERT_EQ(bits(got_min), bits(want_min)) << "seed " << seed << ", trial " << trial;
    ASSERT_EQ(bits(got_max), bits(want_max)) << "seed " << seed << ", trial " << trial;
    ASSERT_EQ(bits(only_min), bits(want_min)) << "seed " << seed << ", trial " << trial;
    ASSERT_EQ(bits(only_max), bits(want_max)) << "seed " << seed << ", trial " << trial;
  }
}

TEST(RunningLimits, LaterEqualValueReplacesTheEarlier) {
  // Blocks without NaN still hand over the last zero, as the element rule does.
  std::vector<float> v(5000, 3.0f);
  v[100] = -0.0f;
  v[4000] = 0.0f;
  float m, M;
  locmex::running_limits(v.data(), 5000, &m, &M);
  EXPECT_EQ(bits(m), bits(0.0f));
  v[4500] = -0.0f;
  locmex::running_limits(v.data(), 5000, &m, &M);
  EXPECT_EQ(bits(m), bits(-0.0f));
  std::vector<float> w(5000, -3.0f);
  w[10] = 0.0f;
  w[3000] = -0.0f;
  locmex::running_limits(w.data(), 5000, &m, &M);
  EXPECT_EQ(bits(M), bits(-0.0f));
}

// Colormaps above the lookup-table size take the direct path; both against the rule.
TEST(RgbSplit, LargeImagesAndColormapsMatchTheElementwiseRule) {
  const uint32_t seed = 777;
  std::mt19937 rng(seed);
  for (size_t N : {size_t(2), size_t(256), size_t(4096), size_t(4097), size_t(6000)}) {
    std::vector<double> map(3 * N);
    for (double& x : map) x = static_cast<double>(rng() % 10000) / 9999.0;
    const size_t numel = 70000;
    std::vector<float> image(numel);
    std::normal_distribution<float> value(5.0f, 3.0f);
    // A few NaNs and infinities, which the limits pass over and the clamp sends to the ends.
    for (float& x : image) {
      const uint32_t r = rng() % 1000;
      x = r == 0 ? kNaN : r == 1 ? kInfF : r == 2 ? -kInfF : value(rng);
    }
    image[numel - 1] = kNaN;
    const Array img = embedded::make<float>(mxSINGLE_CLASS, {350, 200}, image);
    const Array cmap = embedded::make<double>(mxDOUBLE_CLASS, {N, 3}, map);
    for (const std::vector<double>& limits : {std::vector<double>{}, std::vector<double>{2.0, 9.0}}) {
      const Channels out = split(img, cmap, limits);
      float min, max;
      literal_limits(image, min, max);
      if (!limits.empty()) min = static_cast<float>(limits[0]), max = static_cast<float>(limits[1]);
      for (size_t i = 0; i < numel; ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out.c[c][i], literal_byte(map, N, image[i], min, max, c))
              << "seed " << seed << ", N " << N << ", element " << i << ", channel " << c;
    }
  }
}

// Past 2^24 rows N - 1 rounds in single precision, possibly above the last row.
TEST(ColormapRow, StaysInsideLargeColormaps) {
  for (int32_t N : {16777217, 16777220, 16777221, 1 << 30, 2147483647}) {
    EXPECT_EQ(locmex::colormap_row(1.0f, N), N - 1) << N;
    EXPECT_LE(locmex::colormap_row(std::nextafter(1.0f, 0.0f), N), N - 1) << N;
    EXPECT_EQ(locmex::colormap_row(0.0f, N), 0) << N;
  }
  EXPECT_EQ(locmex::colormap_row(1.0f, 1), 0);
  EXPECT_EQ(locmex::colormap_row(0.5f, 5), 2);
}

}  // namespace
