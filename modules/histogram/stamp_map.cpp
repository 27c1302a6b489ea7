// stamp_map(sizeY, sizeX, Y, X, T): image whose pixels hold the T of the last
// localisation that fell in them, 0 where none fell. Row from Y bounded by sizeY, column
// from X bounded by sizeX; the usage text is pix_bin's.
#include "render_gateway.h"

namespace {

enum { IN_sizeY, IN_sizeX, IN_Y, IN_X, IN_T, IN_COUNT };
enum { OUT_image };

// The usage text of 2011 with its expanded keyword lines: callers match it byte for byte.
const char kUsage[] =
    "Must input sizeX,sizeY,X,Y,UseHistEqual!\n"
    "$Rev: 56 $\n"
    "$Date: 2011-09-28 13:29:18 -0600 (Wed, 28 Sep 2011) $\n"
    "$Author: locmex $\n"
    "$HeadURL: locmex/histogram/stamp_map.cpp $";

}  // namespace

extern "C" void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;
  if (nrhs != IN_COUNT) fail("MATLAB:WrongNumberOfInputs", kUsage);
  if (mxGetClassID(prhs[IN_Y]) != mxSINGLE_CLASS)
    fail(kIdPrecision, "Y array inputs must be comprised of single floats!\n");
  if (mxGetClassID(prhs[IN_X]) != mxSINGLE_CLASS)
    fail(kIdPrecision, "X array inputs must be comprised of single floats!\n");
  if (mxGetClassID(prhs[IN_T]) != mxSINGLE_CLASS)
    fail(kIdPrecision, "T array inputs must be comprised of single floats!\n");
  const int32_t sizeY = read_int32(prhs[IN_sizeY], "sizeY", kIdType, "sizeY must be a non-empty numeric array.\n");
  const int32_t sizeX = read_int32(prhs[IN_sizeX], "sizeX", kIdType, "sizeX must be a non-empty numeric array.\n");
  // The second input is tested first.
  if (sizeX < 1) fail(kIdRange, "sizeX must be larger than 0\n");
  if (sizeY < 1) fail(kIdRange, "sizeY must be larger than 0\n");

  require_not_row(prhs[IN_Y], "Y", kIdSize);
  const size_t N = rows_of(prhs[IN_Y]);
  require_plain_values(prhs[IN_Y], "Y", "it", N, kIdSize, kIdType);
  require_plain_values(prhs[IN_X], "X", "Y", N, kIdSize, kIdType);
  require_plain_values(prhs[IN_T], "T", "Y", N, kIdSize, kIdType);
  require_count32(N, kIdSize, "Y may have at most 2147483647 rows.\n");
  require_count32(uint64_t(sizeY) * uint64_t(sizeX), kIdSize, "The image may have at most 2147483647 pixels.\n");

  const auto* Y = static_cast<const float*>(mxGetData(prhs[IN_Y]));
  const auto* X = static_cast<const float*>(mxGetData(prhs[IN_X]));
  const auto* T = static_cast<const float*>(mxGetData(prhs[IN_T]));
  const mwSize dims[2] = {static_cast<mwSize>(sizeY), static_cast<mwSize>(sizeX)};
  plhs[OUT_image] = mxCreateNumericArray(2, dims, mxSINGLE_CLASS, mxREAL);
  auto* image = static_cast<float*>(mxGetData(plhs[OUT_image]));
  prefer_huge_pages(image, sizeof(float) * size_t(sizeY) * size_t(sizeX));

  stamp_points(Y, X, T, static_cast<int32_t>(N), sizeY, sizeX, image);
}
