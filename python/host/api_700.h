// The 32-bit forms of the host's calls, which py_host.cpp defines beside the 64-bit ones.
// api_700_check.cpp holds them to the declarations the 700-level modules (voxbin) see.
#ifndef LOCMEX_PY_API_700_H
#define LOCMEX_PY_API_700_H

#include "mex_types.h"

extern "C" {
const int* mxGetDimensions_700(const mxArray* a);
int mxGetNumberOfDimensions_700(const mxArray* a);
mxArray* mxCreateNumericArray_700(int ndim, const int* dims, mxClassID cls, mxComplexity flag);
mxArray* mxCreateNumericMatrix_700(int m, int n, mxClassID cls, mxComplexity flag);
}

#endif
