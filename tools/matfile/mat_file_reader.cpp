// Reading: every data element is checked against the bytes left before it is used, and
// values convert to their class only where they do so exactly.
#include "mat_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "mat_file_format.h"

namespace matfile {
namespace {

constexpr size_t kHeaderBytes = 128;

uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) v |= uint64_t(p[k]) << (8 * k);
  return v;
}
uint32_t load32(const unsigned char* p) { return static_cast<uint32_t>(load_le(p, 4)); }

struct DataType {
  uint32_t id;
  size_t size;  // bytes of one value; 0 for elements that hold no plain values
  const char* name;
};

constexpr DataType kDataTypes[] = {
    {miINT8, 1, "int8"},       {miUINT8, 1, "uint8"},       {miINT16, 2, "int16"},
    {miUINT16, 2, "uint16"},   {miINT32, 4, "int32"},       {miUINT32, 4, "uint32"},
    {miSINGLE, 4, "single"},   {miDOUBLE, 8, "double"},     {miINT64, 8, "int64"},
    {miUINT64, 8, "uint64"},   {miMATRIX, 0, "an array"},   {miCOMPRESSED, 0, "compressed data"},
    {miUTF8, 1, "UTF-8 text"}, {miUTF16, 2, "UTF-16 text"}, {miUTF32, 4, "UTF-32 text"},
};

const DataType* data_type(uint32_t id) {
  for (const DataType& t : kDataTypes)
    if (t.id == id) return &t;
  return nullptr;
}

size_t type_size(uint32_t type) {
  const DataType* t = data_type(type);
  return t ? t->size : 0;
}

std::string type_name(uint32_t type) {
  const DataType* t = data_type(type);
  return t ? t->name : "unknown data type " + std::to_string(type);
}

bool is_integer_type(uint32_t type) {
  return type == miINT8 || type == miUINT8 || type == miINT16 || type == miUINT16 || type == miINT32 ||
         type == miUINT32 || type == miINT64 || type == miUINT64;
}

struct Element {
  uint32_t type;
  const unsigned char* data;
  size_t bytes;
  size_t at;  // file offset of the tag
};

// The data elements of one region of the file, read in order.
class Cursor {
 public:
  Cursor(const unsigned char* file, size_t begin, size_t end, const std::string& where)
      : file_(file), pos_(begin), end_(end), where_(where) {}

  bool done() const { return pos_ >= end_; }
  size_t left() const { return end_ - pos_; }

  Element next(const char* what) {
    if (left() < 8) fail(where_, "it is cut off at byte " + std::to_string(end_) + " (in " + what + ")");
    const unsigned char* p = file_ + pos_;
    const uint32_t first = load32(p);
    Element e{first, nullptr, 0, pos_};
    if (first >> 16) {  // small element: type, size and up to four bytes in one 8-byte tag
      e.type = first & 0xffff;
      e.bytes = first >> 16;
      if (e.bytes > 4) fail(where_, "at byte " + std::to_string(pos_) + ", " + what + ": a malformed small element");
      e.data = p + 4;
      pos_ += 8;
      return e;
    }
    e.bytes = load32(p + 4);
    if (e.bytes > left() - 8)
      fail(where_, "at byte " + std::to_string(pos_) + ", " + what + ": the element declares " +
                       std::to_string(e.bytes) + " bytes but only " + std::to_string(left() - 8) + " follow");
    e.data = p + 8;
    // Elements are padded to 8 bytes; the last one may end without its padding.
    const size_t padded = (e.bytes + 7) / 8 * 8;
    pos_ += 8 + (padded < left() - 8 ? padded : left() - 8);
    return e;
  }

 private:
  const unsigned char* file_;
  size_t pos_, end_;
  const std::string& where_;
};

