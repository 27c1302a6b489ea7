#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "binning_cases.h"
#include "case_name.h"
#include "equalise_oracle.h"
#include "error_table.h"
#include "float_bits.h"
#include "histogram.h"
#include "mex_call.h"

using namespace locmex_test;
using embedded::values;

namespace {

const char kUsage[] = "Must input sizeX,sizeY,sizeZ,X,Y,Z,UseHistEqual!\n";
const char kClass[] = "Array inputs must be comprised of single floats!\n";
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One valid call: a 4 x 3 x 5 volume, three localisations.
struct Inputs {
  Array sizeX = embedded::scalar(4), sizeY = embedded::scalar(3), sizeZ = embedded::scalar(5);
  Array X = single_col({0.5f, 1.5f, 3.5f}), Y = single_col({0.5f, 0.2f, 2.5f}), Z = single_col({0.5f, 2.7f, 4.5f});
  Array UseHistEqual = embedded::scalar(0);
  std::vector<const mxArray*> all() const {
    return {sizeX.get(), sizeY.get(), sizeZ.get(), X.get(), Y.get(), Z.get(), UseHistEqual.get()};
  }
};

struct ErrorCase {
  const char* name;
  void (*breaks)(Inputs&);
  int nrhs;  // inputs passed, from the first; 8 repeats the first at the end
  const char* message;
};

// clang-format off
const ErrorCase kErrors[] = {
    {"FiveInputs", [](Inputs&) {}, 5, kUsage},
    {"EightInputs", [](Inputs&) {}, 8, kUsage},
    {"CountBeforeClass", [](Inputs& in) { in.X = double_col({1, 2, 3}); }, 6, kUsage},
    {"XDouble", [](Inputs& in) { in.X = double_col({1, 2, 3}); }, 7, kClass},
    {"YUint16", [](Inputs& in) { in.Y = embedded::column<uint16_t>(mxUINT16_CLASS, {1, 2, 3}); }, 7, kClass},
    {"ZDouble", [](Inputs& in) { in.Z = double_col({1, 2, 3}); }, 7, kClass},
    {"ClassBeforeSize", [](Inputs& in) { in.Z = double_col({1}); in.sizeX = embedded::scalar(0); }, 7, kClass},
    {"SizeXZero", [](Inputs& in) { in.sizeX = embedded::scalar(0); }, 7, "sizeX must be larger than 0\n"},
    {"SizeYNegative", [](Inputs& in) { in.sizeY = embedded::scalar(-1); }, 7, "sizeY must be larger than 0\n"},
    {"SizeZTruncatesToZero", [](Inputs& in) { in.sizeZ = embedded::scalar(0.7); }, 7, "sizeZ must be larger than 0\n"},
    {"SizeZNaN", [](Inputs& in) { in.sizeZ = embedded::scalar(std::nan("")); }, 7, "sizeZ must be larger than 0\n"},
    {"SizeXBeyond32Bits", [](Inputs& in) { in.sizeX = embedded::scalar(3e9); }, 7, "sizeX must be larger than 0\n"},
    {"SizeXBeforeSizeZ", [](Inputs& in) { in.sizeX = embedded::scalar(0); in.sizeZ = embedded::scalar(0); }, 7,
     "sizeX must be larger than 0\n"},
    {"SizeYBeforeSizeZ", [](Inputs& in) { in.sizeY = embedded::scalar(0); in.sizeZ = embedded::scalar(-5); }, 7,
     "sizeY must be larger than 0\n"},
    {"SizeBeforeLength", [](Inputs& in) { in.Z = single_col({1}); in.sizeZ = embedded::scalar(0); }, 7,
     "sizeZ must be larger than 0\n"},
    {"SparseX", [](Inputs& in) { in.X = embedded::make_sparse(mxSINGLE_CLASS, 3, 1, 1); }, 7,
     "X must be a dense (not sparse) array.\n"},
    // Three rows and no columns: N is 3 but X holds nothing.
    {"XWithoutColumns", [](Inputs& in) { in.X = empty(mxSINGLE_CLASS, 3, 0); }, 7,
     "X must hold at least as many values as it has rows.\n"},
    {"YShorterThanX", [](Inputs& in) { in.Y = single_col({1, 2}); }, 7,
     "Y must hold at least as many values as X has rows.\n"},
    {"SparseZ", [](Inputs& in) { in.Z = embedded::make_sparse(mxSINGLE_CLASS, 3, 1, 3); }, 7,
     "Z must be a dense (not sparse) array.\n"},
    {"ZShorterThanX", [](Inputs& in) { in.Z = single_col({}); }, 7,
     "Z must hold at least as many values as X has rows.\n"},
    // Scalars are checked as they are read (sizeX, sizeY, sizeZ, UseHistEqual), after the
    // classes and before the sizes are compared with 1.
    {"SizeXEmpty", [](Inputs& in) { in.sizeX = empty(mxDOUBLE_CLASS); }, 7, "sizeX must be a non-empty numeric array.\n"},
    {"SizeYEmpty", [](Inputs& in) { in.sizeY = empty(mxUINT8_CLASS, 0, 1); }, 7,
     "sizeY must be a non-empty numeric array.\n"},
    {"SizeZEmpty", [](Inputs& in) { in.sizeZ = empty(mxSINGLE_CLASS); }, 7, "sizeZ must be a non-empty numeric array.\n"},
    {"UseHistEqualEmpty", [](Inputs& in) { in.UseHistEqual = empty(mxDOUBLE_CLASS); }, 7,
     "UseHistEqual must be a non-empty numeric array.\n"},
    {"SizeZCell", [](Inputs& in) { in.sizeZ = embedded::make_class_only(mxCELL_CLASS, {1, 1}); }, 7,
     "sizeZ must be a non-empty numeric array.\n"},
    {"UseHistEqualStruct", [](Inputs& in) { in.UseHistEqual = embedded::make_class_only(mxSTRUCT_CLASS, {1, 1}); }, 7,
     "UseHistEqual must be a non-empty numeric array.\n"},
    {"ClassBeforeScalar", [](Inputs& in) { in.Z = double_col({1}); in.sizeX = empty(mxDOUBLE_CLASS); }, 7, kClass},
    {"ScalarsInReadOrder", [](Inputs& in) { in.UseHistEqual = empty(mxDOUBLE_CLASS); in.sizeZ = empty(mxDOUBLE_CLASS); },
     7, "sizeZ must be a non-empty numeric array.\n"},
    {"ScalarBeforeSize", [](Inputs& in) { in.UseHistEqual = empty(mxDOUBLE_CLASS); in.sizeX = embedded::scalar(0); }, 7,
     "UseHistEqual must be a non-empty numeric array.\n"},
    {"ComplexX", [](Inputs& in) { in.X = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 7,
     "X must be a real (not complex) array.\n"},
    {"ComplexY", [](Inputs& in) { in.Y = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 7,
     "Y must be a real (not complex) array.\n"},
    {"ComplexZ", [](Inputs& in) { in.Z = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 7,
     "Z must be a real (not complex) array.\n"},
    {"SizeBeforeComplex",
     [](Inputs& in) { in.Z = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); in.sizeZ = embedded::scalar(-2); }, 7,
     "sizeZ must be larger than 0\n"},
    {"ComplexYBeforeShortZ",
     [](Inputs& in) { in.Y = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); in.Z = single_col({1}); }, 7,
     "Y must be a real (not complex) array.\n"},
    {"ShortYBeforeComplexZ",
     [](Inputs& in) { in.Y = single_col({1}); in.Z = embedded::make_numeric(mxSINGLE_CLASS, {3, 1}, true); }, 7,
     "Y must hold at least as many values as X has rows.\n"},
    {"VolumeTooLarge", [](Inputs& in) { in.sizeX = embedded::scalar(2048); in.sizeY = embedded::scalar(1024);
                                        in.sizeZ = embedded::scalar(1024); }, 7,
     "The volume may have at most 2147483647 voxels.\n"},
    // The product of three such sizes overflows 64 bits.
    {"ProductBeyond64Bits",
     [](Inputs& in) {
       for (Array* s : {&in.sizeX, &in.sizeY, &in.sizeZ}) *s = embedded::scalar(2147483647);
     },
     7, "The volume may have at most 2147483647 voxels.\n"},
    {"LengthBeforeVolume", [](Inputs& in) { in.Y = single_col({1}); in.sizeX = embedded::scalar(1e9); }, 7,
     "Y must hold at least as many values as X has rows.\n"},
    // A row X would be one localisation, the rest dropped unseen.
    {"XRow", [](Inputs& in) { in.X = single_mat(1, 3, {0.5f, 1.5f, 3.5f}); }, 7,
     "X must be a column (N x 1), not 1 x 3: pass X(:).\n"},
    {"SizeBeforeRow", [](Inputs& in) { in.X = single_mat(1, 3, {0, 0, 0}); in.sizeZ = embedded::scalar(0); }, 7,
     "sizeZ must be larger than 0\n"},
};
// clang-format on

using VoxbinErrors = ErrorTable<ErrorCase>;

TEST_P(VoxbinErrors, MessageOnly) {
  expect_error(call("voxbin", 2, Inputs(), GetParam().nrhs), "", GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, VoxbinErrors, ::testing::ValuesIn(kErrors), CaseName());

struct Volume {
  std::vector<size_t> dims;
  std::vector<uint16_t> counts;
  std::vector<float> levels;
};

// The default build, and voxbin with the arithmetic of its Windows builds.
struct Build {
  const char* name;
  std::string file;
};

const Build kDefault = {"Default", module_path("voxbin")};
const Build kWin64 = {"Win64", VOXBIN_WIN64};
const Build kWin32 = {"Win32", VOXBIN_WIN32};
const Build kBuilds[] = {kDefault, kWin64, kWin32};

// mex_call for a module file: every host-contract fault fails the test.
embedded::CallResult call_build(const Build& build, int nlhs, const std::vector<const mxArray*>& inputs) {
  embedded::CallResult r = embedded::call(build.file, nlhs, inputs);
  for (const std::string& f : r.faults) ADD_FAILURE() << build.name << ": host contract broken: " << f;
  return r;
}

Volume render(const Build& build, double sizeX, double sizeY, double sizeZ, const std::vector<float>& X,
              const std::vector<float>& Y, const std::vector<float>& Z, double UseHistEqual, int nlhs = 2) {
  const Array sx = embedded::scalar(sizeX), sy = embedded::scalar(sizeY), sz = embedded::scalar(sizeZ);
  const Array x = single_col(X), y = single_col(Y), z = single_col(Z), eq = embedded::scalar(UseHistEqual);
  auto r = call_build(build, nlhs, {sx.get(), sy.get(), sz.get(), x.get(), y.get(), z.get(), eq.get()});
  EXPECT_FALSE(r.failed) << r.message;
  Volume v;
  if (r.failed) return v;
  EXPECT_EQ(embedded::class_of(r.outputs[0].get()), mxUINT16_CLASS);
  v.dims = embedded::dims_of(r.outputs[0].get());
  v.counts = values<uint16_t>(r.outputs[0].get());
  if (r.outputs.size() > 1) {
    EXPECT_EQ(embedded::class_of(r.outputs[1].get()), mxSINGLE_CLASS);
    EXPECT_EQ(embedded::dims_of(r.outputs[1].get()), v.dims);
    v.levels = values<float>(r.outputs[1].get());
  }
  return v;
}

// One localisation in the 4 x 3 x 5 volume and the element it is counted in.
struct VoxelCase {
  const char* name;
  float X, Y, Z;
  size_t element;
};

const VoxelCase kVoxels[] = {
    {"Example", 1.5f, 0.2f, 2.7f, 1 + 4 * (0 + 3 * 2)},
    {"Origin", 0.0f, 0.0f, 0.0f, 0},
    {"LastVoxel", 3.0f, 2.0f, 4.0f, 59},
    {"ZBelowZero", 1.5f, 0.2f, -0.5f, 1},
    {"ZFarBelowZero", 1.5f, 0.2f, -1e30f, 1},
    {"ZAtSize", 1.5f, 0.2f, 5.0f, 1 + 4 * 3 * 4},
    {"ZBeyondSize", 1.5f, 0.2f, 17.25f, 1 + 4 * 3 * 4},
    {"XNaN", kNaN, 1.5f, 2.5f, 0 + 4 * (1 + 3 * 2)},
    {"YNaN", 2.5f, kNaN, 2.5f, 2 + 4 * (0 + 3 * 2)},
    {"ZNaN", 2.5f, 1.5f, kNaN, 2 + 4 * 1},
    {"AllNaN", kNaN, kNaN, kNaN, 0},
    {"ZInfinite", 2.5f, 1.5f, std::numeric_limits<float>::infinity(), 2 + 4 * 1},
};

class VoxbinVoxels : public ::testing::TestWithParam<VoxelCase> {};

TEST_P(VoxbinVoxels, CountsTheVoxelColumnMajor) {
  const VoxelCase& c = GetParam();
  std::vector<uint16_t> want(60, 0);
  want[c.element] = 1;
  for (const Build& build : kBuilds) {
    const Volume v = render(build, 4, 3, 5, {c.X}, {c.Y}, {c.Z}, 0);
    EXPECT_EQ(v.dims, (std::vector<size_t>{4, 3, 5})) << build.name;
    EXPECT_EQ(v.counts, want) << build.name;
    EXPECT_EQ(v.levels, std::vector<float>(60, 0.0f)) << build.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VoxbinVoxels, ::testing::ValuesIn(kVoxels), CaseName());

class VoxbinBuilds : public ::testing::TestWithParam<Build> {};

TEST_P(VoxbinBuilds, BinsEachAxisByTheSharedRule) {
  const Build& b = GetParam();
  for (const BinCase& c : binning_cases()) {
    if (c.n > 64) continue;
    std::vector<uint16_t> want(c.n, 0);
    want[c.bin] = 1;
    EXPECT_EQ(render(b, c.n, 1, 1, {c.v}, {0.0f}, {0.0f}, 0).counts, want) << "X = " << hex(c.v) << ", n = " << c.n;
    EXPECT_EQ(render(b, 1, c.n, 1, {0.0f}, {c.v}, {0.0f}, 0).counts, want) << "Y = " << hex(c.v) << ", n = " << c.n;
    EXPECT_EQ(render(b, 1, 1, c.n, {0.0f}, {0.0f}, {c.v}, 0).counts, want) << "Z = " << hex(c.v) << ", n = " << c.n;
  }
}

TEST(Voxbin, EmptyInputGivesZeroVolumes) {
  for (double eq : {0.0, 1.0}) {
    const Volume v = render(kDefault, 2, 3, 4, {}, {}, {}, eq);
    EXPECT_EQ(v.dims, (std::vector<size_t>{2, 3, 4}));
    EXPECT_EQ(v.counts, std::vector<uint16_t>(24, 0));
    EXPECT_EQ(v.levels, std::vector<float>(24, 0.0f));
  }
}

// Only X gives N: one value in a row is one localisation, and rows of Y and Z beside a
// column X hold its N values.
TEST(Voxbin, OnlyXMustBeAColumn) {
  const Array s = embedded::scalar(2), eq = embedded::scalar(0);
  const Array X1 = single_mat(1, 1, {1.5f}), Y1 = single_col({1.5f}), Z1 = single_col({1.5f});
  const auto one = mex_call("voxbin", 1, {s.get(), s.get(), s.get(), X1.get(), Y1.get(), Z1.get(), eq.get()});
  ASSERT_FALSE(one.failed) << one.message;
  EXPECT_EQ(values<uint16_t>(one.outputs[0].get()), (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 1}));
  const Array X = single_col({1.5f, 0.0f}), Y = single_mat(1, 2, {1.5f, 0.0f}), Z = single_mat(1, 2, {1.5f, 0.0f});
  const auto rows = mex_call("voxbin", 1, {s.get(), s.get(), s.get(), X.get(), Y.get(), Z.get(), eq.get()});
  ASSERT_FALSE(rows.failed) << rows.message;
  EXPECT_EQ(values<uint16_t>(rows.outputs[0].get()), (std::vector<uint16_t>{1, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(Voxbin, FractionalSizesAreTruncated) {
  const Volume v = render(kDefault, 2.9, 1.2, 3.99, {7.0f}, {0.0f}, {9.0f}, 0);
  EXPECT_EQ(v.dims, (std::vector<size_t>{2, 1, 3}));
  EXPECT_EQ(v.counts, (std::vector<uint16_t>{0, 0, 0, 0, 0, 1}));
}

TEST(Voxbin, CountsWrapAt65536) {
  for (size_t n : {size_t(65535), size_t(65536), size_t(65537)}) {
    const std::vector<float> at(n, 1.25f);
    const Volume v = render(kDefault, 2, 2, 2, at, at, at, 0);
    EXPECT_EQ(v.counts[7], static_cast<uint16_t>(n % 65536)) << n;
  }
}

// Counts 0, 1, 1, 2 over the four voxels of a 1 x 2 x 2 volume.
TEST_P(VoxbinBuilds, EqualisesOverAllVoxels) {
  const Build& b = GetParam();
  const std::vector<float> X = {0, 0, 0, 0}, Y = {1, 0, 1, 1}, Z = {0, 1, 1, 1};
  const Volume v = render(b, 1, 2, 2, X, Y, Z, 1);
  EXPECT_EQ(v.counts, (std::vector<uint16_t>{0, 511, 511, 1023}));
  EXPECT_EQ(bits(v.levels), bits(std::vector<float>{0.0f, 511.5f, 511.5f, 1023.0f}));
  EXPECT_EQ(render(b, 1, 2, 2, X, Y, Z, 1, 1).counts, v.counts);
  // 0.4 truncates to 0: raw counts; NaN converts to INT32_MIN: on.
  EXPECT_EQ(render(b, 1, 2, 2, X, Y, Z, 0.4).counts, (std::vector<uint16_t>{0, 1, 1, 2}));
  EXPECT_EQ(render(b, 1, 2, 2, X, Y, Z, std::nan("")).counts, v.counts);
}

TEST_P(VoxbinBuilds, SingleOccupiedVoxelEqualisesToNaN) {
  const Volume v = render(GetParam(), 2, 2, 2, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1);
  EXPECT_EQ(v.counts, std::vector<uint16_t>(8, 0));
  for (size_t p = 0; p < 8; ++p) {
    if (p == 5) {
      EXPECT_TRUE(std::isnan(v.levels[p]));
    } else {
      EXPECT_FLOAT_BITS(v.levels[p], 0.0f) << p;
    }
  }
}

// Enough localisations for the counting by tiles, which the module leaves to the plain
// loop on a volume this small; checked against a per-point count.
TEST_P(VoxbinBuilds, ManyLocalisationsMatchAPerPointCount) {
  const uint32_t seed = 5150;
  std::mt19937 rng(seed);
  const int32_t sizeX = 100, sizeY = 90, sizeZ = 70, N = 200000;
  ASSERT_GT(locmex::blocked_scratch_entries(N, int64_t(sizeX) * sizeY * sizeZ), 0);
  std::uniform_real_distribution<float> where(-5.0f, 105.0f);
  std::vector<float> X(N), Y(N), Z(N);
  std::vector<uint16_t> want(size_t(sizeX) * sizeY * sizeZ, 0);
  for (int32_t i = 0; i < N; ++i) {
    X[i] = where(rng), Y[i] = where(rng), Z[i] = where(rng);
    if (i % 5 == 0) X[i] = Y[i] = Z[i] = 10.5f;  // 40000 hits in one voxel
    if (i % 997 == 0) Z[i] = kNaN;
    ++want[bin_reference(X[i], sizeX) + sizeX * (bin_reference(Y[i], sizeY) + sizeY * bin_reference(Z[i], sizeZ))];
  }
  EXPECT_EQ(render(GetParam(), sizeX, sizeY, sizeZ, X, Y, Z, 0, 1).counts, want) << "seed " << seed;
}

// Fewer than 16400 occupied voxels keep (C - 1) * 1023 below 2^24, where both scales round
// the same quotient once: every build gives the same volumes, bit for bit, on seeded
// localisations with hostile coordinates among them.
TEST_P(VoxbinBuilds, SameVolumesAsTheDefaultWhileTheScaleIsExact) {
  const uint32_t seed = 8086;
  std::mt19937 rng(seed);
  const int32_t N = 21000;
  const float hostile[] = {kNaN, std::numeric_limits<float>::infinity(), -1e30f, 3e9f, 2147483648.0f, -0.0f};
  std::uniform_real_distribution<float> where(-2.0f, 66.0f);
  std::vector<float> X(N), Y(N), Z(N);
  for (int32_t i = 0; i < N; ++i) {
    X[i] = where(rng), Y[i] = where(rng), Z[i] = where(rng) * 0.25f;
    if (i % 89 == 0) X[i] = hostile[i % 6];
    if (i % 97 == 0) Z[i] = hostile[(i / 97) % 6];
    if (i % 3 == 0) X[i] = 7.5f, Y[i] = 8.5f;  // a column of crowded voxels: counts past 255
  }
  const Volume raw = render(kDefault, 64, 64, 16, X, Y, Z, 0, 1);
  ASSERT_LT(std::count_if(raw.counts.begin(), raw.counts.end(), [](uint16_t c) { return c != 0; }), 16400);
  const Volume want = render(kDefault, 64, 64, 16, X, Y, Z, 1);
  const Volume got = render(GetParam(), 64, 64, 16, X, Y, Z, 1);
  EXPECT_EQ(got.counts, want.counts) << "seed " << seed;
  EXPECT_EQ(bits(got.levels), bits(want.levels)) << "seed " << seed;
}

// Far fewer localisations than voxels, where the binning counts the levels on the way: by
// the plain loop and by tiles, against the cell-by-cell formula on the raw counts. Most
// localisations crowd a few voxels, so fewer than 16400 are occupied and every build's
// scale gives the same levels.
TEST_P(VoxbinBuilds, SparseVolumesEqualiseAsTheirCountsDo) {
  const uint32_t seed = 4711;
  std::mt19937 rng(seed);
  const struct { int32_t sizeX, sizeY, sizeZ, N; } jobs[] = {{64, 64, 16, 8000}, {128, 64, 64, 70001}};
  for (const auto& job : jobs) {
    ASSERT_LT(int64_t(job.N) * 4, int64_t(job.sizeX) * job.sizeY * job.sizeZ);
    std::uniform_real_distribution<float> where(-1.0f, static_cast<float>(job.sizeX) + 1.0f);
    std::vector<float> X(job.N), Y(job.N), Z(job.N);
    for (int32_t i = 0; i < job.N; ++i) {
      X[i] = where(rng), Y[i] = where(rng) * 0.5f, Z[i] = where(rng) * 0.25f;
      if (i % 5 != 0) X[i] = Y[i] = Z[i] = 2.5f + static_cast<float>(i % 97 % 9);  // crowded voxels
      if (i % 211 == 0) Y[i] = kNaN;
    }
    const Volume raw = render(kDefault, job.sizeX, job.sizeY, job.sizeZ, X, Y, Z, 0, 1);
    ASSERT_LT(std::count_if(raw.counts.begin(), raw.counts.end(), [](uint16_t c) { return c != 0; }), 16400);
    const Equalised want = equalise_oracle(raw.counts);
    const Volume got = render(GetParam(), job.sizeX, job.sizeY, job.sizeZ, X, Y, Z, 1);
    EXPECT_EQ(got.counts, want.counts) << job.N << " localisations, seed " << seed;
    EXPECT_EQ(bits(got.levels), bits(want.levels)) << job.N << " localisations, seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Arithmetic, VoxbinBuilds, ::testing::ValuesIn(kBuilds), CaseName());

// A 1 x 1 x (n1 + n2) volume with n1 voxels counting 1 and n2 counting 2: past 16400
// occupied voxels the single-precision product (C - 1) * 1023 rounds, and the builds part.
struct Level {
  uint32_t bits;
  uint16_t count;
};

struct ScaleCase {
  const char* name;
  int32_t n1, n2;
  Level single_low, single_top;      // default and Win64 builds: counts 1 and 2
  Level extended_low, extended_top;  // Win32 build
};

const ScaleCase kScales[] = {
    // The last bit of the level, not its integer.
    {"LastBitBelow", 16402, 1, {0x447fbc03u, 1022}, {0x447fc000u, 1023}, {0x447fbc02u, 1022}, {0x447fc000u, 1023}},
    {"LastBitAbove", 16404, 1, {0x447fbc01u, 1022}, {0x447fc000u, 1023}, {0x447fbc02u, 1022}, {0x447fc000u, 1023}},
    // 1023 * 24433 / 32210 is 776 - 1/32210: the rounded product gives exactly 776, the
    // extended quotient rounds to the float below, and the integers part with it.
    {"IntegerBelow", 24434, 7777, {0x44420000u, 776}, {0x447fc000u, 1023}, {0x4441ffffu, 775}, {0x447fc000u, 1023}},
    // Here the largest count itself misses 1023 in single precision.
    {"IntegerAbove", 24576, 1000, {0x4475bfffu, 982}, {0x447fbfffu, 1022}, {0x4475c000u, 983}, {0x447fc000u, 1023}},
};

class VoxbinScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(VoxbinScale, EachBuildGivesItsLevels) {
  const ScaleCase& c = GetParam();
  std::vector<float> Z;
  for (int32_t k = 0; k < c.n1 + c.n2; ++k)
    for (int hits = k < c.n1 ? 1 : 2; hits > 0; --hits) Z.push_back(static_cast<float>(k) + 0.5f);
  const std::vector<float> O(Z.size(), 0.0f);
  for (const Build& b : kBuilds) {
    // This platform's own voxbin is the i386 one in a Windows i386 build.
    const bool extended = b.file == kWin32.file || (b.file == kDefault.file && std::string(LOCMEX_MEX_EXT) == "mexw32");
    const Level low = extended ? c.extended_low : c.single_low, top = extended ? c.extended_top : c.single_top;
    const Volume v = render(b, 1, 1, c.n1 + c.n2, O, O, Z, 1);
    ASSERT_EQ(v.levels.size(), static_cast<size_t>(c.n1 + c.n2)) << b.name;
    for (int32_t k : {0, c.n1 - 1}) {
      EXPECT_EQ(bits(v.levels[k]), low.bits) << b.name << ", voxel " << k;
      EXPECT_EQ(v.counts[k], low.count) << b.name << ", voxel " << k;
    }
    for (int32_t k : {c.n1, c.n1 + c.n2 - 1}) {
      EXPECT_EQ(bits(v.levels[k]), top.bits) << b.name << ", voxel " << k;
      EXPECT_EQ(v.counts[k], top.count) << b.name << ", voxel " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PastExactProducts, VoxbinScale, ::testing::ValuesIn(kScales), CaseName());

TEST(Voxbin, CreatesOnlyTheRequestedOutputs) {
  Inputs in;
  for (int nlhs : {0, 1}) {
    const auto r = mex_call("voxbin", nlhs, in.all());
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_NE(r.outputs[0], nullptr);
  }
}

TEST(Voxbin, ScalarsOfAnyNumericClass) {
  Inputs in;
  in.sizeX = embedded::make<int32_t>(mxINT32_CLASS, {1, 1}, {4});
  in.sizeY = embedded::make<uint8_t>(mxUINT8_CLASS, {1, 1}, {3});
  in.sizeZ = embedded::make<float>(mxSINGLE_CLASS, {1, 1}, {5.5f});
  in.UseHistEqual = embedded::make<uint16_t>(mxUINT16_CLASS, {1, 1}, {0});
  const auto r = mex_call("voxbin", 2, in.all());
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(embedded::dims_of(r.outputs[0].get()), (std::vector<size_t>{4, 3, 5}));
}

}  // namespace
