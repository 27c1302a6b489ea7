// The extension of one module, locmex._<function>: call(nargout, inputs) runs the module's
// own gateway through the binding's host. Each input comes as the raw layer prepares it,
// (class id, dimensions, sparse, real data, imaginary data), the data as one-dimensional
// contiguous numpy arrays holding the stored elements in column-major order, or None.
// Returns (outputs, None), the outputs as Fortran-ordered numpy arrays that own the
// host's blocks, or ((), (identifier, message)) when the module raised an error.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>

#include "py_host.h"

#if !defined(LOCMEX_PY_MODULE) || !defined(LOCMEX_PY_FUNCTION)
#error "Build with LOCMEX_PY_MODULE (the extension's name) and LOCMEX_PY_FUNCTION (the module's function)"
#endif

namespace py = pybind11;

namespace {

py::dtype dtype_of(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS: return py::dtype::of<double>();
    case mxSINGLE_CLASS: return py::dtype::of<float>();
    case mxINT8_CLASS: return py::dtype::of<int8_t>();
    case mxUINT8_CLASS: return py::dtype::of<uint8_t>();
    case mxINT16_CLASS: return py::dtype::of<int16_t>();
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return py::dtype::of<uint16_t>();
    case mxINT32_CLASS: return py::dtype::of<int32_t>();
    case mxUINT32_CLASS: return py::dtype::of<uint32_t>();
    case mxINT64_CLASS: return py::dtype::of<int64_t>();
    case mxUINT64_CLASS: return py::dtype::of<uint64_t>();
    case mxLOGICAL_CLASS: return py::dtype::of<bool>();
    default: throw std::logic_error("no numpy type for this class");
  }
}

// The stored elements of one input, checked to be what the host will read: a prepared
// input that did not fit would make the module read past its data.
const void* data_of(const py::handle& obj, size_t count, size_t esize, const char* what, size_t k) {
  if (obj.is_none()) {
    if (count) throw std::invalid_argument("input " + std::to_string(k + 1) + ": no " + what + " data");
    return nullptr;
  }
  if (!py::isinstance<py::array>(obj))
    throw std::invalid_argument("input " + std::to_string(k + 1) + ": " + what + " data is not a numpy array");
  const auto a = py::reinterpret_borrow<py::array>(obj);
  if (a.ndim() != 1 || !(a.flags() & py::array::c_style) || static_cast<size_t>(a.itemsize()) != esize ||
      static_cast<size_t>(a.size()) != count)
    throw std::invalid_argument("input " + std::to_string(k + 1) + ": " + what +
                                " data do not fit the class and dimensions");
  return count ? a.data() : nullptr;
}

locmex_py::Input input_of(const py::handle& spec, size_t k) {
  const auto t = py::reinterpret_borrow<py::tuple>(spec);
  if (t.size() != 5) throw std::invalid_argument("input " + std::to_string(k + 1) + ": not a prepared input");
  locmex_py::Input in;
  in.cls = static_cast<mxClassID>(t[0].cast<int>());
  for (const py::handle d : t[1]) in.dims.push_back(d.cast<size_t>());
  in.sparse = t[2].cast<bool>();
  in.complex = !t[4].is_none();
  const size_t esize = locmex_py::element_size(in.cls);
  size_t numel = 1;
  for (size_t d : in.dims)
    if (__builtin_mul_overflow(numel, d, &numel))
      throw std::invalid_argument("input " + std::to_string(k + 1) + ": more elements than memory holds");
  if (in.dims.size() < 2) throw std::invalid_argument("input " + std::to_string(k + 1) + ": fewer than 2 dimensions");
  if (esize == 0) {
    if (in.cls != mxCELL_CLASS && in.cls != mxSTRUCT_CLASS)
      throw std::invalid_argument("input " + std::to_string(k + 1) + ": unknown class");
    if (!t[3].is_none() || in.complex || in.sparse)
      throw std::invalid_argument("input " + std::to_string(k + 1) + ": cells and structs hold no data here");
    return in;
  }
  const size_t stored = in.sparse ? static_cast<size_t>(py::len(t[3])) : numel;
  if (in.sparse && (in.dims.size() != 2 || stored > numel))
    throw std::invalid_argument("input " + std::to_string(k + 1) + ": not a sparse matrix");
  in.stored = stored;
  in.real = data_of(t[3], stored, esize, "real", k);
  if (in.complex) in.imag = data_of(t[4], stored, esize, "imaginary", k);
  return in;
}

py::array array_of(locmex_py::Output& o) {
  const py::dtype dtype = dtype_of(o.cls);
  const auto esize = static_cast<py::ssize_t>(dtype.itemsize());
  std::vector<py::ssize_t> shape, strides;
  py::ssize_t stride = esize;
  for (size_t d : o.dims) {
    shape.push_back(static_cast<py::ssize_t>(d));
    strides.push_back(stride);
    stride *= static_cast<py::ssize_t>(d);
  }
  if (o.numel == 0) return py::array(dtype, shape, strides);
  if (o.imag) {
    // numpy holds complex values interleaved: the two blocks are copied into one array.
    const py::dtype complex_type = o.cls == mxSINGLE_CLASS ? py::dtype("complex64") : py::dtype("complex128");
    py::array both(complex_type, shape);
    py::array real(dtype, shape, strides, o.real.get()), imag(dtype, shape, strides, o.imag.get());
    both.attr("real") = real;
    both.attr("imag") = imag;
    return py::module_::import("numpy").attr("asfortranarray")(both);
  }
  void* data = o.real.release();
  // The capsule takes the block over first, so that it is freed whatever follows.
  py::capsule owner(data, [](void* p) { locmex_py::release_block(p); });
  return py::array(dtype, shape, strides, data, owner);
}

// Module texts are ASCII; anything else is shown, not refused.
py::str text_of(const std::string& s) {
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(s.data(), static_cast<py::ssize_t>(s.size()), "replace"));
}

py::tuple call(int nargout, const py::sequence& prepared) {
  std::vector<locmex_py::Input> inputs;
  const size_t count = static_cast<size_t>(py::len(prepared));
  for (size_t k = 0; k < count; ++k) inputs.push_back(input_of(prepared[k], k));
  locmex_py::Outcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = locmex_py::call(mexFunction, LOCMEX_PY_FUNCTION, nargout, inputs);
  }
  if (!outcome.fault.empty())
    throw std::runtime_error(std::string(LOCMEX_PY_FUNCTION) + ": the module broke the host's contract (" +
                             outcome.fault + "); please report it");
  if (outcome.failed)
    return py::make_tuple(py::tuple(), py::make_tuple(text_of(outcome.identifier), text_of(outcome.message)));
  py::tuple outputs(outcome.outputs.size());
  for (size_t s = 0; s < outcome.outputs.size(); ++s) outputs[s] = array_of(outcome.outputs[s]);
  return py::make_tuple(outputs, py::none());
}

}  // namespace

PYBIND11_MODULE(LOCMEX_PY_MODULE, m) {
  m.doc() = "The " LOCMEX_PY_FUNCTION " module's gateway, through the binding's MEX host; see locmex.raw.";
  m.def("call", &call, py::arg("nargout"), py::arg("inputs"));
  m.def("live_blocks", &locmex_py::live_blocks, "Host data blocks of this extension not yet released.");
}
