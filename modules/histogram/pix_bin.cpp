// pix_bin(sizeX, sizeY, X, Y, UseHistEqual): 2D histogram image of localisations, with
// optional equalisation to the levels 0..1023.
// Built twice: the current module, and (LOCMEX_PIX_BIN_EARLIER) the earlier build with
// its own texts.
#include "render_gateway.h"

namespace {

enum { IN_sizeX, IN_sizeY, IN_X, IN_Y, IN_UseHistEqual, IN_COUNT };
enum { OUT_counts, OUT_levels };

#if defined(LOCMEX_PIX_BIN_EARLIER)
constexpr bool kEarlier = true;
#else
constexpr bool kEarlier = false;
#endif

// The usage text of 2011 with its expanded keyword lines: callers match it byte for byte.
const char kUsage[] =
    "Must input sizeX,sizeY,X,Y,UseHistEqual!\n"
    "$Rev: 56 $\n"
    "$Date: 2011-09-28 12:29:18 -0700 (Wed, 28 Sep 2011) $\n"
    "$Author: locmex $\n"
    "$HeadURL: locmex/histogram/pix_bin.cpp $";
const char kUsageEarlier[] = "Must input sizeX,sizeY,X,Y,UseHistEqual!\n";

// The earlier build's row in the module table makes its errors message-only.
const char kIdCount[] = "MATLAB:WrongNumberOfInputs";

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;
  if (nrhs != IN_COUNT) fail(kIdCount, kEarlier ? kUsageEarlier : kUsage);
  if (mxGetClassID(prhs[IN_X]) != mxSINGLE_CLASS)
    fail(kIdPrecision, kEarlier ? "Array inputs must be comprised of single floats!\n"
                                : "X array inputs must be comprised of single floats!\n");
  if (mxGetClassID(prhs[IN_Y]) != mxSINGLE_CLASS)
    fail(kIdPrecision, kEarlier ? "Array inputs must be comprised of single floats!\n"
                                : "Y array inputs must be comprised of single floats!\n");
  const int32_t sizeX = read_int32(prhs[IN_sizeX], "sizeX", kIdType, "sizeX must be a non-empty numeric array.\n");
  const int32_t sizeY = read_int32(prhs[IN_sizeY], "sizeY", kIdType, "sizeY must be a non-empty numeric array.\n");
  const int32_t UseHistEqual =
      read_int32(prhs[IN_UseHistEqual], "UseHistEqual", kIdType, "UseHistEqual must be a non-empty numeric array.\n");
  // The second size is tested first, and each message names the other input.
  if (sizeY < 1) fail(kIdRange, "sizeX must be larger than 0\n");
  if (sizeX < 1) fail(kIdRange, "sizeY must be larger than 0\n");

  require_not_row(prhs[IN_X], "X", kIdSize);
  const size_t N = rows_of(prhs[IN_X]);
  require_plain_values(prhs[IN_X], "X", "it", N, kIdSize, kIdType);
  require_plain_values(prhs[IN_Y], "Y", "X", N, kIdSize, kIdType);
  require_count32(N, kIdSize, "X may have at most 2147483647 rows.\n");
  require_count32(uint64_t(sizeX) * uint64_t(sizeY), kIdSize, "The image may have at most 2147483647 pixels.\n");

  const auto* X = static_cast<const float*>(mxGetData(prhs[IN_X]));
  const auto* Y = static_cast<const float*>(mxGetData(prhs[IN_Y]));
  const mwSize dims[2] = {static_cast<mwSize>(sizeX), static_cast<mwSize>(sizeY)};
  plhs[OUT_counts] = mxCreateNumericArray(2, dims, mxUINT16_CLASS, mxREAL);
  if (nlhs > OUT_levels) plhs[OUT_levels] = mxCreateNumericArray(2, dims, mxSINGLE_CLASS, mxREAL);
  auto* counts = static_cast<uint16_t*>(mxGetData(plhs[OUT_counts]));
  auto* levels = nlhs > OUT_levels ? static_cast<float*>(mxGetData(plhs[OUT_levels])) : nullptr;
  prefer_huge_pages(counts, sizeof(uint16_t) * size_t(sizeX) * size_t(sizeY));
  prefer_huge_pages(levels, sizeof(float) * size_t(sizeX) * size_t(sizeY));

  const PixBinJob job{X, Y, static_cast<int32_t>(N), sizeX, sizeY, UseHistEqual != 0};
  const RenderScratch plan = pix_bin_scratch(job);
  void* scratch = job_scratch(plan);
  pix_bin_image(job, plan, scratch, counts, levels);
  mxFree(scratch);
}