// Values of integer or floating data read as one of three kinds, for exact conversion.
struct Source {
  const Element& e;
  size_t size;
  bool floating() const { return e.type == miSINGLE || e.type == miDOUBLE; }
  bool unsigned64() const { return e.type == miUINT64; }
  double as_double(size_t k) const {
    const unsigned char* p = e.data + k * size;
    if (e.type == miSINGLE) {
      const uint32_t b = load32(p);
      float f;
      std::memcpy(&f, &b, 4);
      return f;
    }
    const uint64_t b = load_le(p, 8);
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }
  int64_t as_int64(size_t k) const {
    const uint64_t raw = load_le(e.data + k * size, size);
    const bool is_signed = e.type == miINT8 || e.type == miINT16 || e.type == miINT32 || e.type == miINT64;
    if (is_signed && size < 8 && (raw >> (8 * size - 1)) & 1)
      return static_cast<int64_t>(raw | (~uint64_t(0) << (8 * size)));
    return static_cast<int64_t>(raw);
  }
  uint64_t as_uint64(size_t k) const { return load_le(e.data + k * size, size); }
};

// Integer value of an element, if it has one exactly: integer data, or integral floating
// data within the 64-bit range, as a sign and a magnitude.
bool integer_value(const Source& s, size_t k, bool* negative, uint64_t* magnitude) {
  if (s.floating()) {
    const double d = s.as_double(k);
    if (!(d == std::trunc(d)) || !(std::fabs(d) < 0x1p64)) return false;  // also NaN and infinities
    *negative = d < 0;
    *magnitude = static_cast<uint64_t>(std::fabs(d));
    return true;
  }
  if (s.unsigned64()) {
    *negative = false;
    *magnitude = s.as_uint64(k);
    return true;
  }
  const int64_t v = s.as_int64(k);
  *negative = v < 0;
  *magnitude = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return true;
}

template <class T>
void put(std::vector<unsigned char>& out, size_t k, T value) {
  std::memcpy(out.data() + k * sizeof(T), &value, sizeof(T));
}

template <class T>
bool store_integer(const Source& s, size_t k, std::vector<unsigned char>& out) {
  bool negative;
  uint64_t m;
  if (!integer_value(s, k, &negative, &m)) return false;
  const uint64_t top = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (negative && m != 0) {  // -0.0 is 0
    if (!std::numeric_limits<T>::is_signed || m - 1 > top) return false;
    put<T>(out, k, static_cast<T>(-static_cast<int64_t>(m - 1) - 1));
  } else {
    if (m > top) return false;
    put<T>(out, k, static_cast<T>(m));
  }
  return true;
}

// Floats keep their bits when the file holds the class's own type; other sources must
// convert exactly (MATLAB stores small integral doubles as smaller integers).
template <class T>
bool store_floating(const Source& s, size_t k, std::vector<unsigned char>& out) {
  const bool same = (sizeof(T) == 4 && s.e.type == miSINGLE) || (sizeof(T) == 8 && s.e.type == miDOUBLE);
  if (same) {
    if (sizeof(T) == 4) {
      const uint32_t bits = load32(s.e.data + k * 4);
      std::memcpy(out.data() + k * 4, &bits, 4);
    } else {
      const uint64_t bits = load_le(s.e.data + k * 8, 8);
      std::memcpy(out.data() + k * 8, &bits, 8);
    }
    return true;
  }
  if (s.floating()) {
    const double d = s.as_double(k);
    if (std::isnan(d) || std::isinf(d)) return put<T>(out, k, static_cast<T>(d)), true;
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) return false;
    const T t = static_cast<T>(d);
    put<T>(out, k, t);
    return static_cast<double>(t) == d;
  }
  bool negative;
  uint64_t m;
  integer_value(s, k, &negative, &m);
  const T t = static_cast<T>(m);
  // The magnitude survives only if converting back gives it again.
  if (!(t < static_cast<T>(0x1p64)) || static_cast<uint64_t>(t) != m) return false;
  put<T>(out, k, negative ? -t : t);
  return true;
}

bool store_logical(const Source& s, size_t k, std::vector<unsigned char>& out) {
  if (s.floating()) {
    const double d = s.as_double(k);
    if (std::isnan(d)) return false;
    out[k] = d != 0;
    return true;
  }
  out[k] = load_le(s.e.data + k * s.size, s.size) != 0;
  return true;
}

