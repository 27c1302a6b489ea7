// locmex_call as a user runs it: a saved call in, the module's outputs or its error out,
// and an exit status that tells a completed call from a fault or a file it cannot use.
// The probe module shows what arrived; pix_bin stands for a module found by its name.
// Then locmex_compare over folders of results, with pinned results and Octave's texts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "case_name.h"
#include "mat_samples.h"
#include "result_compare.h"

using locmex_test::CaseName;
using locmex_test::numeric;
using locmex_test::raw;
using matfile::Variable;

namespace fs = std::filesystem;

namespace {

enum { kCompleted = 0, kUsage = 1, kFileProblem = 2, kCannotLoad = 3, kFault = 4 };

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id too: two build folders' suites may run at once on one machine.
    dir_ = fs::path(::testing::TempDir()) / ("locmex_call_test_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& file) const { return (dir_ / file).string(); }

  std::string write_call(const std::vector<Variable>& vars, const std::string& file = "call.mat") const {
    matfile::write_file(path(file), vars);
    return path(file);
  }

  ToolRun run(const std::string& args, const char* program = LOCMEX_CALL_TOOL) const {
    const std::string log = path("log.txt");
    // A cross build's tools run under its emulator (LOCMEX_TOOL_LAUNCHER), as ctest runs them.
    const std::string cmd =
        std::string(LOCMEX_TOOL_LAUNCHER) + quoted(program) + " " + args + " > " + quoted(log) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text.str()};
  }

  // Runs the call file through a module into out.mat.
  ToolRun call(const std::string& module, const std::string& call_file, const std::string& extra = "") const {
    return run(quoted(module) + " " + quoted(call_file) + " " + quoted(path("out.mat")) + extra);
  }

  std::vector<Variable> out() const { return matfile::read_file(path("out.mat")); }

  fs::path dir_;
};

Variable in(int k, Variable v) {
  v.name = "in" + std::to_string(k);
  return v;
}

Variable mode(int k) { return in(1, matfile::double_scalar("x", k)); }

const Variable* find(const std::vector<Variable>& vars, const std::string& name) {
  for (const Variable& v : vars)
    if (v.name == name) return &v;
  return nullptr;
}

std::vector<double> doubles(const Variable& v) {
  std::vector<double> d(v.real.size() / 8);
  if (!d.empty()) std::memcpy(d.data(), v.real.data(), v.real.size());
  return d;
}

// The probe echoes inputs 2, 3, ... as its outputs: every kind arrives and comes back with
// every bit.
TEST_F(ToolTest, EveryKindOfInputArrivesAndComesBackUnchanged) {
  std::vector<Variable> vars = {mode(0)};
  std::vector<Variable> expected;
  int k = 1;
  for (Variable v : locmex_test::every_kind()) {
    v.name = "out" + std::to_string(k);
    expected.push_back(v);
    vars.push_back(in(++k, v));
  }
  vars.push_back(matfile::double_scalar("nargout", static_cast<double>(expected.size())));
  const ToolRun r = call(CALL_PROBE, write_call(vars));
  ASSERT_EQ(r.status, kCompleted) << r.output;
  EXPECT_EQ(matfile::differences(expected, out(), {}), std::vector<std::string>{});
}

