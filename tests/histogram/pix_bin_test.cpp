#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "binning_cases.h"
#include "case_name.h"
#include "equalise_oracle.h"
#include "error_table.h"
#include "float_bits.h"
#include "mex_call.h"

using namespace locmex_test;
using embedded::values;

namespace {

const char kUsage[] =
    "Must input sizeX,sizeY,X,Y,UseHistEqual!\n"
    "$Rev: 56 $\n"
    "$Date: 2011-09-28 12:29:18 -0700 (Wed, 28 Sep 2011) $\n"
    "$Author: locmex $\n"
    "$HeadURL: locmex/histogram/pix_bin.cpp $";

// One valid call: a 5 x 4 image, three localisations.
struct Inputs {
  Array sizeX = embedded::scalar(5), sizeY = embedded::scalar(4);
  Array X = single_col({0.5f, 2.5f, 4.5f}), Y = single_col({0.5f, 3.5f, 1.5f});
  Array UseHistEqual = embedded::scalar(0);
  std::vector<const mxArray*> all() const { return {sizeX.get(), sizeY.get(), X.get(), Y.get(), UseHistEqual.get()}; }
};

using ErrorCase = locmex_test::ErrorCase<Inputs>;

// clang-format off
const ErrorCase kErrors[] = {
    {"FourInputs", [](Inputs&) {}, 4, "MATLAB:WrongNumberOfInputs", kUsage, "Must input sizeX,sizeY,X,Y,UseHistEqual!\n"},
    {"CountBeforeClass", [](Inputs& in) { in.X = double_col({1, 2, 3}); }, 4, "MATLAB:WrongNumberOfInputs", kUsage,
     "Must input sizeX,sizeY,X,Y,UseHistEqual!\n"},
    {"XDouble", [](Inputs& in) { in.X = double_col({1, 2, 3}); }, 5, "pixbin:WrongPrecision",
     "X array inputs must be comprised of single floats!\n", "Array inputs must be comprised of single floats!\n"},
    {"XBeforeY", [](Inputs& in) { in.X = double_col({1}); in.Y = double_col({1}); }, 5, "pixbin:WrongPrecision",
     "X array inputs must be comprised of single floats!\n", "Array inputs must be comprised of single floats!\n"},
    {"YUint16", [](Inputs& in) { in.Y = embedded::column<uint16_t>(mxUINT16_CLASS, {1, 2, 3}); }, 5,
     "pixbin:WrongPrecision", "Y array inputs must be comprised of single floats!\n",
     "Array inputs must be comprised of single floats!\n"},
    {"ClassBeforeSize", [](Inputs& in) { in.Y = double_col({1}); in.sizeY = embedded::scalar(0); }, 5,
     "pixbin:WrongPrecision", "Y array inputs must be comprised of single floats!\n",
     "Array inputs must be comprised of single floats!\n"},
    // The second size is tested first, under the other input's name.
    {"SizeYZero", [](Inputs& in) { in.sizeY = embedded::scalar(0); }, 5, "pixbin:InputOutofRange",
     "sizeX must be larger than 0\n", "sizeX must be larger than 0\n"},
    {"SizeXTruncatesToZero", [](Inputs& in) { in.sizeX = embedded::scalar(0.7); }, 5, "pixbin:InputOutofRange",
     "sizeY must be larger than 0\n", "sizeY must be larger than 0\n"},
    {"SecondSizeFirst", [](Inputs& in) { in.sizeY = embedded::scalar(-1); in.sizeX = embedded::scalar(0); }, 5,
     "pixbin:InputOutofRange", "sizeX must be larger than 0\n", "sizeX must be larger than 0\n"},
    {"SizeXNaN", [](Inputs& in) { in.sizeX = embedded::scalar(std::nan("")); }, 5, "pixbin:InputOutofRange",
     "sizeY must be larger than 0\n", "sizeY must be larger than 0\n"},
    {"SizeXBeyond32Bits", [](Inputs& in) { in.sizeX = embedded::scalar(3e9); }, 5, "pixbin:InputOutofRange",
     "sizeY must be larger than 0\n", "sizeY must be larger than 0\n"},
    {"YShorterThanX", [](Inputs& in) { in.Y = single_col({1, 2}); }, 5, "pixbin:WrongSize",
     "Y must hold at least as many values as X has rows.\n", "Y must hold at least as many values as X has rows.\n"},
    // Three rows and no columns: N is 3 but X holds nothing.
    {"XWithoutColumns", [](Inputs& in) { in.X = empty(mxSINGLE_CLASS, 3, 0); }, 5, "pixbin:WrongSize",
     "X must hold at least as many values as it has rows.\n", "X must hold at least as many values as it has rows.\n"},
    {"SparseY", [](Inputs& in) { in.Y = embedded::make_sparse(mxSINGLE_CLASS, 3, 1, 1); }, 5, "pixbin:WrongSize",
     "Y must be a dense (not sparse) array.\n", "Y must be a dense (not sparse) array.\n"},
    {"SizeBeforeLength", [](Inputs& in) { in.Y = single_col({1}); in.sizeX = embedded::scalar(-3); }, 5,
     "pixbin:InputOutofRange", "sizeY must be larger than 0\n", "sizeY must be larger than 0\n"},
    // Scalars are checked as they are read (sizeX, sizeY, UseHistEqual), after the classes
    // and before the sizes are compared with 1.
    {"SizeXEmpty", [](Inputs& in) { in.sizeX = empty(mxDOUBLE_CLASS); }, 5, "pixbin:WrongType",
     "sizeX must be a non-empty numeric array.\n", "sizeX must be a non-empty numeric array.\n"},
    {"SizeYEmptySingle", [](Inputs& in) { in.sizeY = empty(mxSINGLE_CLASS, 1, 0); }, 5, "pixbin:WrongType",
     "sizeY must be a non-empty numeric array.\n", "sizeY must be a non-empty numeric array.\n"},
    {"UseHistEqualEmpty", [](Inputs& in) { in.UseHistEqual = empty(mxDOUBLE_CLASS); }, 5, "pixbin:WrongType",
     "UseHistEqual must be a non-empty numeric array.\n", "UseHistEqual must be a non-empty numeric array.\n"},
    {"SizeXCell", [](Inputs& in) { in.sizeX = embedded::make_class_only(mxCELL_CLASS, {1, 1}); }, 5,
     "pixbin:WrongType", "sizeX must be a non-empty numeric array.\n", "sizeX must be a non-empty numeric array.\n"},
    {"SizeYStruct", [](Inputs& in) { in.sizeY = embedded::make_class_only(mxSTRUCT_CLASS, {1, 1}); }, 5,
     "pixbin:WrongType", "sizeY must be a non-empty numeric array.\n", "sizeY must be a non-empty numeric array.\n"},
    {"ClassBeforeScalar", [](Inputs& in) { in.Y = double_col({1}); in.sizeX = empty(mxDOUBLE_CLASS); }, 5,
     "pixbin:WrongPrecision", "Y array inputs must be comprised of single floats!\n",
     "Array inputs must be comprised of single floats!\n"},
    {"ScalarsInReadOrder", [](Inputs& in) { in.sizeY = empty(mxDOUBLE_CLASS); in.sizeX = empty(mxDOUBLE_CLASS); }, 5,
     "pixbin:WrongType", "sizeX must be a non-empty numeric array.\n", "sizeX must be a non-empty numeric array.\n"},
    {"ScalarBeforeSize", [](Inputs& in) { in.UseHistEqual = empty(mxINT32_CLASS); in.sizeY = embedded::scalar(0); }, 5,
     "pixbin:WrongType", "UseHistEqual must be a non-empty numeric array.\n",
     "UseHistEqual must be a non-empty numeric array.\n"},
    {"ComplexX", [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 5, "pixbin:WrongType",
     "X must be a real (not complex) array.\n", "X must be a real (not complex) array.\n"},
    {"ComplexY", [](Inputs& in) { in.Y = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 5, "pixbin:WrongType",
     "Y must be a real (not complex) array.\n", "Y must be a real (not complex) array.\n"},
    {"SizeBeforeComplex",
     [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); in.sizeX = embedded::scalar(0); }, 5,
     "pixbin:InputOutofRange", "sizeY must be larger than 0\n", "sizeY must be larger than 0\n"},
    {"ComplexXBeforeShortY",
     [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); in.Y = single_col({1}); }, 5,
     "pixbin:WrongType", "X must be a real (not complex) array.\n", "X must be a real (not complex) array.\n"},
    {"ShortXBeforeComplexY",
     [](Inputs& in) { in.X = empty(mxSINGLE_CLASS, 3, 0); in.Y = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); },
     5, "pixbin:WrongSize", "X must hold at least as many values as it has rows.\n",
     "X must hold at least as many values as it has rows.\n"},
    {"ImageTooLarge", [](Inputs& in) { in.sizeX = embedded::scalar(65536); in.sizeY = embedded::scalar(32768); }, 5,
     "pixbin:WrongSize", "The image may have at most 2147483647 pixels.\n",
     "The image may have at most 2147483647 pixels.\n"},
    // A row X would be one localisation, the rest dropped unseen.
    {"XRow", [](Inputs& in) { in.X = single_mat(1, 3, {0.5f, 2.5f, 4.5f}); }, 5, "pixbin:WrongSize",
     "X must be a column (N x 1), not 1 x 3: pass X(:).\n", "X must be a column (N x 1), not 1 x 3: pass X(:).\n"},
    {"XRowOfThreeDimensions", [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {1, 2, 3}); }, 5,
     "pixbin:WrongSize", "X must be a column (N x 1), not 1 x 2 x 3: pass X(:).\n",
     "X must be a column (N x 1), not 1 x 2 x 3: pass X(:).\n"},
    {"SizeBeforeRow", [](Inputs& in) { in.X = single_mat(1, 3, {0, 0, 0}); in.sizeX = embedded::scalar(0); }, 5,
     "pixbin:InputOutofRange", "sizeY must be larger than 0\n", "sizeY must be larger than 0\n"},
    {"RowBeforeComplex", [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {1, 3}, true); }, 5,
     "pixbin:WrongSize", "X must be a column (N x 1), not 1 x 3: pass X(:).\n",
     "X must be a column (N x 1), not 1 x 3: pass X(:).\n"},
};
// clang-format on

