// Writing: a variable is checked whole before any of it is written.
#include "mat_file.h"

#include <cctype>
#include <cstring>
#include <fstream>

#include "mat_file_format.h"

namespace matfile {
namespace {

void store_le(std::vector<unsigned char>& out, uint64_t v, size_t n) {
  for (size_t k = 0; k < n; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

void write_element(std::vector<unsigned char>& out, uint32_t type, const unsigned char* data, size_t bytes) {
  store_le(out, type, 4);
  store_le(out, bytes, 4);
  out.insert(out.end(), data, data + bytes);
  while (out.size() % 8) out.push_back(0);
}

void write_words(std::vector<unsigned char>& out, uint32_t type, const std::vector<uint64_t>& words, size_t size) {
  std::vector<unsigned char> bytes;
  bytes.reserve(words.size() * size);
  for (uint64_t w : words) store_le(bytes, w, size);
  write_element(out, type, bytes.data(), bytes.size());
}

uint32_t value_type(mxClassID cls) {
  const ClassInfo* c = class_info(cls);
  return c ? c->stored_as : 0;
}

// Values held in the machine's byte order, written little-endian.
void write_values(std::vector<unsigned char>& out, mxClassID cls, const std::vector<unsigned char>& values) {
  const size_t size = element_size(cls);
  std::vector<unsigned char> bytes;
  bytes.reserve(values.size());
  for (size_t k = 0; k < values.size(); k += size) {
    uint64_t v = 0;
    if (size == 1) v = values[k];
    if (size == 2) {
      uint16_t x;
      std::memcpy(&x, &values[k], 2);
      v = x;
    }
    if (size == 4) {
      uint32_t x;
      std::memcpy(&x, &values[k], 4);
      v = x;
    }
    if (size == 8) std::memcpy(&v, &values[k], 8);
    store_le(bytes, v, size);
  }
  write_element(out, value_type(cls), bytes.data(), bytes.size());
}

bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_') || c >= 0x80) return false;
  return true;
}

void check_writable(const Variable& v) {
  const std::string where = "variable '" + printable(v.name) + "'";
  if (!valid_name(v.name)) fail(where, "its name is not a valid variable name");
  if (v.cls == mxCELL_CLASS || v.cls == mxSTRUCT_CLASS)
    fail(where, std::string("it is a ") + class_name(v.cls) + " array, whose contents are not held");
  if (element_size(v.cls) == 0) fail(where, "its class cannot be written");
  if (v.dims.size() < 2) fail(where, "it has fewer than two dimensions");
  for (uint64_t d : v.dims)
    if (d > 0x7fffffffu) fail(where, "a dimension exceeds 2147483647");
  if (v.sparse) {
    if (v.dims.size() != 2 || (v.cls != mxDOUBLE_CLASS && v.cls != mxLOGICAL_CLASS))
      fail(where, "only two-dimensional double or logical arrays can be sparse");
    if (v.starts.size() != v.dims[1] + 1 || v.starts.front() != 0 || v.starts.back() != v.rows.size())
      fail(where, "its column starts do not match its columns and rows");
    for (uint64_t r : v.rows)
      if (r >= v.dims[0]) fail(where, "a row index is out of range");
  }
  if (v.cls == mxCHAR_CLASS && v.complex) fail(where, "it is a complex char array");
  if (v.cls == mxLOGICAL_CLASS && v.complex) fail(where, "it is a complex logical array");
  const uint64_t bytes = v.count() * element_size(v.cls);
  if (v.real.size() != bytes || v.imag.size() != (v.complex ? bytes : 0))
    fail(where, "its values do not fit its dimensions");
}

}  // namespace

std::vector<unsigned char> write(const std::vector<Variable>& variables) {
  std::vector<unsigned char> out;
  const char text[] = "MATLAB 5.0 MAT-file, written by locmex_call";
  out.assign(text, text + sizeof(text) - 1);
  out.resize(116, ' ');
  out.resize(124, 0);  // no subsystem data
  const unsigned char tail[4] = {0x00, 0x01, 'I', 'M'};
  out.insert(out.end(), tail, tail + 4);

  for (const Variable& v : variables) {
    check_writable(v);
    std::vector<unsigned char> body;
    uint32_t cls = v.sparse ? kSparseClass : v.cls == mxLOGICAL_CLASS ? uint32_t(mxUINT8_CLASS) : uint32_t(v.cls);
    uint32_t flags = (v.complex ? kComplexFlag : 0) | (v.cls == mxLOGICAL_CLASS ? kLogicalFlag : 0);
    write_words(body, miUINT32, {cls | flags << 8, v.sparse ? v.rows.size() : 0}, 4);
    write_words(body, miINT32, v.dims, 4);
    write_element(body, miINT8, reinterpret_cast<const unsigned char*>(v.name.data()), v.name.size());
    if (v.sparse) {
      for (uint64_t s : v.starts)
        if (s > 0x7fffffffu) fail("variable '" + v.name + "'", "it has more than 2147483647 stored values");
      write_words(body, miINT32, v.rows, 4);
      write_words(body, miINT32, v.starts, 4);
    }
    write_values(body, v.cls, v.real);
    if (v.complex) write_values(body, v.cls, v.imag);
    if (body.size() > 0xffffffffu) fail("variable '" + v.name + "'", "it is too large for a level 5 MAT-file");
    store_le(out, miMATRIX, 4);
    store_le(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

void write_file(const std::string& path, const std::vector<Variable>& variables) {
  std::vector<unsigned char> bytes;
  try {
    bytes = write(variables);
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Error(path + ": cannot open it for writing");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw Error(path + ": cannot write it");
}

}  // namespace matfile
