// Variables built from values, and what the reader, the writer and messages ask of one.
#include "mat_file.h"

#include <cstring>

#include "mat_file_format.h"

namespace matfile {

uint64_t Variable::numel() const {
  uint64_t n = 1;
  for (uint64_t d : dims) n *= d;
  return dims.empty() ? 0 : n;
}

uint64_t Variable::count() const { return sparse ? rows.size() : numel(); }

size_t element_size(mxClassID cls) {
  const ClassInfo* c = class_info(cls);
  return c ? c->size : 0;
}

const char* class_name(mxClassID cls) {
  const ClassInfo* c = class_info(cls);
  return c ? c->name : "unknown";
}

Variable char_row(const std::string& name, const std::string& text) {
  Variable v;
  v.name = name;
  v.cls = mxCHAR_CLASS;
  // An empty text is 0 x 0, as MATLAB stores ''.
  v.dims = text.empty() ? std::vector<uint64_t>{0, 0} : std::vector<uint64_t>{1, text.size()};
  v.real.resize(text.size() * 2);
  for (size_t k = 0; k < text.size(); ++k) {
    const uint16_t unit = static_cast<unsigned char>(text[k]);
    std::memcpy(&v.real[2 * k], &unit, 2);
  }
  return v;
}

Variable double_scalar(const std::string& name, double value) {
  Variable v;
  v.name = name;
  v.dims = {1, 1};
  v.real.resize(8);
  std::memcpy(v.real.data(), &value, 8);
  return v;
}

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (out.size() >= 64) return out + "...";
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return out;
}

std::string text_of(const Variable& v) {
  std::string s;
  for (size_t k = 0; k + 1 < v.real.size(); k += 2) {
    uint16_t unit;
    std::memcpy(&unit, &v.real[k], 2);
    s += unit < 256 ? static_cast<char>(unit) : '?';
  }
  return s;
}

}  // namespace matfile
