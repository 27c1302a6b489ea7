// voxbin(sizeX, sizeY, sizeZ, X, Y, Z, UseHistEqual): 3D histogram volume of
// localisations, with optional equalisation to the levels 0..1023. Message-only errors,
// 32-bit dimension interface.
#include "render_gateway.h"

namespace {

enum { IN_sizeX, IN_sizeY, IN_sizeZ, IN_X, IN_Y, IN_Z, IN_UseHistEqual, IN_COUNT };
enum { OUT_counts, OUT_levels };

const char kClassText[] = "Array inputs must be comprised of single floats!\n";

// The arithmetic of this build, set by the build system: the Windows builds take each
// floor in double precision, the x86-64 one forms the linear index in 64 bits, and the
// i386 one evaluates the equalisation scale in extended precision.
#if defined(LOCMEX_VOXBIN_DOUBLE_FLOOR)
constexpr bool kWidenedFloor = true;
#else
constexpr bool kWidenedFloor = false;
#endif
#if defined(LOCMEX_VOXBIN_INDEX64)
constexpr bool kIndex64 = true;
#else
constexpr bool kIndex64 = false;
#endif
#if defined(LOCMEX_VOXBIN_EXTENDED_SCALE)
constexpr locmex::LevelScale kScale = locmex::LevelScale::extended_precision;
#else
constexpr locmex::LevelScale kScale = locmex::LevelScale::single_precision;
#endif
constexpr locmex::VoxelArithmetic kArithmetic = {kWidenedFloor, kIndex64};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;
  if (nrhs != IN_COUNT) fail(nullptr, "Must input sizeX,sizeY,sizeZ,X,Y,Z,UseHistEqual!\n");
  if (mxGetClassID(prhs[IN_X]) != mxSINGLE_CLASS) fail(nullptr, kClassText);
  if (mxGetClassID(prhs[IN_Y]) != mxSINGLE_CLASS) fail(nullptr, kClassText);
  if (mxGetClassID(prhs[IN_Z]) != mxSINGLE_CLASS) fail(nullptr, kClassText);
  const int32_t sizeX = read_int32(prhs[IN_sizeX], "sizeX", nullptr, "sizeX must be a non-empty numeric array.\n");
  const int32_t sizeY = read_int32(prhs[IN_sizeY], "sizeY", nullptr, "sizeY must be a non-empty numeric array.\n");
  const int32_t sizeZ = read_int32(prhs[IN_sizeZ], "sizeZ", nullptr, "sizeZ must be a non-empty numeric array.\n");
  const int32_t UseHistEqual =
      read_int32(prhs[IN_UseHistEqual], "UseHistEqual", nullptr, "UseHistEqual must be a non-empty numeric array.\n");
  if (sizeX < 1) fail(nullptr, "sizeX must be larger than 0\n");
  if (sizeY < 1) fail(nullptr, "sizeY must be larger than 0\n");
  if (sizeZ < 1) fail(nullptr, "sizeZ must be larger than 0\n");

  require_not_row(prhs[IN_X], "X", nullptr);
  const size_t N = rows_of(prhs[IN_X]);
  require_plain_values(prhs[IN_X], "X", "it", N, nullptr, nullptr);
  require_plain_values(prhs[IN_Y], "Y", "X", N, nullptr, nullptr);
  require_plain_values(prhs[IN_Z], "Z", "X", N, nullptr, nullptr);
  require_count32(N, nullptr, "X may have at most 2147483647 rows.\n");
  // Three sizes of up to 2^31 - 1 overflow even 64 bits: stop once the product is too large.
  const uint64_t plane = uint64_t(sizeX) * uint64_t(sizeY);
  const uint64_t voxels = plane > kMaxCount32 ? plane : plane * uint64_t(sizeZ);
  require_count32(voxels, nullptr, "The volume may have at most 2147483647 voxels.\n");

  const auto* X = static_cast<const float*>(mxGetData(prhs[IN_X]));
  const auto* Y = static_cast<const float*>(mxGetData(prhs[IN_Y]));
  const auto* Z = static_cast<const float*>(mxGetData(prhs[IN_Z]));
  const mwSize dims[3] = {static_cast<mwSize>(sizeX), static_cast<mwSize>(sizeY), static_cast<mwSize>(sizeZ)};
  plhs[OUT_counts] = mxCreateNumericArray(3, dims, mxUINT16_CLASS, mxREAL);
  if (nlhs > OUT_levels) plhs[OUT_levels] = mxCreateNumericArray(3, dims, mxSINGLE_CLASS, mxREAL);
  auto* counts = static_cast<uint16_t*>(mxGetData(plhs[OUT_counts]));
  auto* levels = nlhs > OUT_levels ? static_cast<float*>(mxGetData(plhs[OUT_levels])) : nullptr;
  prefer_huge_pages(counts, sizeof(uint16_t) * size_t(voxels));
  prefer_huge_pages(levels, sizeof(float) * size_t(voxels));

  const VoxbinJob job{X, Y, Z, static_cast<int32_t>(N), sizeX, sizeY, sizeZ, UseHistEqual != 0, kArithmetic, kScale};
  const RenderScratch plan = voxbin_scratch(job);
  void* scratch = job_scratch(plan);
  voxbin_volume(job, plan, scratch, counts, levels);
  mxFree(scratch);
}
