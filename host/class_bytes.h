// Bytes of one element of a class, for the hosts that store arrays (the embedded host and
// the Python binding's); 0 for classes that hold no values of their own (cell, struct).
#ifndef LOCMEX_CLASS_BYTES_H
#define LOCMEX_CLASS_BYTES_H

#include <cstddef>

#include "mex_types.h"

namespace locmex_host {

inline size_t class_bytes(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return 1;
    default: return 0;
  }
}

}  // namespace locmex_host

#endif
