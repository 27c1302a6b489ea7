// The API-version export: tells the host which release built the module and which
// interface level it calls. Values come from the build (add_mex RELEASE).
#include "mex_host.h"

extern "C" void mexfilerequiredapiversion(unsigned int* release, unsigned int* api) {
  release[0] = LOCMEX_API_RELEASE;
  api[0] = LOCMEX_API_WORD;
}
