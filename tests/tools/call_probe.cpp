// call_probe(mode, ...): shows locmex_call what arrived and how a module ends.
//   0: returns inputs 2, 3, ... unchanged, one per requested output
//   1: one row per further input: class, complex, sparse, numel, dimension count, first
//      three dimensions
//   2: raises an error with an identifier; 3: without one
//   4: leaks host memory; 5: returns [nlhs nrhs]
#include "mex_host.h"

extern "C" mxArray* mxDuplicateArray(const mxArray* a);

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const int32_t mode = locmex::trunc_to_int32(mxGetScalar(prhs[0]));
  const int outputs = nlhs > 1 ? nlhs : 1;
  if (mode == 0) {
    if (nrhs - 1 < outputs) mexErrMsgIdAndTxt("probe:echo", "fewer inputs than outputs to echo");
    for (int k = 0; k < outputs; ++k) plhs[k] = mxDuplicateArray(prhs[k + 1]);
    return;
  }
  if (mode == 1) {
    const mwSize rows = nrhs - 1;
    plhs[0] = mxCreateNumericMatrix(rows, 8, mxDOUBLE_CLASS, mxREAL);
    double* d = mxGetPr(plhs[0]);
    for (mwSize r = 0; r < rows; ++r) {
      const mxArray* a = prhs[r + 1];
      const mwSize ndim = mxGetNumberOfDimensions(a);
      const double row[5] = {static_cast<double>(mxGetClassID(a)), mxIsComplex(a) ? 1.0 : 0.0,
                             mxIsSparse(a) ? 1.0 : 0.0, static_cast<double>(mxGetNumberOfElements(a)),
                             static_cast<double>(ndim)};
      for (int c = 0; c < 5; ++c) d[r + c * rows] = row[c];
      for (mwSize c = 0; c < 3 && c < ndim; ++c) d[r + (5 + c) * rows] = static_cast<double>(mxGetDimensions(a)[c]);
    }
    return;
  }
  if (mode == 2) mexErrMsgIdAndTxt("probe:raised", "raised on request\n");
  if (mode == 3) mexErrMsgTxt("raised without identifier");
  if (mode == 4) mxCalloc(4, 4);
  plhs[0] = mxCreateNumericMatrix(1, 2, mxDOUBLE_CLASS, mxREAL);
  mxGetPr(plhs[0])[0] = nlhs;
  mxGetPr(plhs[0])[1] = nrhs;
}