// count values of element e converted to class cls, into out; the count is checked against
// what e holds before anything is allocated. at_least: the first count of more (a sparse
// array may store up to its capacity).
void convert(const Element& e, mxClassID cls, uint64_t count, bool at_least, std::vector<unsigned char>& out,
             const std::string& where, const char* part) {
  const size_t size = type_size(e.type);
  if (size == 0 || !(is_integer_type(e.type) || e.type == miSINGLE || e.type == miDOUBLE))
    fail(where, std::string("its ") + part + " are stored as " + type_name(e.type) + ", not as numbers");
  if (e.bytes % size)
    fail(where, std::string("its ") + part + " are not a whole number of " + type_name(e.type) + " values");
  const uint64_t held = e.bytes / size;
  if (at_least ? held < count : held != count)
    fail(where,
         "it has " + std::to_string(count) + " elements but " + std::to_string(held) + " " + part + " are stored");
  out.assign(static_cast<size_t>(count) * element_size(cls), 0);
  const Source s{e, size};
  for (size_t k = 0; k < count; ++k) {
    bool ok = false;
    switch (cls) {
      case mxDOUBLE_CLASS: ok = store_floating<double>(s, k, out); break;
      case mxSINGLE_CLASS: ok = store_floating<float>(s, k, out); break;
      case mxINT8_CLASS: ok = store_integer<int8_t>(s, k, out); break;
      case mxUINT8_CLASS: ok = store_integer<uint8_t>(s, k, out); break;
      case mxINT16_CLASS: ok = store_integer<int16_t>(s, k, out); break;
      case mxUINT16_CLASS: ok = store_integer<uint16_t>(s, k, out); break;
      case mxINT32_CLASS: ok = store_integer<int32_t>(s, k, out); break;
      case mxUINT32_CLASS: ok = store_integer<uint32_t>(s, k, out); break;
      case mxINT64_CLASS: ok = store_integer<int64_t>(s, k, out); break;
      case mxUINT64_CLASS: ok = store_integer<uint64_t>(s, k, out); break;
      case mxLOGICAL_CLASS: ok = store_logical(s, k, out); break;
      default: break;
    }
    if (!ok)
      fail(where, "value " + std::to_string(k + 1) + " of its " + part + " (stored as " + type_name(e.type) +
                      ") does not convert exactly to " + class_name(cls));
  }
}

void append_unit(std::vector<uint16_t>& units, uint32_t cp) {
  if (cp < 0x10000) {
    units.push_back(static_cast<uint16_t>(cp));
  } else {
    cp -= 0x10000;
    units.push_back(static_cast<uint16_t>(0xd800 + (cp >> 10)));
    units.push_back(static_cast<uint16_t>(0xdc00 + (cp & 0x3ff)));
  }
}

// UTF-8 text as UTF-16 code units; false if it is not valid UTF-8.
bool decode_utf8(const unsigned char* p, size_t n, std::vector<uint16_t>& units) {
  for (size_t k = 0; k < n;) {
    const unsigned char c = p[k];
    const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
    if (extra < 0 || n - k <= static_cast<size_t>(extra)) return false;
    uint32_t cp = extra == 0 ? c : c & (0x3f >> extra);
    for (int q = 1; q <= extra; ++q) {
      if ((p[k + q] >> 6) != 0x2) return false;
      cp = cp << 6 | (p[k + q] & 0x3f);
    }
    if (cp > 0x10ffff) return false;
    append_unit(units, cp);
    k += 1 + extra;
  }
  return true;
}