// The writer does not write cells and structs: bytes as MATLAB stores them, a 2 x 3 cell
// of empty elements and a 1 x 1 struct without fields.
TEST_F(ToolTest, CellsAndStructsArriveWithTheirClass) {
  using namespace locmex_test;
  const Bytes one = element(miDOUBLE, raw<double>({1}));
  const Bytes bytes =
      file({array(6, {1, 1}, "in1", {one}),
            array(1, {2, 3}, "in2", {matrix({}), matrix({}), matrix({}), matrix({}), matrix({}), matrix({})}),
            array(2, {1, 1}, "in3", {element(miINT32, raw<int32_t>({1})), element(miINT8, {})}),
            array(6, {1, 1}, "nargout", {one})});
  std::ofstream(path("cells.mat"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const ToolRun r = call(CALL_PROBE, path("cells.mat"));
  ASSERT_EQ(r.status, kCompleted) << r.output;
  const std::vector<Variable> result = out();
  ASSERT_EQ(result.size(), 1u);
  // One row per input: class, complex, sparse, numel, dimension count, first three dimensions.
  EXPECT_EQ(doubles(result[0]), (std::vector<double>{1, 2, 0, 0, 0, 0, 6, 1, 2, 2, 2, 1, 3, 1, 0, 0}));
}

TEST_F(ToolTest, RaisedErrorsAreCompletedCalls) {
  ToolRun r = call(CALL_PROBE, write_call({mode(2)}), " --nargout 1");
  ASSERT_EQ(r.status, kCompleted) << r.output;
  EXPECT_NE(r.output.find("raised an error probe:raised"), std::string::npos) << r.output;
  std::vector<Variable> result = out();
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(matfile::text_of(*find(result, "error_identifier")), "probe:raised");
  EXPECT_EQ(matfile::text_of(*find(result, "error_message")), "raised on request\n");

  r = call(CALL_PROBE, write_call({mode(3)}), " --nargout 1");
  ASSERT_EQ(r.status, kCompleted) << r.output;
  result = out();
  EXPECT_EQ(find(result, "error_identifier")->dims, (std::vector<uint64_t>{0, 0}));
  EXPECT_EQ(matfile::text_of(*find(result, "error_message")), "raised without identifier");
}

TEST_F(ToolTest, FaultsFailAndWriteNoResult) {
  ToolRun r = call(CALL_PROBE, write_call({mode(4)}), " --nargout 1");
  EXPECT_EQ(r.status, kFault);
  EXPECT_NE(r.output.find("fault: call_probe: 1 mxCalloc block(s) not freed"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("out.mat")));

  // The host refuses the scalar of an empty array; hosts differ there, so the module is at fault.
  r = call(CALL_PROBE, write_call({in(1, numeric("x", mxLOGICAL_CLASS, {0, 0}, {}))}), " --nargout 1");
  EXPECT_EQ(r.status, kFault);
  EXPECT_NE(r.output.find("the host refused one of its calls"), std::string::npos) << r.output;
}

// How many outputs are requested: --nargout, else the saved nargout, else the function's
// own count.
TEST_F(ToolTest, OutputCountComesFromOptionThenFileThenFunction) {
  const std::string saved = write_call({mode(5), matfile::double_scalar("nargout", 1)});
  ToolRun r = call(CALL_PROBE, saved);
  ASSERT_EQ(r.status, kCompleted) << r.output;
  EXPECT_EQ(doubles(*find(out(), "out1")), (std::vector<double>{1, 1}));

  r = call(CALL_PROBE, saved, " --nargout 0");
  ASSERT_EQ(r.status, kCompleted) << r.output;
  EXPECT_EQ(doubles(*find(out(), "out1")), (std::vector<double>{0, 1}));  // the module's answer is still kept

  r = call(CALL_PROBE, write_call({mode(5)}));
  EXPECT_EQ(r.status, kUsage);
  EXPECT_NE(r.output.find("how many outputs call_probe makes is not known"), std::string::npos) << r.output;

  // A known function: all its outputs.
  const auto single = [](const std::vector<float>& v) {
    return numeric("", mxSINGLE_CLASS, {v.size(), 1}, raw<float>({v[0], v[1]}));
  };
  r = call(
      std::string(LOCMEX_MEX_DIR) + "/pix_bin.mexa64",
      write_call({in(1, matfile::double_scalar("", 3)), in(2, matfile::double_scalar("", 2)),
                  in(3, single({0.5f, 2.5f})), in(4, single({1.5f, 0.0f})), in(5, matfile::double_scalar("", 0))}));
  ASSERT_EQ(r.status, kCompleted) << r.output;
  const std::vector<Variable> result = out();
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].cls, mxUINT16_CLASS);
  EXPECT_EQ(result[1].cls, mxSINGLE_CLASS);
}

// More outputs than the module sets: MATLAB's own error, a completed call. Any other
// fault still wins.
TEST_F(ToolTest, UnsetOutputGivesMatlabsError) {
  const auto single = [](const std::vector<float>& v) {
    return numeric("", mxSINGLE_CLASS, {v.size(), 1}, raw<float>({v[0], v[1]}));
  };
  ToolRun r =
      call(std::string(LOCMEX_MEX_DIR) + "/pix_bin.mexa64",
           write_call({in(1, matfile::double_scalar("", 3)), in(2, matfile::double_scalar("", 2)),
                       in(3, single({0.5f, 2.5f})), in(4, single({1.5f, 0.0f})), in(5, matfile::double_scalar("", 0))}),
           " --nargout 3");
  ASSERT_EQ(r.status, kCompleted) << r.output;
  EXPECT_NE(r.output.find("pix_bin raised an error MATLAB:unassignedOutputs"), std::string::npos) << r.output;
  std::vector<Variable> result = out();
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(matfile::text_of(*find(result, "error_identifier")), "MATLAB:unassignedOutputs");
  EXPECT_EQ(matfile::text_of(*find(result, "error_message")),
            "One or more output arguments not assigned during call to 'pix_bin'.");

  // Mode 5 sets the first output alone.
  r = call(CALL_PROBE, write_call({mode(5)}), " --nargout 2");
  ASSERT_EQ(r.status, kCompleted) << r.output;
  EXPECT_EQ(matfile::text_of(*find(out(), "error_message")),
            "One or more output arguments not assigned during call to 'call_probe'.");
  r = call(CALL_PROBE, write_call({mode(4)}), " --nargout 2");
  EXPECT_EQ(r.status, kFault) << r.output;
}

