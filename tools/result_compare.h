// Comparing the results of one call made through two builds or hosts: every variable by
// class, dimensions and bits, errors by identifier and text. Portable like the reader, so
// every platform's build can be checked against the same reference.
#ifndef LOCMEX_RESULT_COMPARE_H
#define LOCMEX_RESULT_COMPARE_H

#include <map>
#include <string>
#include <vector>

#include "mat_file.h"

namespace matfile {

struct CompareRules {
  // Non-empty: the actual results come from Octave, which raised the errors of this
  // function with "<function>: " before the text and one trailing newline dropped.
  std::string octave_function;
  // A NaN without payload matches one of the other sign: processors differ in the sign
  // of the NaN that arithmetic makes. Copied NaNs carry payloads and still match exactly.
  bool either_sign_default_nan = false;
};

// What differs between the expected and the actual variables, one line each; empty when
// they are the same. Dimensions compare without trailing singletons beyond the second.
std::vector<std::string> differences(const std::vector<Variable>& expected, const std::vector<Variable>& actual,
                                     const CompareRules& rules);

// Pinned results of one build: for each call name, the variables that build gives
// where it differs from the reference, written as text, one variable a line:
//   call <call name>
//   <variable> <class> <dims, e.g. 2x1> [complex] <element bits in hex>... [imaginary bits...]
// '#' starts a comment. Sparse, cell and struct variables cannot be pinned.
using Pins = std::map<std::string, std::vector<Variable>>;
Pins parse_pins(const std::string& text);                                               // throws Error
std::string format_pins(const std::string& call, const std::vector<Variable>& result);  // throws Error

}  // namespace matfile

#endif
