// Between the variables of a MAT-file and the arrays of the embedded host: what
// locmex_call hands to a module and what it writes back.
#ifndef LOCMEX_CALL_ARRAYS_H
#define LOCMEX_CALL_ARRAYS_H

#include <string>

#include "embedded_host.h"
#include "mat_file.h"

namespace locmex_call {

// The array a module receives for a variable. Throws matfile::Error naming the variable
// when the host cannot hold it.
embedded::Array to_array(const matfile::Variable& v);

// A variable holding everything the array holds. Throws matfile::Error for cell and
// struct arrays, whose contents the host does not hold.
matfile::Variable to_variable(const std::string& name, const mxArray* a);

}  // namespace locmex_call

#endif
