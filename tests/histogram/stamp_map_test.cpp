#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "binning_cases.h"
#include "case_name.h"
#include "error_table.h"
#include "float_bits.h"
#include "histogram.h"
#include "mex_call.h"

using namespace locmex_test;
using embedded::values;

namespace {

const char kUsage[] =
    "Must input sizeX,sizeY,X,Y,UseHistEqual!\n"
    "$Rev: 56 $\n"
    "$Date: 2011-09-28 13:29:18 -0600 (Wed, 28 Sep 2011) $\n"
    "$Author: locmex $\n"
    "$HeadURL: locmex/histogram/stamp_map.cpp $";
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One valid call: a 5-row, 4-column image, three localisations.
struct Inputs {
  Array sizeY = embedded::scalar(5), sizeX = embedded::scalar(4);
  Array Y = single_col({0.5f, 2.5f, 4.5f}), X = single_col({0.5f, 3.5f, 1.5f}), T = single_col({1, 2, 3});
  std::vector<const mxArray*> all() const { return {sizeY.get(), sizeX.get(), Y.get(), X.get(), T.get()}; }
};

using ErrorCase = locmex_test::ErrorCase<Inputs>;

// clang-format off
const ErrorCase kErrors[] = {
    {"FourInputs", [](Inputs&) {}, 4, "MATLAB:WrongNumberOfInputs", kUsage},
    {"SixInputs", [](Inputs&) {}, 6, "MATLAB:WrongNumberOfInputs", kUsage},
    {"CountBeforeClass", [](Inputs& in) { in.Y = double_col({1, 2, 3}); }, 4, "MATLAB:WrongNumberOfInputs", kUsage},
    {"YDouble", [](Inputs& in) { in.Y = double_col({1, 2, 3}); }, 5, "pixbin:WrongPrecision",
     "Y array inputs must be comprised of single floats!\n"},
    {"YBeforeX", [](Inputs& in) { in.Y = double_col({1}); in.X = double_col({1}); }, 5, "pixbin:WrongPrecision",
     "Y array inputs must be comprised of single floats!\n"},
    {"XInt32", [](Inputs& in) { in.X = int32_col({1, 2, 3}); }, 5, "pixbin:WrongPrecision",
     "X array inputs must be comprised of single floats!\n"},
    {"XBeforeT", [](Inputs& in) { in.X = double_col({1}); in.T = double_col({1}); }, 5, "pixbin:WrongPrecision",
     "X array inputs must be comprised of single floats!\n"},
    {"TDouble", [](Inputs& in) { in.T = double_col({1, 2, 3}); }, 5, "pixbin:WrongPrecision",
     "T array inputs must be comprised of single floats!\n"},
    {"ClassBeforeSize", [](Inputs& in) { in.T = uint32_col({1}); in.sizeX = embedded::scalar(0); }, 5,
     "pixbin:WrongPrecision", "T array inputs must be comprised of single floats!\n"},
    {"SecondInputZero", [](Inputs& in) { in.sizeX = embedded::scalar(0); }, 5, "pixbin:InputOutofRange",
     "sizeX must be larger than 0\n"},
    {"FirstInputZero", [](Inputs& in) { in.sizeY = embedded::scalar(0); }, 5, "pixbin:InputOutofRange",
     "sizeY must be larger than 0\n"},
    // The second input is tested first, whatever the first holds.
    {"SecondInputFirst", [](Inputs& in) { in.sizeY = embedded::scalar(-4); in.sizeX = embedded::scalar(0.5); }, 5,
     "pixbin:InputOutofRange", "sizeX must be larger than 0\n"},
    {"FirstInputNaN", [](Inputs& in) { in.sizeY = embedded::scalar(std::nan("")); }, 5, "pixbin:InputOutofRange",
     "sizeY must be larger than 0\n"},
    {"SecondInputBeyond32Bits", [](Inputs& in) { in.sizeX = embedded::scalar(4e9); }, 5, "pixbin:InputOutofRange",
     "sizeX must be larger than 0\n"},
    {"SizeBeforeLength", [](Inputs& in) { in.T = single_col({1}); in.sizeY = embedded::scalar(0); }, 5,
     "pixbin:InputOutofRange", "sizeY must be larger than 0\n"},
    {"SparseY", [](Inputs& in) { in.Y = embedded::make_sparse(mxSINGLE_CLASS, 3, 1, 1); }, 5, "pixbin:WrongSize",
     "Y must be a dense (not sparse) array.\n"},
    // Three rows and no columns: N is 3 but Y holds nothing.
    {"YWithoutColumns", [](Inputs& in) { in.Y = empty(mxSINGLE_CLASS, 3, 0); }, 5, "pixbin:WrongSize",
     "Y must hold at least as many values as it has rows.\n"},
    {"XShorterThanY", [](Inputs& in) { in.X = single_col({1, 2}); }, 5, "pixbin:WrongSize",
     "X must hold at least as many values as Y has rows.\n"},
    {"SparseT", [](Inputs& in) { in.T = embedded::make_sparse(mxSINGLE_CLASS, 3, 1, 3); }, 5, "pixbin:WrongSize",
     "T must be a dense (not sparse) array.\n"},
    {"TShorterThanY", [](Inputs& in) { in.T = single_mat(1, 2, {1, 2}); }, 5, "pixbin:WrongSize",
     "T must hold at least as many values as Y has rows.\n"},
    // Scalars are checked as they are read (the first input, then the second), after the
    // classes and before the sizes are compared with 1.
    {"FirstInputEmpty", [](Inputs& in) { in.sizeY = empty(mxDOUBLE_CLASS); }, 5, "pixbin:WrongType",
     "sizeY must be a non-empty numeric array.\n"},
    {"SecondInputEmpty", [](Inputs& in) { in.sizeX = empty(mxINT32_CLASS, 1, 0); }, 5, "pixbin:WrongType",
     "sizeX must be a non-empty numeric array.\n"},
    {"FirstInputCell", [](Inputs& in) { in.sizeY = embedded::make_class_only(mxCELL_CLASS, {1, 2}); }, 5,
     "pixbin:WrongType", "sizeY must be a non-empty numeric array.\n"},
    {"SecondInputStruct", [](Inputs& in) { in.sizeX = embedded::make_class_only(mxSTRUCT_CLASS, {1, 1}); }, 5,
     "pixbin:WrongType", "sizeX must be a non-empty numeric array.\n"},
    {"ClassBeforeScalar", [](Inputs& in) { in.T = double_col({1}); in.sizeY = empty(mxDOUBLE_CLASS); }, 5,
     "pixbin:WrongPrecision", "T array inputs must be comprised of single floats!\n"},
    {"ScalarsInReadOrder", [](Inputs& in) { in.sizeY = empty(mxDOUBLE_CLASS); in.sizeX = empty(mxDOUBLE_CLASS); }, 5,
     "pixbin:WrongType", "sizeY must be a non-empty numeric array.\n"},
    {"ScalarBeforeSize", [](Inputs& in) { in.sizeY = empty(mxDOUBLE_CLASS); in.sizeX = embedded::scalar(0); }, 5,
     "pixbin:WrongType", "sizeY must be a non-empty numeric array.\n"},
    {"ComplexY", [](Inputs& in) { in.Y = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 5, "pixbin:WrongType",
     "Y must be a real (not complex) array.\n"},
    {"ComplexX", [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 5, "pixbin:WrongType",
     "X must be a real (not complex) array.\n"},
    {"ComplexT", [](Inputs& in) { in.T = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 5, "pixbin:WrongType",
     "T must be a real (not complex) array.\n"},
    {"SizeBeforeComplex",
     [](Inputs& in) { in.T = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); in.sizeX = embedded::scalar(0); }, 5,
     "pixbin:InputOutofRange", "sizeX must be larger than 0\n"},
    {"ComplexXBeforeShortT",
     [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); in.T = single_col({1}); }, 5,
     "pixbin:WrongType", "X must be a real (not complex) array.\n"},
    {"ShortXBeforeComplexT",
     [](Inputs& in) { in.X = single_col({1}); in.T = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 5,
     "pixbin:WrongSize", "X must hold at least as many values as Y has rows.\n"},
    {"ImageTooLarge", [](Inputs& in) { in.sizeY = embedded::scalar(65536); in.sizeX = embedded::scalar(32768); }, 5,
     "pixbin:WrongSize", "The image may have at most 2147483647 pixels.\n"},
    {"LengthBeforeImage", [](Inputs& in) { in.X = single_col({1}); in.sizeY = embedded::scalar(2e9); }, 5,
     "pixbin:WrongSize", "X must hold at least as many values as Y has rows.\n"},
    // Y gives N: a row Y would be one localisation, the rest dropped unseen.
    {"YRow", [](Inputs& in) { in.Y = single_mat(1, 3, {0.5f, 2.5f, 4.5f}); }, 5, "pixbin:WrongSize",
     "Y must be a column (N x 1), not 1 x 3: pass Y(:).\n"},
    {"SizeBeforeRow", [](Inputs& in) { in.Y = single_mat(1, 3, {0, 0, 0}); in.sizeY = embedded::scalar(0); }, 5,
     "pixbin:InputOutofRange", "sizeY must be larger than 0\n"},
};
// clang-format on

using StampMapErrors = ErrorTable<ErrorCase>;

TEST_P(StampMapErrors, Table) {
  expect_error(call("stamp_map", 1, Inputs(), GetParam().nrhs), GetParam().id, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Checks, StampMapErrors, ::testing::ValuesIn(kErrors), CaseName());

struct Image {
  std::vector<size_t> dims;
  std::vector<float> pixels;
};

Image stamp(double sizeY, double sizeX, const std::vector<float>& Y, const std::vector<float>& X,
            const std::vector<float>& T) {
  const Array sy = embedded::scalar(sizeY), sx = embedded::scalar(sizeX);
  const Array y = single_col(Y), x = single_col(X), t = single_col(T);
  auto r = mex_call("stamp_map", 1, {sy.get(), sx.get(), y.get(), x.get(), t.get()});
  EXPECT_FALSE(r.failed) << r.message;
  if (r.failed) return {};
  EXPECT_EQ(embedded::class_of(r.outputs[0].get()), mxSINGLE_CLASS);
  return {embedded::dims_of(r.outputs[0].get()), values<float>(r.outputs[0].get())};
}

// Localisations into a 3-row, 2-column image and the pixels expected, as bit patterns.
struct StampCase {
  const char* name;
  std::vector<float> Y, X, T;
  std::vector<uint32_t> pixels;
};

const float kSignallingNaN = from_bits(0x7f800001u);
const float kNegativeNaN = from_bits(0xffc00123u);

// clang-format off
const StampCase kStamps[] = {
    // Row from Y (bounded by the first input), column from X: (row 2, column 1) is element 5.
    {"RowFromYColumnFromX", {2.5f}, {1.5f}, {7.0f}, {0, 0, 0, 0, 0, 0x40e00000u}},
    {"LastLocalisationWins", {1.0f, 1.2f}, {0.0f, 0.9f}, {5.0f, 3.0f}, {0, 0x40400000u, 0, 0, 0, 0}},
    {"LastWinsWhateverItsValue", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {-1.0f, 9.0f, 2.0f},
     {0x40000000u, 0, 0, 0, 0, 0}},
    // A stored 0 looks like an empty pixel.
    {"ZeroLooksEmpty", {1.0f, 1.0f}, {1.0f, 1.0f}, {4.0f, 0.0f}, {0, 0, 0, 0, 0, 0}},
    {"NegativeZeroKept", {0.0f}, {1.0f}, {-0.0f}, {0, 0, 0, 0x80000000u, 0, 0}},
    {"NaNStored", {2.0f}, {0.0f}, {kNaN}, {0, 0, 0x7fc00000u, 0, 0, 0}},
    {"NaNPayloadsKept", {0.0f, 1.0f}, {0.0f, 0.0f}, {kSignallingNaN, kNegativeNaN}, {0x7f800001u, 0xffc00123u, 0, 0, 0, 0}},
    {"InfinityStored", {0.0f}, {0.0f}, {-std::numeric_limits<float>::infinity()}, {0xff800000u, 0, 0, 0, 0, 0}},
    {"NaNCoordinatesGoToIndexZero", {kNaN, 2.0f}, {1.0f, kNaN}, {1.0f, 2.0f}, {0, 0, 0x40000000u, 0x3f800000u, 0, 0}},
    {"OutsideClampsToTheEdges", {-3.0f, 99.0f}, {7.0f, -1.0f}, {1.0f, 2.0f}, {0, 0, 0x40000000u, 0x3f800000u, 0, 0}},
    {"NoLocalisations", {}, {}, {}, {0, 0, 0, 0, 0, 0}},
};
// clang-format on

class StampMapPixels : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampMapPixels, Table) {
  const StampCase& c = GetParam();
  const Image img = stamp(3, 2, c.Y, c.X, c.T);
  EXPECT_EQ(img.dims, (std::vector<size_t>{3, 2}));
  EXPECT_EQ(bits(img.pixels), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, StampMapPixels, ::testing::ValuesIn(kStamps), CaseName());

TEST(StampMap, BinsEachAxisByTheSharedRule) {
  for (const BinCase& c : binning_cases()) {
    if (c.n > 64) continue;
    std::vector<float> want(c.n, 0.0f);
    want[c.bin] = 6.0f;
    EXPECT_EQ(stamp(c.n, 1, {c.v}, {0.0f}, {6.0f}).pixels, want) << "Y = " << hex(c.v) << ", n = " << c.n;
    EXPECT_EQ(stamp(1, c.n, {0.0f}, {c.v}, {6.0f}).pixels, want) << "X = " << hex(c.v) << ", n = " << c.n;
  }
}

// Only Y gives N: one value in a row is one localisation, and rows of X and T beside a
// column Y hold its N values.
TEST(StampMap, OnlyYMustBeAColumn) {
  const Array s = embedded::scalar(2);
  const Array Y1 = single_mat(1, 1, {1.5f}), X1 = single_col({1.5f}), T1 = single_col({8.0f});
  const auto one = mex_call("stamp_map", 1, {s.get(), s.get(), Y1.get(), X1.get(), T1.get()});
  ASSERT_FALSE(one.failed) << one.message;
  EXPECT_EQ(values<float>(one.outputs[0].get()), (std::vector<float>{0, 0, 0, 8.0f}));
  const Array Y = single_col({1.5f, 0.0f}), X = single_mat(1, 2, {1.5f, 1.5f}), T = single_mat(1, 2, {8.0f, 9.0f});
  const auto rows = mex_call("stamp_map", 1, {s.get(), s.get(), Y.get(), X.get(), T.get()});
  ASSERT_FALSE(rows.failed) << rows.message;
  EXPECT_EQ(values<float>(rows.outputs[0].get()), (std::vector<float>{0, 0, 9.0f, 8.0f}));
}

TEST(StampMap, SetsOnlyTheFirstSlot) {
  Inputs in;
  for (int nlhs : {0, 1, 2}) {
    embedded::CallResult r = embedded::call(module_path("stamp_map"), nlhs, in.all());
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_NE(r.outputs[0], nullptr);
    for (size_t s = 1; s < r.outputs.size(); ++s) EXPECT_EQ(r.outputs[s], nullptr) << s;
    if (nlhs < 2) {
      EXPECT_TRUE(r.faults.empty());
    } else {
      EXPECT_EQ(r.faults, std::vector<std::string>{"requested output 2 was not set"});
    }
  }
}

// A large job with many localisations sharing pixels, so that the order of the stores
// shows through the prefetched loop's chunks; checked against a per-point oracle.
TEST(StampPoints, KeepsTheLastLocalisation) {
  const uint32_t seed = 31337;
  std::mt19937 rng(seed);
  const int32_t sizeY = 900, sizeX = 800;
  const int32_t N = 300007;
  const int64_t cells = int64_t(sizeY) * sizeX;
  std::uniform_real_distribution<float> where(-10.0f, 910.0f);
  std::vector<float> Y(N), X(N), T(N);
  for (int32_t i = 0; i < N; ++i) {
    Y[i] = where(rng), X[i] = where(rng);
    T[i] = static_cast<float>(i);
    if (i % 3 == 0) Y[i] = 17.5f + static_cast<float>(i % 11), X[i] = 4.25f;  // a few crowded pixels
    if (i % 1001 == 0) T[i] = from_bits(0x7fa00000u | static_cast<uint32_t>(i));
    if (i % 1003 == 0) T[i] = -0.0f;
  }
  std::vector<float> want(cells, 0.0f);
  for (int32_t i = 0; i < N; ++i) want[bin_reference(Y[i], sizeY) + sizeY * bin_reference(X[i], sizeX)] = T[i];
  std::vector<float> image(cells, 0.0f);
  locmex::stamp_points(Y.data(), X.data(), T.data(), N, sizeY, sizeX, image.data());
  EXPECT_EQ(bits(image), bits(want)) << "seed " << seed;
}

}  // namespace