// Char data as numel UTF-16 code units, whichever way the writer stored them.
std::vector<uint16_t> char_units(const Element& e, uint64_t numel, const std::string& where) {
  std::vector<uint16_t> units;
  const size_t size = type_size(e.type);
  if (size == 0 || size == 8 || e.type == miSINGLE || e.bytes % size)
    fail(where, "its characters are stored as " + type_name(e.type));
  const size_t n = e.bytes / size;
  if (e.type == miUTF8) {
    // Octave's chars are bytes: it stores them as UTF-8 whether they are or not, one
    // element per byte.
    if ((!decode_utf8(e.data, n, units) || units.size() != numel) && n == numel) units.assign(e.data, e.data + n);
  } else if (size == 4) {
    for (size_t k = 0; k < n; ++k) {
      const uint32_t cp = load32(e.data + 4 * k);
      if (cp > 0x10ffff) fail(where, "its characters hold a value beyond Unicode");
      append_unit(units, cp);
    }
  } else {
    for (size_t k = 0; k < n; ++k) units.push_back(static_cast<uint16_t>(load_le(e.data + size * k, size)));
  }
  if (units.size() != numel)
    fail(where, "it has " + std::to_string(numel) + " elements but " + std::to_string(units.size()) +
                    " characters are stored");
  return units;
}

std::vector<uint64_t> index_values(const Element& e, const std::string& where, const char* part) {
  if (!is_integer_type(e.type)) fail(where, std::string(part) + " are stored as " + type_name(e.type));
  const size_t size = type_size(e.type);
  if (e.bytes % size) fail(where, std::string(part) + " are not a whole number of values");
  std::vector<uint64_t> out(e.bytes / size);
  const Source s{e, size};
  for (size_t k = 0; k < out.size(); ++k) {
    bool negative;
    integer_value(s, k, &negative, &out[k]);
    if (negative) fail(where, std::string(part) + " hold a negative value");
  }
  return out;
}

// Skips count array elements (the contents of a cell or struct), checking only their tags.
void skip_arrays(Cursor& c, uint64_t count, const std::string& where, const char* part) {
  if (count > c.left() / 8) fail(where, "it holds fewer " + std::string(part) + "s than its dimensions need");
  for (uint64_t k = 0; k < count; ++k) {
    const Element e = c.next(part);
    if (e.type != miMATRIX) fail(where, std::string(part) + " " + std::to_string(k + 1) + " is not an array");
  }
}

// What the flags say of an array: its class in the file and two of its bits.
struct ArrayFlags {
  uint32_t file_class;
  bool complex, logical;
};

ArrayFlags read_flags(Cursor& c, const std::string& where) {
  const Element flags = c.next("its array flags");
  if ((flags.type != miUINT32 && flags.type != miINT32) || flags.bytes != 8)
    fail(where, "its array flags are malformed");
  const uint32_t word = load32(flags.data);
  const uint32_t bits = (word >> 8) & 0xff;
  // The second flags word (the sparse nzmax) is not needed: the column starts give the count.
  return {word & 0xff, (bits & kComplexFlag) != 0, (bits & kLogicalFlag) != 0};
}

// The dimensions into v.dims; overflow is set when their product passes 64 bits.
uint64_t read_dimensions(Cursor& c, const std::string& where, Variable& v, bool* overflow) {
  const Element dims = c.next("its dimensions");
  if ((dims.type != miINT32 && dims.type != miUINT32) || dims.bytes % 4 || dims.bytes < 8)
    fail(where, "its dimensions are malformed");
  uint64_t numel = 1;
  *overflow = false;
  for (size_t k = 0; k < dims.bytes / 4; ++k) {
    const uint32_t d = load32(dims.data + 4 * k);
    if (dims.type == miINT32 && d > 0x7fffffffu) fail(where, "it has a negative dimension");
    v.dims.push_back(d);
    if (d && numel > std::numeric_limits<uint64_t>::max() / d) *overflow = true;
    numel *= d;
  }
  return numel;
}

void read_name(Cursor& c, const std::string& where, Variable& v) {
  const Element name = c.next("its name");
  if (name.type != miINT8 && name.type != miUINT8 && name.type != miUTF8) fail(where, "its name is malformed");
  v.name.assign(reinterpret_cast<const char*>(name.data), name.bytes);
}

