// libmex of the embedded host: the error calls. They throw, so they never return to
// the module, and the call helper turns the exception into the call's error.
#include "embedded_host.h"

extern "C" {

EMBEDDED_API void mexErrMsgTxt(const char* text) { throw embedded::HostError("", text ? text : ""); }

// Texts are taken literally: locmex passes no format arguments.
EMBEDDED_API void mexErrMsgIdAndTxt(const char* id, const char* text, ...) {
  throw embedded::HostError(id ? id : "", text ? text : "");
}
}
