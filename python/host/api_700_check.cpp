// Compiles only while api_700.h agrees with what host/mex_host.h declares at level 700:
// C functions of one name with two types do not compile together.
#define LOCMEX_API_700
#include "mex_host.h"

#include "api_700.h"
