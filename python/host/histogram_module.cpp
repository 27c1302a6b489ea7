// locmex._histogram: the renderers' histogram equalisation (equalise_counts of the
// histogram core) over a count image summed from parts, as pix_bin and voxbin equalise
// their own counts; and the one-pass range test of the coordinates that the functions
// with numpy's conventions make before they render.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "histogram.h"

namespace py = pybind11;

namespace {

// counts: the cells' 16-bit counts, one-dimensional and contiguous. Returns the equalised
// counts and, when wanted, the levels (else None), in the same order.
py::tuple equalise(const py::array_t<uint16_t, py::array::c_style>& counts, bool levels_wanted) {
  if (counts.ndim() != 1) throw std::invalid_argument("equalise: counts must be one-dimensional");
  const py::ssize_t size = counts.size();
  if (size > 2147483647) throw std::invalid_argument("equalise: at most 2147483647 cells");
  const auto cells = static_cast<int32_t>(size);
  py::array_t<uint16_t> out(size);
  py::array_t<float> levels(levels_wanted ? size : 0);
  uint16_t* c = out.mutable_data();
  float* l = levels_wanted ? levels.mutable_data() : nullptr;
  const uint16_t* in = counts.data();
  {
    py::gil_scoped_release unlocked;
    if (cells) std::memcpy(c, in, sizeof(uint16_t) * static_cast<size_t>(cells));
    if (l) std::fill(l, l + cells, 0.0f);
    std::vector<int32_t> histogram(locmex::kLevelHistogramSize);
    std::vector<uint32_t> marks(static_cast<size_t>(locmex::occupancy_words(cells)));
    const int32_t top = locmex::count_levels(c, cells, histogram.data(), marks.data());
    std::vector<float> cumulative(static_cast<size_t>(top) + 1);
    locmex::equalise_counts(c, l, cells, histogram.data(), top, cumulative.data(), marks.data(),
                            locmex::LevelScale::single_precision);
  }
  return py::make_tuple(out, levels_wanted ? py::object(levels) : py::object(py::none()));
}

// The least float that is not below n: a float v is below n exactly when it is below
// this, so the loops below compare floats alone.
float top_of(double n) {
  float top = static_cast<float>(n);
  if (static_cast<double>(top) < n) top = std::nextafter(top, std::numeric_limits<float>::infinity());
  return top;
}

// Whether every value of v lies in [0, n) (NaN does not): one pass without branches,
// which the compiler vectorises, where numpy's min and max make two.
bool all_inside(const py::array_t<float, py::array::c_style>& v, double n) {
  if (v.ndim() != 1) throw std::invalid_argument("all_inside: v must be one-dimensional");
  const float* p = v.data();
  const auto count = static_cast<size_t>(v.size());
  const float top = top_of(n);
  py::gil_scoped_release unlocked;
  uint32_t outside = 0;
  for (size_t i = 0; i < count; ++i) outside |= static_cast<uint32_t>(!((p[i] >= 0.0f) & (p[i] < top)));
  return outside == 0;
}

// Where v lies in [0, n), as all_inside tests it.
py::array_t<bool> inside(const py::array_t<float, py::array::c_style>& v, double n) {
  if (v.ndim() != 1) throw std::invalid_argument("inside: v must be one-dimensional");
  const float* p = v.data();
  const auto count = static_cast<size_t>(v.size());
  const float top = top_of(n);
  py::array_t<bool> mask(v.size());
  bool* k = mask.mutable_data();
  py::gil_scoped_release unlocked;
  for (size_t i = 0; i < count; ++i) k[i] = (p[i] >= 0.0f) & (p[i] < top);
  return mask;
}

}  // namespace

PYBIND11_MODULE(_histogram, m) {
  m.doc() = "The renderers' histogram equalisation over a count image (see locmex.equalise), and a range test.";
  m.def("equalise", &equalise, py::arg("counts"), py::arg("levels"));
  m.def("all_inside", &all_inside, py::arg("v"), py::arg("n"));
  m.def("inside", &inside, py::arg("v"), py::arg("n"));
}