using PixBinErrors = ErrorTable<ErrorCase>;

TEST_P(PixBinErrors, CurrentBuild) {
  expect_error(call("pix_bin", 2, Inputs(), GetParam().nrhs), GetParam().id, GetParam().message);
}

#if defined(LOCMEX_TEST_EARLIER_PIX_BIN)
TEST_P(PixBinErrors, EarlierBuildIsMessageOnly) {
  expect_error(call("earlier/pix_bin", 2, Inputs(), GetParam().nrhs), "", GetParam().earlier_message);
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, PixBinErrors, ::testing::ValuesIn(kErrors), CaseName());

TEST(PixBinErrors, SixInputsAreRefusedToo) {
  Inputs in;
  std::vector<const mxArray*> args = in.all();
  args.push_back(in.sizeX.get());
  const auto r = mex_call("pix_bin", 1, args);
  EXPECT_EQ(r.identifier, "MATLAB:WrongNumberOfInputs");
}

struct Image {
  std::vector<size_t> dims;
  std::vector<uint16_t> counts;
  std::vector<float> levels;
};

Image render(const std::string& module, double sizeX, double sizeY, const Array& X, const Array& Y, double UseHistEqual,
             int nlhs = 2) {
  const Array sx = embedded::scalar(sizeX), sy = embedded::scalar(sizeY), eq = embedded::scalar(UseHistEqual);
  auto r = mex_call(module, nlhs, {sx.get(), sy.get(), X.get(), Y.get(), eq.get()});
  EXPECT_FALSE(r.failed) << r.message;
  Image img;
  if (r.failed) return img;
  EXPECT_EQ(embedded::class_of(r.outputs[0].get()), mxUINT16_CLASS);
  img.dims = embedded::dims_of(r.outputs[0].get());
  img.counts = values<uint16_t>(r.outputs[0].get());
  if (r.outputs.size() > 1) {
    EXPECT_EQ(embedded::class_of(r.outputs[1].get()), mxSINGLE_CLASS);
    EXPECT_EQ(embedded::dims_of(r.outputs[1].get()), img.dims);
    img.levels = values<float>(r.outputs[1].get());
  }
  return img;
}