TEST_F(ToolTest, SavedFunctionNameIsOnlyANote) {
  const ToolRun r = call(CALL_PROBE, write_call({mode(5), matfile::char_row("fname", "pix_bin")}), " --nargout 1");
  EXPECT_EQ(r.status, kCompleted);
  EXPECT_NE(r.output.find("saved for pix_bin, replayed with call_probe"), std::string::npos) << r.output;
}

struct Refusal {
  const char* name;
  std::vector<Variable> call;  // written to call.mat; empty: the file holds "not a MAT-file"
  const char* args;            // after MODULE CALL OUT; "@" stands for the whole command line
  int status;
  const char* message;
};

std::vector<Refusal> refusals() {
  const Variable two = in(2, matfile::double_scalar("", 1));
  const Variable three = in(3, matfile::double_scalar("", 1));
  return {
      {"InputMissingInTheMiddle", {mode(5), three}, "", kFileProblem, "in2 is missing (the inputs run to in3)"},
      {"UnknownVariable",
       {mode(5), matfile::double_scalar("x", 1)},
       "",
       kFileProblem,
       "variable 'x' is not an input (in1, in2, ...), nargout or fname"},
      {"InputNumberWithLeadingZero", {mode(5), in(0, two)}, "", kFileProblem, "is not an input"},
      {"NargoutNotWhole", {mode(5), matfile::double_scalar("nargout", 1.5)}, "", kFileProblem, "nargout must be"},
      {"NargoutNegative", {mode(5), matfile::double_scalar("nargout", -1)}, "", kFileProblem, "nargout must be"},
      {"NargoutNotDouble", {mode(5), matfile::char_row("nargout", "1")}, "", kFileProblem, "nargout must be"},
      {"FnameNotText", {mode(5), matfile::double_scalar("fname", 1)}, "", kFileProblem, "fname must be a char row"},
      {"NotAMatFile", {}, "", kFileProblem, "not a MAT-file of level 5"},
      {"CallFileMissing",
       {mode(5)},
       "@'" CALL_PROBE "' no/such/call.mat out.mat",
       kFileProblem,
       "no/such/call.mat: cannot open it for reading"},
      {"OutFolderMissing",
       {mode(5)},
       "@'" CALL_PROBE "' CALL no/such/out.mat --nargout 1",
       kFileProblem,
       "no/such/out.mat: cannot open it for writing"},
      {"ModuleMissing", {mode(5)}, "@no/such/module.mexa64 CALL OUT --nargout 1", kCannotLoad, "cannot load module"},
      {"ModuleNotAModule", {mode(5)}, "@CALL CALL OUT --nargout 1", kCannotLoad, "cannot load module"},
      {"NoArguments", {}, "@", kUsage, "expected MODULE_FILE CALL.mat OUT.mat"},
      {"UnknownOption", {mode(5)}, " --verbose", kUsage, "unknown option --verbose"},
      {"NargoutOptionWithoutCount", {mode(5)}, " --nargout", kUsage, "--nargout needs a whole number"},
      {"NargoutOptionNotACount", {mode(5)}, " --nargout x2", kUsage, "--nargout needs a whole number"},
      {"NargoutOptionNegative", {mode(5)}, " --nargout -1", kUsage, "--nargout needs a whole number"},
  };
}

class ToolRefusal : public ToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ToolRefusal, ExitsWithItsStatusAndSaysWhy) {
  const Refusal& c = GetParam();
  const std::string call_file = path("call.mat");
  if (c.call.empty())
    std::ofstream(call_file) << std::string(200, 'x');
  else
    write_call(c.call);
  std::string args = c.args;
  if (!args.empty() && args[0] == '@') {
    args.erase(0, 1);
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"CALL", call_file}, {"OUT", path("out.mat")}})
      for (size_t at; (at = args.find(word)) != std::string::npos;) args.replace(at, word.size(), quoted(value));
  } else {
    args = quoted(CALL_PROBE) + " " + quoted(call_file) + " " + quoted(path("out.mat")) + args;
  }
  const ToolRun r = run(args);
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(path("out.mat")));
}

