// locmex_compare: checks that a build gave the same results as the reference build, call by
// call, bit by bit. Reads result folders as locmex_call (or a host's replay) writes them,
// one <function>-<case>.mat per recorded call.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "result_compare.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] =
    "Usage: locmex_compare [options] REFERENCE_DIR RESULT_DIR\n"
    "       locmex_compare --pin CALL_NAME RESULT.mat\n"
    "\n"
    "Compares every result file NAME.mat of REFERENCE_DIR with RESULT_DIR/NAME.mat: the same\n"
    "variables, each with the same class, dimensions and bits (NaN payloads and -0 included),\n"
    "errors with the same identifier and text. Files are named <function>-<case>.mat.\n"
    "\n"
    "  --octave         RESULT_DIR holds Octave's results: Octave puts \"<function>: \" before\n"
    "                   an error's text and drops one trailing newline\n"
    "  --pinned FILE    results this build gives instead of the reference's (platform\n"
    "                   variants); every pinned result must still differ from the reference\n"
    "  --either-sign-nan  a NaN without payload matches one of the other sign (builds for\n"
    "                   another processor architecture)\n"
    "  --pin CALL_NAME RESULT.mat  prints RESULT.mat as a pinned result, for a pinned file\n"
    "  --functions F,G  only the calls of these functions (a build that has only some)\n"
    "\n"
    "Exit status 0 when every result matches.\n";

int complain(const std::string& text) {
  std::fprintf(stderr, "locmex_compare: %s\n", text.c_str());
  return 2;
}

std::set<std::string> result_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".mat") names.insert(e.path().stem().string());
  return names;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw matfile::Error(path + ": cannot open it for reading");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  matfile::CompareRules rules;
  bool octave = false;
  std::string pinned_file;
  std::set<std::string> functions;  // empty: every function
  std::vector<std::string> positional;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--pin") {
      if (argc != k + 3) return complain("--pin needs CALL_NAME RESULT.mat");
      try {
        std::fputs(matfile::format_pins(argv[k + 1], matfile::read_file(argv[k + 2])).c_str(), stdout);
      } catch (const matfile::Error& e) {
        return complain(e.what());
      }
      return 0;
    }
    if (arg == "--octave") {
      octave = true;
    } else if (arg == "--either-sign-nan") {
      rules.either_sign_default_nan = true;
    } else if (arg == "--pinned" && k + 1 < argc) {
      pinned_file = argv[++k];
    } else if (arg == "--functions" && k + 1 < argc) {
      std::stringstream list(argv[++k]);
      for (std::string f; std::getline(list, f, ',');) functions.insert(f);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return complain("unknown option " + arg + "; try --help");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return complain("expected REFERENCE_DIR RESULT_DIR; try --help");

  size_t passed = 0, failed = 0;
  try {
    matfile::Pins pins;
    if (!pinned_file.empty()) pins = matfile::parse_pins(read_text(pinned_file));
    const fs::path reference(positional[0]), result(positional[1]);
    std::set<std::string> want = result_names(reference), got = result_names(result);
    if (!functions.empty()) {
      const auto other_function = [&](const std::string& name) {
        return !functions.count(name.substr(0, name.find('-')));
      };
      for (auto* names : {&want, &got})
        for (auto it = names->begin(); it != names->end();) it = other_function(*it) ? names->erase(it) : std::next(it);
    }
    for (const auto& pin : pins)
      if (!want.count(pin.first)) throw matfile::Error(pinned_file + ": " + pin.first + " is not a reference result");
    for (const std::string& name : want) {
      std::vector<std::string> diffs;
      if (!got.count(name)) {
        diffs.push_back("no result");
      } else {
        std::vector<matfile::Variable> expected = matfile::read_file((reference / (name + ".mat")).string());
        const std::vector<matfile::Variable> actual = matfile::read_file((result / (name + ".mat")).string());
        matfile::CompareRules call_rules = rules;
        if (octave) call_rules.octave_function = name.substr(0, name.find('-'));
        auto pin = pins.find(name);
        if (pin != pins.end()) {
          // A pin that the reference meets is stale: the variant it records is gone.
          if (matfile::differences(expected, pin->second, matfile::CompareRules{}).empty())
            diffs.push_back("the pinned result equals the reference's; remove the pin");
          expected = pin->second;
        }
        for (const std::string& d : matfile::differences(expected, actual, call_rules)) diffs.push_back(d);
        if (pin != pins.end() && diffs.empty()) std::printf("pinned %s\n", name.c_str());
      }
      if (diffs.empty()) {
        ++passed;
        continue;
      }
      ++failed;
      std::printf("DIFFERS %s\n", name.c_str());
      for (const std::string& d : diffs) std::printf("    %s\n", d.c_str());
    }
    for (const std::string& name : got)
      if (!want.count(name)) {
        ++failed;
        std::printf("DIFFERS %s\n    no reference result\n", name.c_str());
      }
  } catch (const matfile::Error& e) {
    return complain(e.what());
  } catch (const fs::filesystem_error& e) {
    return complain(e.what());
  }
  std::printf("%s against %s\n%zu passed, %zu failed\n", positional[1].c_str(), positional[0].c_str(), passed, failed);
  return failed ? 1 : 0;
}
