// [red, green, blue] = rgb_split(image, colormap, minvalue, maxvalue): a single image
// through an N x 3 colormap into three uint8 channels of the image's shape. Limits not
// given come from the image. A channel byte is the low 8 bits of the colour times 255
// truncated, also when that product lies beyond the 32-bit range.
#include "channel_split.h"
#include "mex_host.h"
#include "output_pages.h"

namespace {

enum { IN_image, IN_colormap, IN_minvalue, IN_maxvalue };
enum { OUT_red, OUT_green, OUT_blue, OUT_COUNT };

const char kIdType[] = "rgbsplit:WrongType";

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;
  if (nrhs < IN_minvalue)  // image and colormap are required
    fail("rgbsplit:WrongNumberOfInputs", "Must input image,colormap, optional: minvalue,maxvalue");
  if (mxGetClassID(prhs[IN_image]) != mxSINGLE_CLASS)
    fail("rgbsplit:WrongPrecision", "input image must be comprised of single floats!\n");
  if (mxGetClassID(prhs[IN_colormap]) != mxDOUBLE_CLASS)
    fail("rgbsplit:WrongPrecision", "colormap must be comprised of double floats!\n");
  const auto* image = static_cast<const float*>(mxGetData(prhs[IN_image]));
  const auto* colormap = static_cast<const double*>(mxGetData(prhs[IN_colormap]));
  const bool min_given = nrhs > IN_minvalue;
  const bool max_given = nrhs > IN_maxvalue;
  const float minvalue =
      min_given ? read_single(prhs[IN_minvalue], "minvalue", kIdType, "minvalue must be a non-empty numeric array\n")
                : 0.0f;
  const float maxvalue =
      max_given ? read_single(prhs[IN_maxvalue], "maxvalue", kIdType, "maxvalue must be a non-empty numeric array\n")
                : 0.0f;
  const size_t numel = mxGetNumberOfElements(prhs[IN_image]);
  const mwSize* map_dims = mxGetDimensions(prhs[IN_colormap]);
  if (map_dims[1] != 3) fail("rgbsplit:Wrong Input Size", "color map must be N x 3\n");
  const size_t rows = static_cast<size_t>(map_dims[0]);

  // Beyond the size check: what this module refuses instead of reading what is not there.
  require_dense(prhs[IN_image], kIdType, "input image must be a dense real array\n");
  require_real(prhs[IN_image], kIdType, "input image must be a dense real array\n");
  require_dense(prhs[IN_colormap], kIdType, "colormap must be a dense real array\n");
  require_real(prhs[IN_colormap], kIdType, "colormap must be a dense real array\n");
  require_count32(numel, "rgbsplit:TooLarge", "input image may have at most 2147483647 elements\n");
  require_count32(rows, "rgbsplit:TooLarge", "color map may have at most 2147483647 rows\n");
  // N x 3 x 0 holds no value although it has rows.
  if (rows == 0) fail("rgbsplit:EmptyColormap", "color map must hold at least one colour\n");
  require_values(prhs[IN_colormap], 3 * static_cast<uint64_t>(rows), "rgbsplit:EmptyColormap",
                 "color map must hold at least one colour\n");

  const mwSize ndim = mxGetNumberOfDimensions(prhs[IN_image]);
  const mwSize* dims = mxGetDimensions(prhs[IN_image]);
  const int outputs = nlhs < 1 ? 1 : (nlhs < OUT_COUNT ? nlhs : OUT_COUNT);
  uint8_t* channel[OUT_COUNT] = {nullptr, nullptr, nullptr};
  for (int c = 0; c < outputs; ++c) {
    plhs[c] = mxCreateNumericArray(ndim, dims, mxUINT8_CLASS, mxREAL);
    channel[c] = static_cast<uint8_t*>(mxGetData(plhs[c]));
    prefer_huge_pages(channel[c], numel);
  }
  rgb_split_channels(image, static_cast<int32_t>(numel), colormap, static_cast<int32_t>(rows),
                     min_given ? &minvalue : nullptr, max_given ? &maxvalue : nullptr, channel[OUT_red],
                     channel[OUT_green], channel[OUT_blue]);
}
