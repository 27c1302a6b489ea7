// locmex._equalise: the renderers' histogram equalisation (equalise_counts of the
// histogram core) over a count image summed from parts, as pix_bin and voxbin equalise
// their own counts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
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

}  // namespace

PYBIND11_MODULE(_equalise, m) {
  m.doc() = "The renderers' histogram equalisation over a count image; see locmex.equalise.";
  m.def("equalise", &equalise, py::arg("counts"), py::arg("levels"));
}
