// locmex_call MODULE_FILE CALL.mat OUT.mat [--nargout K]: replays a saved call of a module
// outside MATLAB, through the embedded host, and saves what it gave.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "call_arrays.h"
#include "module_loader.h"

namespace {

// Exit statuses.
enum { kCompleted = 0, kUsage = 1, kFileProblem = 2, kCannotLoad = 3, kFault = 4 };

const char kHelp[] =
    "Usage: locmex_call MODULE_FILE CALL.mat OUT.mat [--nargout K]\n"
    "\n"
    "Calls the mexFunction of a module outside MATLAB with the inputs saved in CALL.mat\n"
    "and saves its outputs, or the error it raised, in OUT.mat.\n"
    "\n"
    "  MODULE_FILE  a built module, e.g. build/mexa64/pix_bin.mexa64; its function name\n"
    "               is the file's base name. A macOS bundle of this processor (.mexmaci64\n"
    "               on x86-64, .mexmaca64 on arm64) runs through the host's own loader,\n"
    "               with this system's maths library; one it does not handle cannot be\n"
    "               loaded (exit status 3)\n"
    "  CALL.mat     the inputs in1, in2, ... (a MAT-file of level 5 without compression,\n"
    "               as save(file, '-v6', ...) or locmex_save_call writes it), and\n"
    "               optionally nargout and fname\n"
    "  OUT.mat      written: out1, out2, ... for the outputs the module made, or the char\n"
    "               variables error_identifier and error_message when it raised an error\n"
    "  --nargout K  number of outputs to request; default: the nargout saved in CALL.mat,\n"
    "               else all outputs of the function (trail_fuse 9, pair_solve 4, pix_bin 2,\n"
    "               voxbin 2, stamp_map 1, rgb_split 3)\n"
    "\n"
    "The call runs in the embedded host's strict context: leaked memory or arrays, writes\n"
    "past the output slots or into the inputs, exceptions escaping mexFunction, and errors\n"
    "the host raises itself (the scalar of an empty or cell array, which hosts answer\n"
    "differently) are faults. A requested output the module leaves unset gives MATLAB's\n"
    "error for it (MATLAB:unassignedOutputs) in OUT.mat. Inputs and outputs are counted\n"
    "from 1 in every message. Inputs may be of every numeric class, logical, char,\n"
    "complex, sparse, any number of dimensions and empty; cell and struct inputs arrive\n"
    "with their class only.\n"
    "\n"
    "Exit status: 0 the call completed (with outputs or with a raised error),\n"
    "             1 a bad command line, 2 a file that cannot be read or written,\n"
    "             3 a module that cannot be loaded, 4 a fault of the module.\n"
    "\n"
    "Under a debugger or valgrind, run it as any program:\n"
    "  valgrind locmex_call build/mexa64/pix_bin.mexa64 call.mat out.mat\n";

struct FunctionOutputs {
  const char* name;
  int outputs;
};
const FunctionOutputs kOutputs[] = {{"trail_fuse", 9}, {"pair_solve", 4}, {"pix_bin", 2},
                                    {"voxbin", 2},     {"stamp_map", 1},  {"rgb_split", 3}};

int complain(int status, const std::string& text) {
  std::fprintf(stderr, "locmex_call: %s\n", text.c_str());
  if (status == kUsage) std::fprintf(stderr, "Try 'locmex_call --help'.\n");
  return status;
}

// The function name of a module file: its base name without the extension.
std::string function_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// K of "inK" (K >= 1, no leading zero), or 0.
size_t input_number(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "in") != 0 || name[2] == '0' || name.size() > 9) return 0;
  size_t k = 0;
  for (size_t i = 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    k = k * 10 + static_cast<size_t>(name[i] - '0');
  }
  return k;
}

// A count of outputs: a whole number from 0 to 1000.
bool parse_count(double v, int* out) {
  if (!(v >= 0 && v <= 1000) || v != static_cast<double>(static_cast<int>(v))) return false;
  *out = static_cast<int>(v);
  return true;
}

// The host's fault for a requested output the module left unset: MATLAB answers it with
// an error of its own, so the call completes.
bool unset_output(const std::string& fault) {
  const std::string head = "requested output ", tail = " was not set";
  return fault.size() > head.size() + tail.size() && fault.compare(0, head.size(), head) == 0 &&
         fault.compare(fault.size() - tail.size(), tail.size(), tail) == 0;
}

bool scalar_value(const matfile::Variable& v, double* out) {
  if (v.cls != mxDOUBLE_CLASS || v.sparse || v.complex || v.numel() != 1) return false;
  std::memcpy(out, v.real.data(), 8);
  return true;
}

struct Call {
  std::vector<matfile::Variable> inputs;
  int nargout = -1;  // not saved
  std::string fname;
};

Call read_call(const std::string& path) {
  Call call;
  std::map<size_t, matfile::Variable> inputs;
  for (matfile::Variable& v : matfile::read_file(path)) {
    const std::string where = path + ": variable '" + matfile::printable(v.name) + "'";
    if (const size_t k = input_number(v.name)) {
      inputs[k] = std::move(v);
    } else if (v.name == "nargout") {
      double d;
      if (!scalar_value(v, &d) || !parse_count(d, &call.nargout))
        throw matfile::Error(where + ": nargout must be a double scalar holding a whole number from 0 to 1000");
    } else if (v.name == "fname") {
      if (v.cls != mxCHAR_CLASS || v.dims.size() != 2 || v.dims[0] > 1)
        throw matfile::Error(where + ": fname must be a char row");
      call.fname = matfile::text_of(v);
    } else {
      throw matfile::Error(where + " is not an input (in1, in2, ...), nargout or fname");
    }
  }
  size_t expect = 1;
  for (auto& entry : inputs) {
    if (entry.first != expect)
      throw matfile::Error(path + ": in" + std::to_string(expect) + " is missing (the inputs run to in" +
                           std::to_string(inputs.rbegin()->first) + ")");
    call.inputs.push_back(std::move(entry.second));
    ++expect;
  }
  return call;
}

