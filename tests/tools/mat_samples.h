// Variables of every kind the MAT-file writer writes, and raw file bytes in the format
// other writers use, for the tests of the reader, the writer and locmex_call.
#ifndef LOCMEX_TEST_MAT_SAMPLES_H
#define LOCMEX_TEST_MAT_SAMPLES_H

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "mat_file.h"

namespace locmex_test {

using Bytes = std::vector<unsigned char>;
using matfile::Variable;

template <class T>
Bytes raw(std::initializer_list<T> values) {
  Bytes b(values.size() * sizeof(T));
  size_t k = 0;
  for (T v : values) std::memcpy(&b[sizeof(T) * k++], &v, sizeof(T));  // the tests run on little-endian machines
  return b;
}

// Raw file bytes, for what the writer does not write and for broken files, with the
// reader's data-type codes.
using namespace matfile;

inline void put32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

inline Bytes words32(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) put32(b, w);
  return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A data element in the normal format: tag, data, padding to 8 bytes.
inline Bytes element(uint32_t type, const Bytes& data) {
  Bytes b;
  put32(b, type);
  put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  while (b.size() % 8) b.push_back(0);
  return b;
}

// The small format: type and size in one word, up to four bytes of data.
inline Bytes small(uint32_t type, const Bytes& data) {
  Bytes b;
  put32(b, type | static_cast<uint32_t>(data.size()) << 16);
  b.insert(b.end(), data.begin(), data.end());
  while (b.size() < 8) b.push_back(0);
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  size_t size = 0;
  for (const Bytes& p : parts) size += p.size();
  Bytes b;
  b.reserve(size);
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline Bytes flags(uint32_t cls, uint32_t bits = 0, uint32_t nzmax = 0) {
  return element(miUINT32, words32({cls | bits << 8, nzmax}));
}

inline Bytes dims(std::initializer_list<uint32_t> d) { return element(miINT32, words32(d)); }

inline Bytes matrix(const Bytes& body) { return cat({words32({miMATRIX, static_cast<uint32_t>(body.size())}), body}); }

// A numeric array: class, dimensions, name and the elements after them.
inline Bytes array(uint32_t cls, std::initializer_list<uint32_t> d, const std::string& name,
                   std::initializer_list<Bytes> rest, uint32_t bits = 0) {
  Bytes body = cat({flags(cls, bits), dims(d), element(miINT8, text(name))});
  for (const Bytes& r : rest) body.insert(body.end(), r.begin(), r.end());
  return matrix(body);
}

inline Bytes header(uint16_t version = 0x0100, const char* order = "IM", const char* start = "MATLAB 5.0 MAT-file") {
  Bytes b(128, ' ');
  std::memcpy(b.data(), start, std::strlen(start));
  std::memset(b.data() + 116, 0, 8);
  b[124] = static_cast<unsigned char>(version & 0xff);
  b[125] = static_cast<unsigned char>(version >> 8);
  b[126] = static_cast<unsigned char>(order[0]);
  b[127] = static_cast<unsigned char>(order[1]);
  return b;
}

inline Bytes file(std::initializer_list<Bytes> variables) {
  Bytes b = header();
  for (const Bytes& v : variables) b = cat({b, v});
  return b;
}

inline Variable numeric(const std::string& name, mxClassID cls, std::vector<uint64_t> d, Bytes real, Bytes imag = {}) {
  Variable v;
  v.name = name;
  v.cls = cls;
  v.dims = std::move(d);
  v.complex = !imag.empty();
  v.real = std::move(real);
  v.imag = std::move(imag);
  return v;
}

inline Variable sparse(const std::string& name, mxClassID cls, uint64_t m, uint64_t n, std::vector<uint64_t> rows,
                       std::vector<uint64_t> starts, Bytes real, Bytes imag = {}) {
  Variable v = numeric(name, cls, {m, n}, std::move(real), std::move(imag));
  v.sparse = true;
  v.rows = std::move(rows);
  v.starts = std::move(starts);
  return v;
}

// One of each: every numeric class with its edge values (NaN payloads, -0, extremes),
// logical, char beyond ASCII, complex, empty, more dimensions, sparse of each kind.
inline std::vector<Variable> every_kind() {
  return {
      numeric("d", mxDOUBLE_CLASS, {2, 2},
              raw<uint64_t>({0x7ff8000000000001u, 0x8000000000000000u, 0x1u, 0xfff0000000000000u})),
      numeric("f", mxSINGLE_CLASS, {1, 4}, raw<uint32_t>({0x7f800001u, 0xffc12345u, 0x80000000u, 0x7f7fffffu})),
      numeric("i8", mxINT8_CLASS, {1, 2}, raw<int8_t>({-128, 127})),
      numeric("u8", mxUINT8_CLASS, {1, 1}, raw<uint8_t>({255})),
      numeric("i16", mxINT16_CLASS, {1, 2}, raw<int16_t>({-32768, 5})),
      numeric("u16", mxUINT16_CLASS, {2, 3, 4}, Bytes(48, 7)),
      numeric("i32", mxINT32_CLASS, {1, 1}, raw<int32_t>({std::numeric_limits<int32_t>::min()})),
      numeric("u32", mxUINT32_CLASS, {1, 1}, raw<uint32_t>({0xffffffffu})),
      numeric("i64", mxINT64_CLASS, {1, 2}, raw<int64_t>({std::numeric_limits<int64_t>::min(), 9007199254740993})),
      numeric("u64", mxUINT64_CLASS, {1, 1}, raw<uint64_t>({0xffffffffffffffffu})),
      numeric("t", mxLOGICAL_CLASS, {1, 3}, Bytes{1, 0, 1}),
      numeric("c", mxCHAR_CLASS, {2, 2}, raw<uint16_t>({0x61, 0xe9, 0x4e2d, 0x0a})),
      numeric("zf", mxSINGLE_CLASS, {1, 1}, raw<float>({1.0f}), raw<uint32_t>({0x80000000u})),
      numeric("zi16", mxINT16_CLASS, {1, 2}, raw<int16_t>({1, 2}), raw<int16_t>({-3, 4})),
      numeric("e", mxSINGLE_CLASS, {0, 3}, {}),
      numeric("ec", mxCHAR_CLASS, {0, 0}, {}),
      numeric("nd", mxDOUBLE_CLASS, {1, 1, 1, 2}, raw<double>({1, 2})),
      sparse("s", mxDOUBLE_CLASS, 3, 2, {0, 2, 1}, {0, 2, 3}, raw<double>({1, -0.0, 4})),
      sparse("sz", mxDOUBLE_CLASS, 2, 2, {1}, {0, 0, 1}, raw<double>({1}), raw<double>({2})),
      sparse("sl", mxLOGICAL_CLASS, 2, 3, {0, 1}, {0, 1, 1, 2}, Bytes{1, 1}),
      sparse("s0", mxDOUBLE_CLASS, 4, 3, {}, {0, 0, 0, 0}, {}),
      sparse("se", mxDOUBLE_CLASS, 0, 0, {}, {0}, {}),
  };
}

}  // namespace locmex_test

#endif
