#include "call_arrays.h"

#include <cstring>
#include <limits>

namespace locmex_call {

namespace {

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw matfile::Error("variable '" + name + "': " + what);
}

size_t to_size(uint64_t v, const std::string& name) {
  if (v > std::numeric_limits<size_t>::max()) fail(name, "a dimension does not fit this machine's sizes");
  return static_cast<size_t>(v);
}

}  // namespace

embedded::Array to_array(const matfile::Variable& v) {
  std::vector<size_t> dims;
  for (uint64_t d : v.dims) dims.push_back(to_size(d, v.name));
  embedded::Array a;
  try {
    if (v.cls == mxCELL_CLASS || v.cls == mxSTRUCT_CLASS) return embedded::make_class_only(v.cls, dims);
    if (v.sparse) {
      a = embedded::make_sparse(v.cls, dims[0], dims[1], to_size(v.count(), v.name), v.complex);
      for (size_t k = 0; k < v.rows.size(); ++k) embedded::sparse_rows(a.get())[k] = static_cast<size_t>(v.rows[k]);
      for (size_t k = 0; k < v.starts.size(); ++k)
        embedded::sparse_starts(a.get())[k] = static_cast<size_t>(v.starts[k]);
    } else {
      a = embedded::make_numeric(v.cls, dims, v.complex);
    }
  } catch (const embedded::HostError& e) {
    fail(v.name, "the host cannot make it: " + e.message);
  }
  if (!v.real.empty()) std::memcpy(embedded::data_of(a.get()), v.real.data(), v.real.size());
  if (!v.imag.empty()) std::memcpy(embedded::imag_of(a.get()), v.imag.data(), v.imag.size());
  return a;
}

matfile::Variable to_variable(const std::string& name, const mxArray* a) {
  matfile::Variable v;
  v.name = name;
  v.cls = embedded::class_of(a);
  if (v.cls == mxCELL_CLASS || v.cls == mxSTRUCT_CLASS)
    fail(name, std::string("it is a ") + matfile::class_name(v.cls) + " array, whose contents the host does not hold");
  for (size_t d : embedded::dims_of(a)) v.dims.push_back(d);
  v.complex = embedded::is_complex(a);
  v.sparse = embedded::is_sparse(a);
  const size_t bytes = embedded::stored_of(a) * embedded::element_size(v.cls);
  const auto* real = static_cast<const unsigned char*>(embedded::data_of(a));
  const auto* imag = static_cast<const unsigned char*>(embedded::imag_of(a));
  if (bytes) v.real.assign(real, real + bytes);
  if (bytes && v.complex) v.imag.assign(imag, imag + bytes);
  if (v.sparse) {
    const size_t* rows = embedded::sparse_rows(a);
    const size_t* starts = embedded::sparse_starts(a);
    v.rows.assign(rows, rows + embedded::stored_of(a));
    v.starts.assign(starts, starts + v.dims[1] + 1);
  }
  return v;
}

}  // namespace locmex_call