struct Options {
  std::string module, call_file, out_file;
  int nargout = -1;  // not given
};

// The exit status when the command line ends the run (--help, or refused), else -1.
int parse_command_line(int argc, char** argv, Options* o) {
  std::vector<std::string> positional;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return kCompleted;
    }
    if (arg == "--nargout") {
      char* end = nullptr;
      const double v = k + 1 < argc ? std::strtod(argv[k + 1], &end) : -1;
      if (k + 1 >= argc || *end != '\0' || end == argv[k + 1] || !parse_count(v, &o->nargout))
        return complain(kUsage, "--nargout needs a whole number from 0 to 1000");
      ++k;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return complain(kUsage, "unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) return complain(kUsage, "expected MODULE_FILE CALL.mat OUT.mat");
  o->module = positional[0];
  o->call_file = positional[1];
  o->out_file = positional[2];
  return -1;
}

// The command line's count, else the saved one, else all the function's outputs; -1 if
// none is known.
int outputs_to_request(int given, int saved, const std::string& function) {
  if (given >= 0) return given;
  if (saved >= 0) return saved;
  for (const FunctionOutputs& f : kOutputs)
    if (function == f.name) return f.outputs;
  return -1;
}

// What MATLAB makes of what the embedded host reports.
void answer_as_matlab(embedded::CallResult& r, const std::string& function) {
  // The embedded host's own errors answer calls that hosts answer differently (the scalar
  // of an empty or cell array): the module relies on what no host promises.
  if (r.failed && r.identifier.compare(0, 9, "embedded:") == 0)
    r.faults.push_back("the host refused one of its calls: " + r.message);
  // Any other fault still counts: the outputs the module did set are dropped, as MATLAB
  // drops them.
  bool unassigned = false;
  for (size_t k = 0; k < r.faults.size();) {
    if (unset_output(r.faults[k])) {
      unassigned = true;
      r.faults.erase(r.faults.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
  if (unassigned && r.faults.empty()) {
    r.failed = true;
    r.identifier = "MATLAB:unassignedOutputs";
    r.message = "One or more output arguments not assigned during call to '" + function + "'.";
    r.outputs.clear();
  }
}

// What OUT.mat holds: the error raised, or the outputs the module made.
std::vector<matfile::Variable> results_of(const embedded::CallResult& r) {
  std::vector<matfile::Variable> results;
  if (r.failed) {
    results.push_back(matfile::char_row("error_identifier", r.identifier));
    results.push_back(matfile::char_row("error_message", r.message));
    return results;
  }
  for (size_t s = 0; s < r.outputs.size(); ++s)
    if (r.outputs[s]) results.push_back(locmex_call::to_variable("out" + std::to_string(s + 1), r.outputs[s].get()));
  return results;
}

void print_outcome(const embedded::CallResult& r, const std::string& function, size_t written,
                   const std::string& out_file) {
  if (r.failed) {
    std::string text = r.message;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::printf("%s raised an error%s%s: %s\n", function.c_str(), r.identifier.empty() ? "" : " ", r.identifier.c_str(),
                text.c_str());
  } else {
    std::printf("%s: %zu output(s) written to %s\n", function.c_str(), written, out_file.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const int status = parse_command_line(argc, argv, &o); status >= 0) return status;
  const std::string function = function_of(o.module);

  Call call;
  std::vector<embedded::Array> arrays;
  try {
    call = read_call(o.call_file);
    for (const matfile::Variable& v : call.inputs) arrays.push_back(locmex_call::to_array(v));
  } catch (const matfile::Error& e) {
    return complain(kFileProblem, e.what());
  }
  const int nargout = outputs_to_request(o.nargout, call.nargout, function);
  if (nargout < 0)
    return complain(
        kUsage, "how many outputs " + function + " makes is not known: give --nargout K or save nargout in the call");

  std::vector<const mxArray*> inputs;
  for (const embedded::Array& a : arrays) inputs.push_back(a.get());
  embedded::CallResult r;
  try {
    r = embedded::call(o.module, nargout, inputs);
  } catch (const std::exception& e) {
    return complain(kCannotLoad, e.what());
  }
  if (!call.fname.empty() && call.fname != function)
    std::fprintf(stderr, "locmex_call: note: the call was saved for %s, replayed with %s\n", call.fname.c_str(),
                 function.c_str());
  answer_as_matlab(r, function);
  if (!r.faults.empty()) {
    for (const std::string& f : r.faults)
      std::fprintf(stderr, "locmex_call: fault: %s: %s\n", function.c_str(), f.c_str());
    return kFault;
  }

  std::vector<matfile::Variable> results;
  try {
    results = results_of(r);
    matfile::write_file(o.out_file, results);
  } catch (const matfile::Error& e) {
    return complain(kFileProblem, e.what());
  }
  print_outcome(r, function, results.size(), o.out_file);
  return kCompleted;
}