class PixBinBuilds : public ::testing::TestWithParam<const char*> {};

TEST_P(PixBinBuilds, CountsPixelsColumnMajor) {
  // Pixel (row 2, column 3) of a 5 x 4 image is element 17.
  const Image img = render(GetParam(), 5, 4, single_col({2.5f, 2.0f, -0.5f}), single_col({3.5f, 3.0f, 0.0f}), 0);
  std::vector<uint16_t> want(20, 0);
  want[17] = 2;
  want[0] = 1;
  EXPECT_EQ(img.dims, (std::vector<size_t>{5, 4}));
  EXPECT_EQ(img.counts, want);
  EXPECT_EQ(img.levels, std::vector<float>(20, 0.0f));
}

TEST_P(PixBinBuilds, BinsEachAxisByTheSharedRule) {
  for (const BinCase& c : binning_cases()) {
    if (c.n > 64) continue;
    const Image rows = render(GetParam(), c.n, 1, single_col({c.v}), single_col({0.0f}), 0);
    const Image cols = render(GetParam(), 1, c.n, single_col({0.0f}), single_col({c.v}), 0);
    std::vector<uint16_t> want(c.n, 0);
    want[c.bin] = 1;
    EXPECT_EQ(rows.counts, want) << "X = " << hex(c.v) << ", sizeX = " << c.n;
    EXPECT_EQ(cols.counts, want) << "Y = " << hex(c.v) << ", sizeY = " << c.n;
  }
}

