#include "result_compare.h"

#include <cstring>
#include <sstream>

namespace matfile {
namespace {

std::vector<uint64_t> trimmed(std::vector<uint64_t> dims) {
  while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
  return dims;
}

std::string dims_text(const std::vector<uint64_t>& dims) {
  std::string s;
  for (uint64_t d : dims) s += (s.empty() ? "" : "x") + std::to_string(d);
  return s;
}

uint64_t element_bits(const std::vector<unsigned char>& values, size_t k, size_t size) {
  uint64_t v = 0;
  if (size == 1) v = values[k];
  if (size == 2) {
    uint16_t x;
    std::memcpy(&x, &values[2 * k], 2);
    v = x;
  }
  if (size == 4) {
    uint32_t x;
    std::memcpy(&x, &values[4 * k], 4);
    v = x;
  }
  if (size == 8) std::memcpy(&v, &values[8 * k], 8);
  return v;
}

std::string hex(uint64_t v, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s(2 * size, '0');
  for (size_t k = 0; k < 2 * size; ++k) s[2 * size - 1 - k] = digits[(v >> (4 * k)) & 0xf];
  return s;
}

bool default_nan(uint64_t bits, size_t size) {
  const uint64_t magnitude = size == 4 ? bits & 0x7fffffffu : bits & 0x7fffffffffffffffu;
  return magnitude == (size == 4 ? 0x7fc00000u : 0x7ff8000000000000u);
}

void compare_values(const std::string& label, mxClassID cls, const std::vector<unsigned char>& want,
                    const std::vector<unsigned char>& got, const CompareRules& rules, std::vector<std::string>& out) {
  const size_t size = element_size(cls);
  const bool floating = cls == mxSINGLE_CLASS || cls == mxDOUBLE_CLASS;
  size_t wrong = 0, first = 0;
  for (size_t k = 0; size && k < want.size() / size; ++k) {
    const uint64_t w = element_bits(want, k, size), g = element_bits(got, k, size);
    if (w == g || (floating && rules.either_sign_default_nan && default_nan(w, size) && default_nan(g, size))) continue;
    if (wrong++ == 0) first = k;
  }
  if (!wrong) return;
  std::string line = label + ": element " + std::to_string(first + 1) + " is 0x" +
                     hex(element_bits(got, first, size), size) + ", expected 0x" +
                     hex(element_bits(want, first, size), size);
  if (wrong > 1) line += " (" + std::to_string(wrong) + " elements differ)";
  out.push_back(line);
}

// Octave's form of a raised error's text.
std::string octave_text(const std::string& function, std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return function + ": " + text;
}

void compare_variable(const Variable& want, const Variable& got, const CompareRules& rules,
                      std::vector<std::string>& out) {
  const std::string& n = want.name;
  if (want.cls != got.cls) {
    out.push_back(n + ": class " + class_name(got.cls) + ", expected " + class_name(want.cls));
    return;
  }
  if (n == "error_message" && !rules.octave_function.empty() && want.cls == mxCHAR_CLASS) {
    const std::string expected = octave_text(rules.octave_function, text_of(want));
    if (text_of(got) != expected) out.push_back(n + ": \"" + text_of(got) + "\", expected \"" + expected + "\"");
    return;
  }
  if (trimmed(want.dims) != trimmed(got.dims)) {
    out.push_back(n + ": dimensions " + dims_text(got.dims) + ", expected " + dims_text(want.dims));
    return;
  }
  if (want.sparse != got.sparse || want.complex != got.complex) {
    out.push_back(n + ": " + (got.sparse ? "sparse" : "dense") + (got.complex ? " complex" : " real") + ", expected " +
                  (want.sparse ? "sparse" : "dense") + (want.complex ? " complex" : " real"));
    return;
  }
  if (want.sparse && (want.rows != got.rows || want.starts != got.starts)) {
    out.push_back(n + ": the stored positions differ");
    return;
  }
  if (want.real.size() != got.real.size() || want.imag.size() != got.imag.size()) {
    out.push_back(n + ": " + std::to_string(got.count()) + " stored values, expected " + std::to_string(want.count()));
    return;
  }
  if (want.cls == mxCHAR_CLASS) {
    if (want.real != got.real) out.push_back(n + ": \"" + text_of(got) + "\", expected \"" + text_of(want) + "\"");
    return;
  }
  compare_values(n, want.cls, want.real, got.real, rules, out);
  compare_values(n + " (imaginary)", want.cls, want.imag, got.imag, rules, out);
}

[[noreturn]] void bad_pin(size_t line, const std::string& what) {
  throw Error("pinned results, line " + std::to_string(line) + ": " + what);
}

mxClassID class_named(const std::string& name) {
  for (int c = mxLOGICAL_CLASS; c <= mxUINT64_CLASS; ++c)
    if (c != mxVOID_CLASS && name == class_name(static_cast<mxClassID>(c))) return static_cast<mxClassID>(c);
  return mxUNKNOWN_CLASS;
}

bool parse_hex(const std::string& word, size_t size, uint64_t* v) {
  if (word.size() != 2 * size) return false;
  *v = 0;
  for (char c : word) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    *v = *v << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

void put_bits(std::vector<unsigned char>& values, size_t k, uint64_t v, size_t size) {
  if (size == 1) values[k] = static_cast<unsigned char>(v);
  if (size == 2) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(&values[2 * k], &x, 2);
  }
  if (size == 4) {
    const uint32_t x = static_cast<uint32_t>(v);
    std::memcpy(&values[4 * k], &x, 4);
  }
  if (size == 8) std::memcpy(&values[8 * k], &v, 8);
}

Variable parse_pinned_variable(std::istringstream& words, const std::string& name, size_t line) {
  Variable v;
  v.name = name;
  std::string cls, dims, word;
  if (!(words >> cls >> dims)) bad_pin(line, "expected: <variable> <class> <dims> <bits>...");
  v.cls = class_named(cls);
  if (v.cls == mxUNKNOWN_CLASS) bad_pin(line, "unknown class " + cls);
  std::istringstream parts(dims);
  for (std::string d; std::getline(parts, d, 'x');) {
    if (d.empty() || d.find_first_not_of("0123456789") != std::string::npos || d.size() > 10)
      bad_pin(line, "bad dimensions " + dims);
    v.dims.push_back(std::stoull(d));
  }
  if (v.dims.size() < 2) bad_pin(line, "bad dimensions " + dims);
  std::vector<std::string> bits;
  while (words >> word) {
    if (word == "complex" && bits.empty() && !v.complex)
      v.complex = true;
    else
      bits.push_back(word);
  }
  const size_t size = element_size(v.cls);
  const uint64_t count = v.numel();
  if (bits.size() != count * (v.complex ? 2 : 1))
    bad_pin(line, std::to_string(bits.size()) + " values for " + std::to_string(count) + " elements");
  v.real.resize(count * size);
  v.imag.resize(v.complex ? count * size : 0);
  for (size_t k = 0; k < bits.size(); ++k) {
    uint64_t b;
    if (!parse_hex(bits[k], size, &b)) bad_pin(line, "bad bits " + bits[k] + " for " + cls);
    put_bits(k < count ? v.real : v.imag, k < count ? k : k - count, b, size);
  }
  return v;
}

}  // namespace

std::vector<std::string> differences(const std::vector<Variable>& expected, const std::vector<Variable>& actual,
                                     const CompareRules& rules) {
  std::vector<std::string> out;
  std::map<std::string, const Variable*> got;
  for (const Variable& v : actual) got[v.name] = &v;
  for (const Variable& want : expected) {
    auto it = got.find(want.name);
    if (it == got.end()) {
      out.push_back(want.name + ": missing");
      continue;
    }
    compare_variable(want, *it->second, rules, out);
    got.erase(it);
  }
  for (const auto& extra : got) out.push_back(extra.first + ": not expected");
  return out;
}

Pins parse_pins(const std::string& text) {
  Pins pins;
  std::istringstream lines(text);
  std::string line, current;
  for (size_t number = 1; std::getline(lines, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "call") {
      std::string extra;
      if (!(words >> current) || (words >> extra)) bad_pin(number, "expected: call <call name>");
      if (pins.count(current)) bad_pin(number, "call " + current + " is pinned twice");
      pins[current];
      continue;
    }
    if (current.empty()) bad_pin(number, "a variable before the first call line");
    for (const Variable& v : pins[current])
      if (v.name == first) bad_pin(number, first + " is pinned twice for " + current);
    pins[current].push_back(parse_pinned_variable(words, first, number));
  }
  return pins;
}

std::string format_pins(const std::string& call, const std::vector<Variable>& result) {
  std::string out = "call " + call + "\n";
  for (const Variable& v : result) {
    if (v.sparse || element_size(v.cls) == 0)
      throw Error("variable '" + v.name + "': sparse, cell and struct results cannot be pinned");
    out += v.name + " " + class_name(v.cls) + " " + dims_text(v.dims) + (v.complex ? " complex" : "");
    const size_t size = element_size(v.cls);
    for (const std::vector<unsigned char>* part : {&v.real, &v.imag})
      for (size_t k = 0; k < part->size() / size; ++k) out += " " + hex(element_bits(*part, k, size), size);
    out += "\n";
  }
  return out;
}

}  // namespace matfile
