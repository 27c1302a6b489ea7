// Comparing the results of one call from two builds or hosts, and the pinned results of
// platform variants.
#include <gtest/gtest.h>

#include <cstring>

#include "case_name.h"
#include "result_compare.h"

using locmex_test::CaseName;
using matfile::Variable;

namespace {

template <class T>
Variable var(const std::string& name, mxClassID cls, std::vector<uint64_t> dims, std::vector<T> values,
             std::vector<T> imag = {}) {
  Variable v;
  v.name = name;
  v.cls = cls;
  v.dims = std::move(dims);
  v.real.resize(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(v.real.data(), values.data(), v.real.size());
  v.complex = !imag.empty();
  v.imag.resize(imag.size() * sizeof(T));
  if (!imag.empty()) std::memcpy(v.imag.data(), imag.data(), v.imag.size());
  return v;
}

Variable single_bits(const std::string& name, std::vector<uint32_t> bits) {
  return var<uint32_t>(name, mxSINGLE_CLASS, {bits.size(), 1}, bits);
}

struct Case {
  const char* name;
  std::vector<Variable> expected, actual;
  matfile::CompareRules rules;
  const char* difference;  // expected substring of the first difference; null: the same
};

matfile::CompareRules octave(const char* function) {
  matfile::CompareRules r;
  r.octave_function = function;
  return r;
}

matfile::CompareRules either_sign() {
  matfile::CompareRules r;
  r.either_sign_default_nan = true;
  return r;
}

Variable sparse_one(uint64_t row) {
  Variable v = var<double>("out1", mxDOUBLE_CLASS, {2, 1}, {1.0});
  v.sparse = true;
  v.rows = {row};
  v.starts = {0, 1};
  return v;
}

const Variable kOne = single_bits("out1", {0x3f800000u});

std::vector<Case> cases() {
  const Variable message = matfile::char_row("error_message", "Must input sizeX!\n");
  const Variable no_newline = matfile::char_row("error_message", "a\nb");
  return {
      {"Same", {kOne, single_bits("out2", {1, 2})}, {single_bits("out2", {1, 2}), kOne}, {}, nullptr},
      {"Missing", {kOne, single_bits("out2", {1})}, {kOne}, {}, "out2: missing"},
      {"NotExpected", {kOne}, {kOne, single_bits("out2", {1})}, {}, "out2: not expected"},
      {"ClassDiffers", {kOne}, {var<uint32_t>("out1", mxUINT32_CLASS, {1, 1}, {0x3f800000u})}, {}, "class uint32"},
      {"DimensionsDiffer",
       {single_bits("out1", {1, 2})},
       {var<uint32_t>("out1", mxSINGLE_CLASS, {1, 2}, {1, 2})},
       {},
       "dimensions 1x2, expected 2x1"},
      {"TrailingSingletonsDoNotCount",
       {var<uint32_t>("out1", mxSINGLE_CLASS, {2, 3, 1}, {1, 2, 3, 4, 5, 6})},
       {var<uint32_t>("out1", mxSINGLE_CLASS, {2, 3}, {1, 2, 3, 4, 5, 6})},
       {},
       nullptr},
      {"NegativeZero",
       {single_bits("out1", {0, 0})},
       {single_bits("out1", {0, 0x80000000u})},
       {},
       "element 2 is 0x80000000, expected 0x00000000"},
      {"NaNPayload", {single_bits("out1", {0x7fc00001u})}, {single_bits("out1", {0x7fc00000u})}, {}, "element 1"},
      {"CountsTheElementsThatDiffer",
       {single_bits("out1", {1, 2, 3})},
       {single_bits("out1", {1, 5, 6})},
       {},
       "(2 elements differ)"},
      {"DefaultNaNSignDiffersOnlyWhenAllowed",
       {single_bits("out1", {0x7fc00000u})},
       {single_bits("out1", {0xffc00000u})},
       {},
       "element 1"},
      {"DefaultNaNOfEitherSign",
       {single_bits("out1", {0x7fc00000u})},
       {single_bits("out1", {0xffc00000u})},
       either_sign(),
       nullptr},
      {"DoubleDefaultNaNOfEitherSign",
       {var<uint64_t>("out1", mxDOUBLE_CLASS, {1, 1}, {0xfff8000000000000u})},
       {var<uint64_t>("out1", mxDOUBLE_CLASS, {1, 1}, {0x7ff8000000000000u})},
       either_sign(),
       nullptr},
      {"PayloadNaNKeepsItsSignAlways",
       {single_bits("out1", {0x7fc00001u})},
       {single_bits("out1", {0xffc00001u})},
       either_sign(),
       "element 1"},
      {"NaNRuleIsForFloatsOnly",
       {var<uint32_t>("out1", mxUINT32_CLASS, {1, 1}, {0x7fc00000u})},
       {var<uint32_t>("out1", mxUINT32_CLASS, {1, 1}, {0xffc00000u})},
       either_sign(),
       "element 1"},
      {"ComplexDiffers",
       {var<float>("out1", mxSINGLE_CLASS, {1, 1}, {1.0f}, {2.0f})},
       {var<float>("out1", mxSINGLE_CLASS, {1, 1}, {1.0f})},
       {},
       "dense real, expected dense complex"},
      {"ImaginaryPartDiffers",
       {var<float>("out1", mxSINGLE_CLASS, {1, 1}, {1.0f}, {2.0f})},
       {var<float>("out1", mxSINGLE_CLASS, {1, 1}, {1.0f}, {3.0f})},
       {},
       "out1 (imaginary)"},
      {"SparsePositionsDiffer", {sparse_one(0)}, {sparse_one(1)}, {}, "stored positions differ"},
      {"TextDiffers", {message}, {matfile::char_row("error_message", "Must input sizeY!\n")}, {}, "Must input sizeY"},
      {"OctaveDecoratesTheText",
       {message},
       {matfile::char_row("error_message", "pix_bin: Must input sizeX!")},
       octave("pix_bin"),
       nullptr},
      {"OctaveTextWithoutItsPrefix",
       {message},
       {matfile::char_row("error_message", "Must input sizeX!")},
       octave("pix_bin"),
       "expected \"pix_bin: Must input sizeX!\""},
      {"OctaveKeepsAnInnerNewline",
       {no_newline},
       {matfile::char_row("error_message", "f: a\nb")},
       octave("f"),
       nullptr},
      {"OctaveLeavesIdentifiersAlone",
       {matfile::char_row("error_identifier", "a:b")},
       {matfile::char_row("error_identifier", "f: a:b")},
       octave("f"),
       "error_identifier"},
  };
}

class ResultCompare : public ::testing::TestWithParam<Case> {};

TEST_P(ResultCompare, FindsWhatDiffers) {
  const Case& c = GetParam();
  const std::vector<std::string> d = matfile::differences(c.expected, c.actual, c.rules);
  if (!c.difference) {
    EXPECT_EQ(d, std::vector<std::string>{});
    return;
  }
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d[0].find(c.difference), std::string::npos) << d[0];
}

INSTANTIATE_TEST_SUITE_P(Table, ResultCompare, ::testing::ValuesIn(cases()), CaseName());

TEST(PinnedResults, FormatAndParseGiveTheSameVariables) {
  const std::vector<Variable> result = {
      var<uint32_t>("out1", mxSINGLE_CLASS, {2, 1}, {0x7fc00001u, 0x80000000u}),
      var<uint32_t>("out3", mxUINT32_CLASS, {0, 1}, {}),
      var<int16_t>("out4", mxINT16_CLASS, {1, 1}, {-2}, {3}),
      var<uint64_t>("out5", mxDOUBLE_CLASS, {1, 1, 2}, {1, 0xfff8000000000000u}),
      matfile::char_row("error_message", "a b"),
  };
  const std::string text = matfile::format_pins("trail_fuse-x", result);
  EXPECT_NE(text.find("out1 single 2x1 7fc00001 80000000\n"), std::string::npos) << text;
  const matfile::Pins pins = matfile::parse_pins("# a comment\n" + text + "\ncall other-y\nout1 uint8 1x1 FF  # why\n");
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(matfile::differences(result, pins.at("trail_fuse-x"), {}), std::vector<std::string>{});
  EXPECT_EQ(pins.at("other-y")[0].real, std::vector<unsigned char>{0xff});
}

TEST(PinnedResults, BadLinesAreRefusedWithTheirNumber) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"out1 single 1x1 3f800000\n", "line 1: a variable before the first call line"},
      {"call a-b\nout1 float 1x1 3f800000\n", "line 2: unknown class float"},
      {"call a-b\nout1 single 1x2 3f800000\n", "1 values for 2 elements"},
      {"call a-b\nout1 single 1x1 3f80000\n", "bad bits 3f80000"},
      {"call a-b\nout1 single 1x1 0x3f8000\n", "bad bits 0x3f8000"},
      {"call a-b\nout1 single 1 3f800000\n", "bad dimensions 1"},
      {"call a-b\ncall a-b\n", "pinned twice"},
      {"call a-b\nout1 uint8 1x1 00\nout1 uint8 1x1 00\n", "out1 is pinned twice"},
      {"call\n", "expected: call <call name>"},
  };
  for (const auto& c : cases) {
    try {
      matfile::parse_pins(c.text);
      ADD_FAILURE() << c.text << ": parsed";
    } catch (const matfile::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

TEST(PinnedResults, SparseResultsCannotBePinned) {
  EXPECT_THROW(matfile::format_pins("a-b", {sparse_one(0)}), matfile::Error);
}

}  // namespace
