// [out1, ...] = outputs_only(layout, in1, ...): the host's part of a module call and
// nothing else. Takes the data of every input as a module does, creates the outputs layout
// describes and writes one byte of each of their pages, as a module filling them would;
// computes nothing. layout is a double matrix, one row per output: class ID, flags (1: the
// huge-page hint the renderers give their outputs), number of dimensions, dimensions.
#include "mex_host.h"
#include "output_pages.h"

namespace {

constexpr size_t kPage = 4096;
constexpr int kMaxDims = 8;

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using namespace locmex;
  if (nrhs < 1 || mxGetClassID(prhs[0]) != mxDOUBLE_CLASS || mxIsSparse(prhs[0]) || mxIsComplex(prhs[0]))
    fail("outputs_only:layout", "outputs_only(layout, ...): layout must be a real double matrix");
  const size_t rows = mxGetM(prhs[0]), columns = mxGetN(prhs[0]);
  const double* layout = mxGetPr(prhs[0]);
  if (rows < static_cast<size_t>(nlhs < 1 ? 1 : nlhs) || columns < 3 || columns > 3 + kMaxDims)
    fail("outputs_only:layout", "outputs_only: layout needs a row per output and 3 to 11 columns");
  for (int k = 1; k < nrhs; ++k) {
    const mxClassID c = mxGetClassID(prhs[k]);
    if (c >= mxDOUBLE_CLASS && c <= mxUINT64_CLASS) (void)mxGetData(prhs[k]);
  }
  const int outputs = nlhs < 1 ? 1 : nlhs;
  for (int o = 0; o < outputs; ++o) {
    auto at = [&](size_t column) { return layout[static_cast<size_t>(o) + column * rows]; };
    const mwSize ndim = static_cast<mwSize>(at(2));
    if (ndim < 2 || static_cast<size_t>(ndim) > columns - 3)
      fail("outputs_only:layout", "outputs_only: a row's dimensions do not fit layout");
    mwSize dims[kMaxDims];
    for (mwSize d = 0; d < ndim; ++d) dims[d] = static_cast<mwSize>(at(3 + static_cast<size_t>(d)));
    const auto cls = static_cast<mxClassID>(static_cast<int>(at(0)));
    plhs[o] = mxCreateNumericArray(ndim, dims, cls, mxREAL);
    auto* bytes = static_cast<unsigned char*>(mxGetData(plhs[o]));
    size_t size = 0;
    switch (cls) {
      case mxINT8_CLASS:
      case mxUINT8_CLASS: size = 1; break;
      case mxINT16_CLASS:
      case mxUINT16_CLASS: size = 2; break;
      case mxSINGLE_CLASS:
      case mxINT32_CLASS:
      case mxUINT32_CLASS: size = 4; break;
      default: size = 8;
    }
    const size_t n = mxGetNumberOfElements(plhs[o]) * size;
    if (static_cast<int>(at(1)) & 1) prefer_huge_pages(bytes, n);
    volatile unsigned char* page = bytes;
    for (size_t b = 0; b < n; b += kPage) page[b] = 0;
  }
}