// A struct's field names, checked, and the tags of its numel * fields values.
void skip_struct(Cursor& c, uint64_t numel, const std::string& where) {
  const Element len = c.next("its field name length");
  if ((len.type != miINT32 && len.type != miUINT32) || len.bytes != 4)
    fail(where, "its field name length is malformed");
  const uint32_t width = load32(len.data);
  const Element names = c.next("its field names");
  if (names.type != miINT8 && names.type != miUINT8) fail(where, "its field names are malformed");
  if (width == 0 ? names.bytes != 0 : names.bytes % width != 0) fail(where, "its field names are malformed");
  const uint64_t fields = width ? names.bytes / width : 0;
  if (fields && numel > std::numeric_limits<uint64_t>::max() / fields) fail(where, "it has too many fields");
  skip_arrays(c, numel * fields, where, "field value");
}

[[noreturn]] void refuse_object(Cursor& c, const std::string& where) {
  const Element cls = c.next("its class name");
  fail(where, "it holds an object of class '" +
                  printable(std::string(reinterpret_cast<const char*>(cls.data), cls.bytes)) +
                  "', which cannot be passed to a module");
}

void read_chars(Cursor& c, uint64_t numel, const ArrayFlags& f, const std::string& where, Variable& v) {
  v.cls = mxCHAR_CLASS;
  if (f.complex) fail(where, "it is a complex char array");
  const std::vector<uint16_t> units = char_units(c.next("its characters"), numel, where);
  v.real.resize(units.size() * 2);
  if (!units.empty()) std::memcpy(v.real.data(), units.data(), v.real.size());
}

// Row indices ascending within each column and below the row count, column starts from 0
// and never decreasing, then as many values as the starts count.
void read_sparse(Cursor& c, const ArrayFlags& f, const std::string& where, Variable& v) {
  v.sparse = true;
  v.cls = f.logical ? mxLOGICAL_CLASS : mxDOUBLE_CLASS;
  if (f.logical && f.complex) fail(where, "it is a complex logical array");
  if (v.dims.size() != 2) fail(where, "it is a sparse array with " + std::to_string(v.dims.size()) + " dimensions");
  const std::vector<uint64_t> rows = index_values(c.next("its row indices"), where, "its row indices");
  v.starts = index_values(c.next("its column starts"), where, "its column starts");
  const uint64_t m_rows = v.dims[0], n_cols = v.dims[1];
  if (v.starts.size() != n_cols + 1) fail(where, "its column starts do not match its columns");
  if (v.starts[0] != 0) fail(where, "its column starts do not begin at 0");
  for (uint64_t j = 0; j < n_cols; ++j)
    if (v.starts[j + 1] < v.starts[j]) fail(where, "its column starts decrease");
  const uint64_t nnz = v.starts[n_cols];
  if (nnz > rows.size()) fail(where, "it holds fewer row indices than its column starts need");
  v.rows.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(nnz));
  for (uint64_t j = 0; j < n_cols; ++j)
    for (uint64_t t = v.starts[j]; t < v.starts[j + 1]; ++t)
      if (v.rows[t] >= m_rows || (t > v.starts[j] && v.rows[t] <= v.rows[t - 1]))
        fail(where, "its row indices are out of range or not ascending within a column");
  convert(c.next("its values"), v.cls, nnz, true, v.real, where, "values");
  if (f.complex) convert(c.next("its imaginary part"), v.cls, nnz, true, v.imag, where, "imaginary values");
}

// A full numeric or logical array (logical ones are stored as uint8 or double).
void read_numeric(Cursor& c, uint64_t numel, const ArrayFlags& f, const std::string& where, Variable& v) {
  v.cls = static_cast<mxClassID>(f.file_class);
  if (f.logical) {
    if (f.file_class != mxUINT8_CLASS && f.file_class != mxDOUBLE_CLASS)
      fail(where, "it is a logical array of another class than uint8");
    if (f.complex) fail(where, "it is a complex logical array");
    v.cls = mxLOGICAL_CLASS;
  }
  convert(c.next("its values"), v.cls, numel, false, v.real, where, "values");
  if (f.complex) convert(c.next("its imaginary part"), v.cls, numel, false, v.imag, where, "imaginary values");
}

