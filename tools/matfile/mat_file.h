// MAT-file level 5 without compression, as MATLAB and Octave write it with save -v6 and
// scipy with savemat: the reader and writer of locmex_call. Plain C++17 over bytes, with
// no host, no file-system calls beyond a binary stream, and explicit little-endian
// decoding, so the same source builds for every platform the modules ship for.
#ifndef LOCMEX_MAT_FILE_H
#define LOCMEX_MAT_FILE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex_types.h"

namespace matfile {

// Data types of the file's data elements.
enum : uint32_t {
  miINT8 = 1,
  miUINT8 = 2,
  miINT16 = 3,
  miUINT16 = 4,
  miINT32 = 5,
  miUINT32 = 6,
  miSINGLE = 7,
  miDOUBLE = 9,
  miINT64 = 12,
  miUINT64 = 13,
  miMATRIX = 14,
  miCOMPRESSED = 15,
  miUTF8 = 16,
  miUTF16 = 17,
  miUTF32 = 18
};

// A bad, truncated or unsupported file; the text names the variable where one is known.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One variable. Numeric, logical and char arrays hold their values; sparse arrays (double
// or logical) their stored values and indices; cell and struct arrays only their class
// and dimensions.
struct Variable {
  std::string name;
  mxClassID cls = mxDOUBLE_CLASS;
  std::vector<uint64_t> dims;  // at least two entries, as stored
  bool complex = false;
  bool sparse = false;
  // count() elements of the class in the machine's own byte order: every element for a
  // dense array, the nnz stored values for a sparse one (logical: one byte, char: one
  // UTF-16 code unit). imag is empty unless complex.
  std::vector<unsigned char> real, imag;
  std::vector<uint64_t> rows;    // sparse: the row of each stored value
  std::vector<uint64_t> starts;  // sparse: columns + 1 offsets into rows, starts[0] = 0

  uint64_t numel() const;
  uint64_t count() const;  // elements held in real (and imag)
};

// Bytes of one element of a class held in real/imag; 0 for cell, struct and the rest.
size_t element_size(mxClassID cls);
// "double", "uint16", "cell", ...
const char* class_name(mxClassID cls);

// Every variable of a file, in file order. Throws Error.
std::vector<Variable> read(const unsigned char* data, size_t size);
std::vector<Variable> read_file(const std::string& path);

// A file holding the variables in order. Throws Error for what it cannot write: cell and
// struct arrays (their contents are not held), names that are not valid, and variables
// whose values do not fit their dimensions.
std::vector<unsigned char> write(const std::vector<Variable>& variables);
void write_file(const std::string& path, const std::vector<Variable>& variables);

// Variables built from values, for writers of results and for tests.
Variable char_row(const std::string& name, const std::string& text);  // one code unit per byte
Variable double_scalar(const std::string& name, double value);
// The text of a char variable, each code unit above 255 as '?'.
std::string text_of(const Variable& v);
// A name from a file as messages show it: printable ASCII, at most 64 characters and "...",
// so that a hostile file cannot garble a terminal.
std::string printable(const std::string& name);

}  // namespace matfile

#endif
