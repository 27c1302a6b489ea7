// The MAT-file reader and writer: what other writers store (hand-built bytes in their
// conventions), round trips of every kind of variable, and files the reader must refuse
// with a clear error instead of reading what is not there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "case_name.h"
#include "mat_file.h"
#include "mat_samples.h"
#include "result_compare.h"

using namespace locmex_test;
using matfile::Variable;

namespace {

Bytes good_flags_dims_name() { return cat({flags(6), dims({1, 1}), element(miINT8, text("x"))}); }
Bytes one_double() { return element(miDOUBLE, raw<double>({1})); }

std::vector<Variable> read(const Bytes& b) { return matfile::read(b.data(), b.size()); }

template <class T>
std::vector<T> values_of(const Variable& v) {
  std::vector<T> out(v.real.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), v.real.data(), v.real.size());
  return out;
}

// ---------------------------------------------------------------------------
// What other writers store.

TEST(MatFileReader, ReadsAMinimalDoubleArray) {
  const auto vars = read(file({array(6, {1, 2}, "x", {element(miDOUBLE, raw<double>({1.5, -0.0}))})}));
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].name, "x");
  EXPECT_EQ(vars[0].cls, mxDOUBLE_CLASS);
  EXPECT_EQ(vars[0].dims, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(values_of<uint64_t>(vars[0]), (std::vector<uint64_t>{0x3ff8000000000000u, 0x8000000000000000u}));
}

TEST(MatFileReader, SmallElementsForNameAndData) {
  const Bytes body =
      cat({flags(7), dims({1, 1}), small(miINT8, text("ab")), small(miSINGLE, raw<uint32_t>({0x7fc00001u}))});
  const auto vars = read(file({matrix(body)}));
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].name, "ab");
  EXPECT_EQ(values_of<uint32_t>(vars[0]), std::vector<uint32_t>{0x7fc00001u});
}

// MATLAB stores integral doubles in the smallest integer type that holds them.
TEST(MatFileReader, DoublesStoredAsSmallerTypesConvertExactly) {
  const auto vars = read(file({array(6, {1, 3}, "a", {element(miUINT8, raw<uint8_t>({0, 7, 255}))}),
                               array(6, {1, 2}, "b", {element(miINT16, raw<int16_t>({-300, 2}))}),
                               array(7, {1, 1}, "c", {element(miDOUBLE, raw<double>({0.25}))}),
                               array(12, {1, 2}, "d", {element(miDOUBLE, raw<double>({-2147483648.0, 5}))}),
                               array(14, {1, 1}, "e", {element(miINT32, raw<int32_t>({-5}))})}));
  ASSERT_EQ(vars.size(), 5u);
  EXPECT_EQ(values_of<double>(vars[0]), (std::vector<double>{0, 7, 255}));
  EXPECT_EQ(values_of<double>(vars[1]), (std::vector<double>{-300, 2}));
  EXPECT_EQ(values_of<float>(vars[2]), std::vector<float>{0.25f});
  EXPECT_EQ(values_of<int32_t>(vars[3]), (std::vector<int32_t>{std::numeric_limits<int32_t>::min(), 5}));
  EXPECT_EQ(values_of<int64_t>(vars[4]), std::vector<int64_t>{-5});
}

TEST(MatFileReader, LogicalIsUint8WithItsFlag) {
  const auto vars = read(file({array(9, {1, 3}, "t", {element(miUINT8, raw<uint8_t>({1, 0, 1}))}, 0x02)}));
  EXPECT_EQ(vars[0].cls, mxLOGICAL_CLASS);
  EXPECT_EQ(vars[0].real, (Bytes{1, 0, 1}));
}

