// host_probe(mode, x): misbehaves in the way mode names; mode 0 is a clean call.
#include <cstring>
#include <stdexcept>

#include "mex_host.h"

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const int32_t mode = locmex::trunc_to_int32(mxGetScalar(prhs[0]));
  const mwSize one[2] = {1, 1};
  switch (mode) {
    case 1: mxCalloc(4, 4); break;                                                  // scratch leaked
    case 2: mxCreateNumericArray(2, one, mxDOUBLE_CLASS, mxREAL); break;            // array leaked
    case 3: plhs[1] = mxCreateNumericArray(2, one, mxDOUBLE_CLASS, mxREAL); break;  // slot overrun
    case 4: return;                                                                 // requested slot unset
    case 5:
      if (nrhs > 1) *mxGetPr(prhs[1]) = 7;
      break;  // input written
    case 6: throw std::runtime_error("escaped");
    case 7: mxCalloc(1, 1); mexErrMsgIdAndTxt("probe:late", "after allocating");
    case 8: {
      int local;
      mxFree(&local);
      break;
    }  // foreign free
    case 9: plhs[0] = mxCreateNumericArray(2, one, mxDOUBLE_CLASS, mxREAL); mexErrMsgTxt("after creating");
    default: break;
  }
  plhs[0] = mxCreateNumericArray(2, one, mxDOUBLE_CLASS, mxREAL);
}