INSTANTIATE_TEST_SUITE_P(Table, ToolRefusal, ::testing::ValuesIn(refusals()), CaseName());

TEST_F(ToolTest, HelpTellsUsageAndExitStatuses) {
  const ToolRun r = run("--help");
  EXPECT_EQ(r.status, kCompleted);
  for (const char* part :
       {"Usage: locmex_call MODULE_FILE CALL.mat OUT.mat [--nargout K]", "error_identifier", "Exit status", "valgrind"})
    EXPECT_NE(r.output.find(part), std::string::npos) << part;
}

// ---------------------------------------------------------------------------
// locmex_compare

class CompareTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    fs::create_directories(path("reference"));
    fs::create_directories(path("result"));
  }
  void put(const std::string& folder, const std::string& call, const std::vector<Variable>& vars) const {
    matfile::write_file(path(folder + "/" + call + ".mat"), vars);
  }
  ToolRun compare(const std::string& options = "") const {
    return run(options + " " + quoted(path("reference")) + " " + quoted(path("result")), LOCMEX_COMPARE_TOOL);
  }
};

Variable out1(double v) { return matfile::double_scalar("out1", v); }

TEST_F(CompareTest, SameResultsPass) {
  put("reference", "f-a", {out1(1)});
  put("result", "f-a", {out1(1)});
  put("reference", "f-b", {matfile::char_row("error_identifier", ""), matfile::char_row("error_message", "no\n")});
  put("result", "f-b", {matfile::char_row("error_identifier", ""), matfile::char_row("error_message", "no\n")});
  const ToolRun r = compare();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\n2 passed, 0 failed\n"), std::string::npos) << r.output;
}

TEST_F(CompareTest, DifferingMissingAndExtraResultsFail) {
  put("reference", "f-a", {out1(1)});
  put("result", "f-a", {out1(2)});
  put("reference", "f-b", {out1(1)});
  put("result", "f-c", {out1(1)});
  const ToolRun r = compare();
  EXPECT_EQ(r.status, 1);
  for (const char* part : {"DIFFERS f-a\n    out1: element 1 is 0x4000000000000000, expected 0x3ff0000000000000",
                           "DIFFERS f-b\n    no result", "DIFFERS f-c\n    no reference result", "0 passed, 3 failed"})
    EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
}

TEST_F(CompareTest, OctaveTextsAreUndecorated) {
  put("reference", "pix_bin-a", {matfile::char_row("error_message", "sizeX must be larger than 0\n")});
  put("result", "pix_bin-a", {matfile::char_row("error_message", "pix_bin: sizeX must be larger than 0")});
  EXPECT_EQ(compare().status, 1);
  const ToolRun r = compare("--octave");
  EXPECT_EQ(r.status, 0) << r.output;
}

// A pinned result stands in for the reference's, and must still differ from it.
TEST_F(CompareTest, PinnedResultsReplaceTheReference) {
  put("reference", "f-a", {out1(1)});
  put("result", "f-a", {out1(2)});
  put("reference", "f-b", {out1(1)});
  put("result", "f-b", {out1(1)});
  const std::string pins = path("pins.txt");
  std::ofstream(pins) << "# the variant\ncall f-a\nout1 double 1x1 4000000000000000\n";
  ToolRun r = compare("--pinned " + quoted(pins));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("pinned f-a"), std::string::npos) << r.output;

  std::ofstream(pins) << "call f-b\nout1 double 1x1 3ff0000000000000\n";
  r = compare("--pinned " + quoted(pins));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the pinned result equals the reference's; remove the pin"), std::string::npos) << r.output;

  std::ofstream(pins) << "call f-z\nout1 double 1x1 3ff0000000000000\n";
  r = compare("--pinned " + quoted(pins));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("f-z is not a reference result"), std::string::npos) << r.output;

  std::ofstream(pins) << "call f-a\nout1 double 1x1 4\n";
  r = compare("--pinned " + quoted(pins));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("line 2: bad bits 4"), std::string::npos) << r.output;
}

TEST_F(CompareTest, PinPrintsAResultAsAPinnedLine) {
  put("result", "f-a", {out1(2)});
  const ToolRun r = run("--pin f-a " + quoted(path("result/f-a.mat")), LOCMEX_COMPARE_TOOL);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "call f-a\nout1 double 1x1 4000000000000000\n");
}

}  // namespace