TEST(MatFileReader, CharactersInEveryEncoding) {
  // UTF-16 (MATLAB, Octave rows), UTF-8 with a character beyond one byte (scipy), and
  // Octave's bytes stored as UTF-8 that are not UTF-8.
  const auto vars = read(file({array(4, {1, 2}, "a", {element(miUINT16, raw<uint16_t>({0x68, 0x4e2d}))}),
                               array(4, {1, 2}, "b", {element(miUTF8, text("h\xc3\xa9"))}),
                               array(4, {2, 1}, "c", {small(miUTF8, Bytes{0xc8, 0x41})}),
                               array(4, {1, 1}, "d", {small(miUTF16, raw<uint16_t>({0x7a}))})}));
  ASSERT_EQ(vars.size(), 4u);
  EXPECT_EQ(values_of<uint16_t>(vars[0]), (std::vector<uint16_t>{0x68, 0x4e2d}));
  EXPECT_EQ(values_of<uint16_t>(vars[1]), (std::vector<uint16_t>{0x68, 0xe9}));
  EXPECT_EQ(values_of<uint16_t>(vars[2]), (std::vector<uint16_t>{0xc8, 0x41}));
  EXPECT_EQ(matfile::text_of(vars[3]), "z");
}

TEST(MatFileReader, SparseArraysKeepTheirStoredValues) {
  // [0 1.5; 2 0] and a complex 1 x 2 with one value.
  const Bytes sparse = array(5, {2, 2}, "s",
                             {element(miINT32, raw<int32_t>({1, 0})), element(miINT32, raw<int32_t>({0, 1, 2})),
                              element(miDOUBLE, raw<double>({2, 1.5}))});
  const Bytes complex = array(5, {1, 2}, "z",
                              {element(miINT32, raw<int32_t>({0})), element(miINT32, raw<int32_t>({0, 0, 1})),
                               element(miDOUBLE, raw<double>({1})), element(miDOUBLE, raw<double>({-1}))},
                              0x08);
  const auto vars = read(file({sparse, complex}));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_TRUE(vars[0].sparse);
  EXPECT_EQ(vars[0].rows, (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(vars[0].starts, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(values_of<double>(vars[0]), (std::vector<double>{2, 1.5}));
  EXPECT_TRUE(vars[1].complex);
  EXPECT_EQ(vars[1].imag, raw<double>({-1}));
}

// Cells and structs keep only their class and dimensions, whatever they hold.
TEST(MatFileReader, CellsAndStructsKeepTheirClass) {
  const Bytes inner = matrix(cat({flags(3), dims({1, 1}), element(miINT8, {}), element(miINT8, text("obj"))}));
  const Bytes cell =
      array(1, {1, 3}, "c", {inner, matrix({}), array(6, {1, 1}, "", {element(miDOUBLE, raw<double>({1}))})});
  const Bytes strct = array(2, {2, 1}, "s",
                            {element(miINT32, raw<int32_t>({4})), element(miINT8, text(std::string("ab\0\0cd\0\0", 8))),
                             matrix({}), matrix({}), matrix({}), matrix({})});
  const auto vars = read(file({cell, strct}));
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].cls, mxCELL_CLASS);
  EXPECT_EQ(vars[0].dims, (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(vars[1].cls, mxSTRUCT_CLASS);
  EXPECT_EQ(vars[1].dims, (std::vector<uint64_t>{2, 1}));
}

TEST(MatFileReader, LastElementMayEndWithoutPadding) {
  Bytes b = file({array(6, {1, 1}, "x", {small(miUINT8, Bytes{3})})});
  const auto vars = read(b);
  EXPECT_EQ(values_of<double>(vars[0]), std::vector<double>{3});
  const Bytes unpadded = cat({header(), matrix(cat({good_flags_dims_name(), words32({miUINT8, 1}), Bytes{3}}))});
  EXPECT_EQ(values_of<double>(read(unpadded)[0]), std::vector<double>{3});
}

TEST(MatFileReader, EmptyArraysOfManyDimensions) {
  const auto vars =
      read(file({array(7, {0, 3}, "a", {element(miSINGLE, {})}), array(11, {2, 0, 5}, "b", {element(miUINT16, {})}),
                 array(4, {0, 0}, "c", {element(miUINT16, {})})}));
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[1].dims, (std::vector<uint64_t>{2, 0, 5}));
  EXPECT_EQ(vars[1].numel(), 0u);
  EXPECT_TRUE(vars[2].real.empty());
}

TEST(MatFileReader, ReadFileNamesTheFile) {
  try {
    matfile::read_file("no/such/call.mat");
    FAIL() << "no error";
  } catch (const matfile::Error& e) {
    EXPECT_NE(std::string(e.what()).find("no/such/call.mat"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------
// Round trips of everything the writer writes.

TEST(MatFileRoundTrip, EveryKindKeepsEveryBit) {
  const std::vector<Variable> vars = every_kind();
  const Bytes b = matfile::write(vars);
  const std::vector<Variable> back = read(b);
  ASSERT_EQ(back.size(), vars.size());
  for (size_t k = 0; k < vars.size(); ++k) {
    EXPECT_EQ(back[k].name, vars[k].name);
    EXPECT_EQ(back[k].dims, vars[k].dims) << vars[k].name;
  }
  EXPECT_EQ(matfile::differences(vars, back, {}), std::vector<std::string>{});
}

TEST(MatFileRoundTrip, ElementsAreLittleEndianAndPadded) {
  const Bytes b = matfile::write({numeric("ab", mxUINT16_CLASS, {1, 1}, raw<uint16_t>({0x0102}))});
  EXPECT_EQ(std::string(b.begin(), b.begin() + 19), "MATLAB 5.0 MAT-file");
  EXPECT_EQ(b[124], 0x00);
  EXPECT_EQ(b[125], 0x01);
  EXPECT_EQ(b[126], 'I');
  EXPECT_EQ(b[127], 'M');
  EXPECT_EQ(b.size() % 8, 0u);
  const Bytes data = element(miUINT16, Bytes{0x02, 0x01});
  EXPECT_TRUE(std::equal(data.begin(), data.end(), b.end() - static_cast<std::ptrdiff_t>(data.size())));
}

TEST(MatFileRoundTrip, WriterRefusesWhatItCannotWrite) {
  Variable cell;
  cell.name = "c";
  cell.cls = mxCELL_CLASS;
  cell.dims = {1, 1};
  const struct {
    const char* name;
    Variable v;
    const char* message;
  } cases[] = {
      {"cell", cell, "contents are not held"},
      {"bad name", numeric("1x", mxDOUBLE_CLASS, {1, 1}, raw<double>({1})), "not a valid variable name"},
      {"too few values", numeric("x", mxDOUBLE_CLASS, {1, 2}, raw<double>({1})), "do not fit its dimensions"},
      {"dimension too large", numeric("x", mxDOUBLE_CLASS, {0, 1ull << 31}, {}), "exceeds 2147483647"},
      {"sparse single", sparse("x", mxSINGLE_CLASS, 1, 1, {}, {0, 0}, {}), "can be sparse"},
      {"sparse rows out of range", sparse("x", mxDOUBLE_CLASS, 1, 1, {1}, {0, 1}, raw<double>({1})), "out of range"},
  };
  for (const auto& c : cases) {
    try {
      matfile::write({c.v});
      ADD_FAILURE() << c.name << ": written";
    } catch (const matfile::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// ---------------------------------------------------------------------------
// Files the reader refuses, each with the message it gives.

struct BadFile {
  const char* name;
  Bytes bytes;
  const char* message;
};

std::vector<BadFile> bad_files() {
  Bytes short_header = header();
  short_header.resize(100);
  return {
      {"TooShort", short_header, "too short for a MAT-file header"},
      {"LevelFour", cat({header(0x0100, "IM", "\x00\x00\x00\x00"), Bytes(8, 0)}), "not a MAT-file of level 5"},
      {"BigEndian", header(0x0001, "MI"), "big-endian"},
      {"NoByteOrderMark", header(0x0100, "XX"), "no byte-order mark"},
      {"Version73", header(0x0200), "version 7.3"},
      {"UnknownVersion", header(0x0300), "MAT-file version"},
      {"Compressed", cat({header(), element(miCOMPRESSED, Bytes(16, 0))}), "compressed (saved with -v7"},
      {"NotAnArray", cat({header(), element(miDOUBLE, raw<double>({1}))}), "not an array"},
      {"EmptyTopArray", cat({header(), matrix({})}), "empty element without a name"},
      {"NoName", file({matrix(cat({flags(6), dims({1, 1}), element(miINT8, {}), one_double()}))}), "has no name"},
      {"FlagsMalformed",
       file({matrix(cat({element(miUINT32, words32({6})), dims({1, 1}), element(miINT8, text("x"))}))}),
       "array flags are malformed"},
      {"OneDimension", file({matrix(cat({flags(6), element(miINT32, words32({1})), element(miINT8, text("x"))}))}),
       "dimensions are malformed"},
      {"NegativeDimension", file({array(6, {1, 0xffffffffu}, "x", {one_double()})}), "negative dimension"},
      {"TooManyElements", file({array(6, {0x7fffffffu, 0x7fffffffu, 0x7fffffffu}, "x", {one_double()})}),
       "more elements than can be addressed"},
      {"Object",
       file({matrix(cat({flags(3), dims({1, 1}), element(miINT8, text("x")), element(miINT8, text("Shape"))}))}),
       "object of class 'Shape'"},
      {"FunctionHandle", file({array(16, {1, 1}, "x", {})}), "function handle"},
      {"Opaque", file({array(17, {1, 1}, "x", {})}), "opaque object"},
      {"UnknownClass", file({array(99, {1, 1}, "x", {})}), "array class 99"},
      {"TooFewValues", file({array(6, {1, 2}, "x", {one_double()})}), "2 elements but 1 values"},
      {"ValuesAsText", file({array(6, {1, 1}, "x", {element(miUTF8, text("1"))})}), "not as numbers"},
      {"ValuesNotWhole", file({array(6, {1, 1}, "x", {element(miINT16, Bytes{1, 2, 3})})}), "not a whole number"},
      {"ValueDoesNotFitItsClass", file({array(8, {1, 1}, "x", {element(miDOUBLE, raw<double>({300}))})}),
       "does not convert exactly to int8"},
      {"FractionForAnInteger", file({array(12, {1, 1}, "x", {element(miDOUBLE, raw<double>({2.5}))})}),
       "does not convert exactly to int32"},
      {"NaNForAnInteger", file({array(9, {1, 1}, "x", {element(miSINGLE, raw<float>({NAN}))})}),
       "does not convert exactly to uint8"},
      {"InexactSingle", file({array(7, {1, 1}, "x", {element(miDOUBLE, raw<double>({0.1}))})}),
       "does not convert exactly to single"},
      {"SingleOverflow", file({array(7, {1, 1}, "x", {element(miDOUBLE, raw<double>({1e300}))})}),
       "does not convert exactly to single"},
      {"Int64ForADouble", file({array(6, {1, 1}, "x", {element(miINT64, raw<int64_t>({(1ll << 53) + 1}))})}),
       "does not convert exactly to double"},
      {"ComplexWithoutImaginary", file({array(6, {1, 1}, "x", {one_double()}, 0x08)}), "(in its imaginary part)"},
      {"DataAfterValues", file({array(6, {1, 1}, "x", {one_double(), one_double()})}), "data after its values"},
      {"ElementPastTheEnd", cat({header(), words32({miMATRIX, 4096}), good_flags_dims_name()}), "declares 4096 bytes"},
      {"NestedElementPastItsArray",
       file({matrix(cat({flags(6), dims({1, 1}), element(miINT8, text("x")), words32({miDOUBLE, 64})}))}),
       "declares 64 bytes"},
      {"SmallElementTooLong", file({matrix(cat({flags(6), dims({1, 1}), words32({miINT8 | 6u << 16, 0})}))}),
       "malformed small element"},
      {"NameTwice", file({array(6, {1, 1}, "x", {one_double()}), array(6, {1, 1}, "x", {one_double()})}),
       "variable 'x': it appears twice"},
      {"TrailingBytes", cat({file({array(6, {1, 1}, "x", {one_double()})}), Bytes{1, 2, 3}}), "(in a variable)"},
      {"LogicalInt32", file({array(12, {1, 1}, "x", {element(miINT32, raw<int32_t>({1}))}, 0x02)}),
       "logical array of another class"},
      {"ComplexLogical", file({array(9, {1, 1}, "x", {element(miUINT8, Bytes{1}), element(miUINT8, Bytes{1})}, 0x0a)}),
       "complex logical"},
      {"ComplexChar", file({array(4, {1, 1}, "x", {element(miUINT16, raw<uint16_t>({65}))}, 0x08)}), "complex char"},
      {"CharsMiscounted", file({array(4, {1, 3}, "x", {element(miUINT16, raw<uint16_t>({65, 66}))})}),
       "3 elements but 2 characters"},
      {"CharsAsDouble", file({array(4, {1, 1}, "x", {element(miDOUBLE, raw<double>({65}))})}),
       "characters are stored as double"},
      {"CharBeyondUnicode", file({array(4, {1, 1}, "x", {element(18, raw<uint32_t>({0x110000}))})}), "beyond Unicode"},
      {"SparseStartsMiscounted",
       file({array(5, {2, 2}, "x",
                   {element(miINT32, {}), element(miINT32, raw<int32_t>({0, 0})), element(miDOUBLE, {})})}),
       "column starts do not match"},
      {"SparseStartsNotAtZero",
       file({array(5, {1, 1}, "x",
                   {element(miINT32, raw<int32_t>({0})), element(miINT32, raw<int32_t>({1, 1})), one_double()})}),
       "do not begin at 0"},
      {"SparseStartsDecrease",
       file({array(5, {1, 2}, "x",
                   {element(miINT32, raw<int32_t>({0})), element(miINT32, raw<int32_t>({0, 1, 0})), one_double()})}),
       "column starts decrease"},
      {"SparseRowOutOfRange",
       file({array(5, {2, 1}, "x",
                   {element(miINT32, raw<int32_t>({2})), element(miINT32, raw<int32_t>({0, 1})), one_double()})}),
       "out of range or not ascending"},
      {"SparseRowsNotAscending",
       file({array(5, {3, 1}, "x",
                   {element(miINT32, raw<int32_t>({2, 1})), element(miINT32, raw<int32_t>({0, 2})),
                    element(miDOUBLE, raw<double>({1, 2}))})}),
       "out of range or not ascending"},
      {"SparseFewerRowsThanStarts",
       file({array(5, {3, 1}, "x",
                   {element(miINT32, raw<int32_t>({0})), element(miINT32, raw<int32_t>({0, 2})),
                    element(miDOUBLE, raw<double>({1, 2}))})}),
       "fewer row indices"},
      {"SparseFewerValues",
       file({array(5, {3, 1}, "x",
                   {element(miINT32, raw<int32_t>({0, 1})), element(miINT32, raw<int32_t>({0, 2})), one_double()})}),
       "2 elements but 1 values"},
      {"SparseNegativeIndex",
       file({array(5, {3, 1}, "x",
                   {element(miINT32, raw<int32_t>({-1})), element(miINT32, raw<int32_t>({0, 1})), one_double()})}),
       "negative value"},
      {"SparseThreeDimensions", file({array(5, {1, 1, 2}, "x", {})}), "sparse array with 3 dimensions"},
      {"CellShortOfElements", file({array(1, {1, 3}, "x", {matrix({})})}), "fewer cell elements"},
      {"CellElementNotAnArray", file({array(1, {1, 1}, "x", {one_double()})}), "cell element 1 is not an array"},
      {"StructNamesMisfit",
       file({array(2, {1, 1}, "x", {element(miINT32, raw<int32_t>({4})), element(miINT8, text("abcdef"))})}),
       "field names are malformed"},
      {"StructShortOfValues",
       file({array(2, {1, 2}, "x",
                   {element(miINT32, raw<int32_t>({2})), element(miINT8, text(std::string("a\0", 2))), matrix({})})}),
       "fewer field values"},
  };
}

class MatFileRefusal : public ::testing::TestWithParam<BadFile> {};

TEST_P(MatFileRefusal, GivesAClearError) {
  const BadFile& c = GetParam();
  try {
    read(c.bytes);
    FAIL() << "read without error";
  } catch (const matfile::Error& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MatFileRefusal, ::testing::ValuesIn(bad_files()), CaseName());

// Every cut of a valid file either ends at a variable's end or is refused; nothing is
// read past the cut (the sanitizer build checks the reads).
TEST(MatFileReader, EveryTruncationIsRefusedOrEndsAtAVariable) {
  const Bytes whole = matfile::write(every_kind());
  const size_t count = every_kind().size();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      EXPECT_LT(read(prefix).size(), count) << "cut at " << cut;
    } catch (const matfile::Error&) {
    }
  }
}

// Every file of the committed corpus (fuzzing seeds and the inputs that once broke the
// reader) is read or refused cleanly.
TEST(MatFileReader, CorpusIsReadOrRefused) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(LOCMEX_MAT_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      read(bytes);
    } catch (const matfile::Error&) {
    }
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