TEST_P(PixBinBuilds, EmptyInputGivesZeroImages) {
  for (double eq : {0.0, 1.0}) {
    const Image img = render(GetParam(), 3, 2, empty(mxSINGLE_CLASS, 0, 1), empty(mxSINGLE_CLASS, 0, 1), eq);
    EXPECT_EQ(img.counts, std::vector<uint16_t>(6, 0));
    EXPECT_EQ(img.levels, std::vector<float>(6, 0.0f));
  }
}

// Only X gives N: one value in a row is one localisation, a row Y beside a column X
// holds its N values, and the first N values of a wider X are read.
TEST_P(PixBinBuilds, OnlyXMustBeAColumn) {
  EXPECT_EQ(render(GetParam(), 2, 2, single_mat(1, 1, {1.5f}), single_col({1.5f}), 0).counts,
            (std::vector<uint16_t>{0, 0, 0, 1}));
  EXPECT_EQ(render(GetParam(), 2, 2, single_col({1.5f, 0.0f, 0.0f}), single_mat(1, 3, {1.5f, 0.0f, 1.5f}), 0).counts,
            (std::vector<uint16_t>{1, 0, 1, 1}));
  EXPECT_EQ(render(GetParam(), 2, 2, single_mat(2, 2, {1.5f, 0.0f, 9.0f, 9.0f}), single_col({1.5f, 0.0f}), 0).counts,
            (std::vector<uint16_t>{1, 0, 0, 1}));
}

TEST_P(PixBinBuilds, FractionalSizeIsTruncated) {
  const Image img = render(GetParam(), 2.9, 1.2, single_col({7.0f}), single_col({0.0f}), 0);
  EXPECT_EQ(img.dims, (std::vector<size_t>{2, 1}));
  EXPECT_EQ(img.counts, (std::vector<uint16_t>{0, 1}));
}

TEST_P(PixBinBuilds, CountsWrapAt65536) {
  for (size_t n : {size_t(65535), size_t(65536), size_t(65537)}) {
    const std::vector<float> at(n, 0.25f);
    const Image img = render(GetParam(), 1, 1, single_col(at), single_col(at), 0);
    EXPECT_EQ(img.counts, (std::vector<uint16_t>{static_cast<uint16_t>(n % 65536)})) << n;
  }
}

TEST_P(PixBinBuilds, EqualisesIntoBothOutputs) {
  // Counts 0, 1, 1, 2 in a 4 x 1 image.
  const Array X = single_col({1.0f, 2.0f, 3.0f, 3.5f}), Y = single_col({0, 0, 0, 0});
  const Image img = render(GetParam(), 4, 1, X, Y, 1);
  EXPECT_EQ(img.counts, (std::vector<uint16_t>{0, 511, 511, 1023}));
  EXPECT_EQ(bits(img.levels), bits(std::vector<float>{0.0f, 511.5f, 511.5f, 1023.0f}));

  const Image first_only = render(GetParam(), 4, 1, X, Y, 1, 1);
  EXPECT_EQ(first_only.counts, img.counts);
  EXPECT_TRUE(first_only.levels.empty());
}

