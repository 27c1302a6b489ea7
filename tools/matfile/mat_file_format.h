// What the reader, the writer and the value builders of the MAT-file code share: the
// file's numbering of array classes and flags, and the classes a variable can have.
#ifndef LOCMEX_MAT_FILE_FORMAT_H
#define LOCMEX_MAT_FILE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "mat_file.h"

namespace matfile {

// Array classes the file numbers apart from mxClassID's.
constexpr uint32_t kObjectClass = 3, kSparseClass = 5, kFunctionClass = 16, kOpaqueClass = 17;
constexpr uint32_t kComplexFlag = 0x08, kLogicalFlag = 0x02;

[[noreturn]] inline void fail(const std::string& where, const std::string& what) { throw Error(where + ": " + what); }

// The classes a variable can have: name, bytes of one element held, and the data type the
// writer stores them as (0: not written).
struct ClassInfo {
  mxClassID cls;
  const char* name;
  size_t size;
  uint32_t stored_as;
};

inline constexpr ClassInfo kClasses[] = {
    {mxCELL_CLASS, "cell", 0, 0},
    {mxSTRUCT_CLASS, "struct", 0, 0},
    {mxLOGICAL_CLASS, "logical", 1, miUINT8},
    {mxCHAR_CLASS, "char", 2, miUTF16},  // as Octave writes char rows; scipy reads uint16 text bytewise
    {mxDOUBLE_CLASS, "double", 8, miDOUBLE},
    {mxSINGLE_CLASS, "single", 4, miSINGLE},
    {mxINT8_CLASS, "int8", 1, miINT8},
    {mxUINT8_CLASS, "uint8", 1, miUINT8},
    {mxINT16_CLASS, "int16", 2, miINT16},
    {mxUINT16_CLASS, "uint16", 2, miUINT16},
    {mxINT32_CLASS, "int32", 4, miINT32},
    {mxUINT32_CLASS, "uint32", 4, miUINT32},
    {mxINT64_CLASS, "int64", 8, miINT64},
    {mxUINT64_CLASS, "uint64", 8, miUINT64},
};

inline const ClassInfo* class_info(mxClassID cls) {
  for (const ClassInfo& c : kClasses)
    if (c.cls == cls) return &c;
  return nullptr;
}

}  // namespace matfile

#endif