// What follows the name, by the class the flags give.
void read_contents(Cursor& c, uint64_t numel, const ArrayFlags& f, const std::string& where, Variable& v) {
  switch (f.file_class) {
    case mxCELL_CLASS:
      v.cls = mxCELL_CLASS;
      skip_arrays(c, numel, where, "cell element");
      return;
    case mxSTRUCT_CLASS:
      v.cls = mxSTRUCT_CLASS;
      skip_struct(c, numel, where);
      return;
    case kObjectClass: refuse_object(c, where);
    case kFunctionClass: fail(where, "it holds a function handle, which cannot be passed to a module");
    case kOpaqueClass:
      fail(where,
           "it holds an opaque object (an instance of a MATLAB class such as string or table), which cannot be "
           "passed to a module");
    case mxCHAR_CLASS: read_chars(c, numel, f, where, v); return;
    case kSparseClass: read_sparse(c, f, where, v); return;
    case mxDOUBLE_CLASS:
    case mxSINGLE_CLASS:
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS: read_numeric(c, numel, f, where, v); return;
    default:
      fail(where, "it has array class " + std::to_string(f.file_class) + ", which MAT-files of level 5 do not define");
  }
}

Variable read_array(const unsigned char* file, const Element& m, bool top) {
  // Messages name the variable once its name is read: the cursor refers to where.
  std::string where = "the variable at byte " + std::to_string(m.at);
  Cursor c(file, static_cast<size_t>(m.data - file), static_cast<size_t>(m.data - file) + m.bytes, where);
  Variable v;
  const ArrayFlags flags = read_flags(c, where);
  bool overflow;
  uint64_t numel = read_dimensions(c, where, v, &overflow);
  read_name(c, where, v);
  if (top) {
    if (v.name.empty()) fail(where, "it has no name");
    where = "variable '" + printable(v.name) + "'";
  }
  // An empty array has no element at all; only the element count of a non-empty one can overflow.
  if (overflow && numel != 0) fail(where, "it has more elements than can be addressed");
  for (uint64_t d : v.dims)
    if (d == 0) numel = 0;
  v.complex = flags.complex;
  read_contents(c, numel, flags, where, v);
  if (!c.done()) fail(where, "it holds data after its values");
  return v;
}

}  // namespace

std::vector<Variable> read(const unsigned char* data, size_t size) {
  const std::string file = "the file";
  if (size < kHeaderBytes) fail(file, "it is too short for a MAT-file header (" + std::to_string(size) + " bytes)");
  if (std::memcmp(data, "MATLAB", 6) != 0)
    fail(file, "it is not a MAT-file of level 5 (level 4 files and other formats are not read)");
  if (data[126] == 'M' && data[127] == 'I') fail(file, "it was written big-endian, which is not read");
  if (data[126] != 'I' || data[127] != 'M') fail(file, "its header has no byte-order mark");
  const unsigned version = data[124] | data[125] << 8;
  if (version == 0x0200) fail(file, "it is a version 7.3 MAT-file (HDF5); save the call with -v6");
  if (version != 0x0100) fail(file, "it has MAT-file version " + std::to_string(version) + ", not 0x0100");

  std::vector<Variable> out;
  std::set<std::string> names;
  Cursor top(data, kHeaderBytes, size, file);
  while (!top.done()) {
    const Element e = top.next("a variable");
    const std::string where = "the variable at byte " + std::to_string(e.at);
    if (e.type == miCOMPRESSED) fail(where, "it is compressed (saved with -v7 or later); save the call with -v6");
    if (e.type != miMATRIX) fail(where, "it is " + type_name(e.type) + ", not an array");
    if (e.bytes == 0) fail(where, "it is an empty element without a name");
    out.push_back(read_array(data, e, true));
    if (!names.insert(out.back().name).second)
      fail("variable '" + printable(out.back().name) + "'", "it appears twice");
  }
  return out;
}

std::vector<Variable> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(path + ": cannot open it for reading");
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error(path + ": cannot read it");
  try {
    return read(bytes.data(), bytes.size());
  } catch (const Error& e) {
    // Problems of the whole file are told as the file's own.
    const std::string what = e.what(), whole = "the file: ";
    throw Error(path + ": " + (what.compare(0, whole.size(), whole) == 0 ? what.substr(whole.size()) : what));
  }
}

}  // namespace matfile