TEST_P(PixBinBuilds, SwitchIsTruncated) {
  const Array X = single_col({1.0f, 2.0f, 3.0f, 3.5f}), Y = single_col({0, 0, 0, 0});
  EXPECT_EQ(render(GetParam(), 4, 1, X, Y, 0.4).counts, (std::vector<uint16_t>{0, 1, 1, 2}));
  // NaN converts to INT32_MIN, which is not 0.
  EXPECT_EQ(render(GetParam(), 4, 1, X, Y, std::nan("")).counts, (std::vector<uint16_t>{0, 511, 511, 1023}));
}

TEST_P(PixBinBuilds, SingleOccupiedPixelEqualisesToNaN) {
  const Image img = render(GetParam(), 2, 1, single_col({1.0f, 1.0f, 1.0f}), single_col({0, 0, 0}), 1);
  EXPECT_EQ(img.counts, (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(img.levels[0], 0.0f);
  EXPECT_TRUE(std::isnan(img.levels[1]));
}

TEST_P(PixBinBuilds, CreatesOnlyTheRequestedOutputs) {
  Inputs in;
  for (int nlhs : {0, 1}) {
    const auto r = mex_call(GetParam(), nlhs, in.all());
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_NE(r.outputs[0], nullptr);
  }
}

TEST_P(PixBinBuilds, ScalarsOfAnyNumericClass) {
  Inputs in;
  in.sizeX = embedded::make<int32_t>(mxINT32_CLASS, {1, 1}, {5});
  in.sizeY = embedded::make<uint8_t>(mxUINT8_CLASS, {1, 1}, {4});
  in.UseHistEqual = embedded::make<float>(mxSINGLE_CLASS, {1, 1}, {0.0f});
  const auto r = mex_call(GetParam(), 2, in.all());
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(embedded::dims_of(r.outputs[0].get()), (std::vector<size_t>{5, 4}));
}

// Far fewer localisations than pixels, where the binning counts the levels on the way,
// and more, where a pass over the pixels does: by the plain loop and by tiles, against the
// cell-by-cell formula on the raw counts.
TEST_P(PixBinBuilds, EqualisesAsItsCountsDo) {
  const uint32_t seed = 1212;
  std::mt19937 rng(seed);
  const struct {
    int32_t sizeX, sizeY, N;
  } jobs[] = {{300, 200, 5000},    {300, 200, 90000},    {1024, 512, 70001},
              {1024, 512, 600000}, {2048, 1100, 300000},  // outputs past 4 MiB: hinted for huge pages
              {2048, 2048, 600000}};                      // by tiles with scratch past 4 MiB: hinted too
  for (const auto& job : jobs) {
    std::uniform_real_distribution<float> where(-1.0f, static_cast<float>(job.sizeX) + 1.0f);
    std::vector<float> X(job.N), Y(job.N);
    for (int32_t i = 0; i < job.N; ++i) {
      X[i] = where(rng), Y[i] = where(rng) * static_cast<float>(job.sizeY) / static_cast<float>(job.sizeX);
      if (i % 7 == 0) X[i] = Y[i] = 3.5f + static_cast<float>(i % 5);  // counts past 255
      if (i % 307 == 0) X[i] = std::numeric_limits<float>::quiet_NaN();
    }
    const Array x = single_col(X), y = single_col(Y);
    const Image raw = render(GetParam(), job.sizeX, job.sizeY, x, y, 0);
    const Equalised want = equalise_oracle(raw.counts);
    const Image got = render(GetParam(), job.sizeX, job.sizeY, x, y, 1);
    EXPECT_EQ(got.counts, want.counts) << job.N << " localisations, seed " << seed;
    EXPECT_EQ(bits(got.levels), bits(want.levels)) << job.N << " localisations, seed " << seed;
  }
}

#if defined(LOCMEX_TEST_EARLIER_PIX_BIN)
const char* const kPixBinBuilds[] = {"pix_bin", "earlier/pix_bin"};
#else
const char* const kPixBinBuilds[] = {"pix_bin"};
#endif
INSTANTIATE_TEST_SUITE_P(Both, PixBinBuilds, ::testing::ValuesIn(kPixBinBuilds),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index == 0 ? "Current" : "Earlier");
                         });

}  // namespace
