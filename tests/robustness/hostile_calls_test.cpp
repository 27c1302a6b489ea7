// Hostile calls into every module. From one valid call, each case swaps one or two
// inputs for an array from a pool of hostile values (empty, wrong class, sparse, complex,
// short, long, 3-D, non-finite, at the 32-bit limits), passes one input twice, or changes
// the input or output count. Every call must either succeed with the module's outputs or
// fail with a host error; mex_call fails the test on leaks, slot overruns, unset outputs,
// writes into inputs and escaped exceptions, and a sanitizer build adds out-of-bounds
// reads and undefined behaviour. LOCMEX_ROBUSTNESS_SEED replays another seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "case_name.h"
#include "histogram.h"
#include "mex_call.h"

using locmex_test::CaseName;

// Present in sanitizer builds: lets a sanitizer report name the call it stopped in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using embedded::Array;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A size slot never receives a finite value from 65 to 2^31 - 1, so no accepted call
// makes an image of more than 64 x 64 x 64 cells; the oversize table covers the rest.
enum class Slot { size, param, data };

struct Entry {
  std::string label;
  Array array;
};
using Entries = std::vector<Entry>;

const char* class_name(mxClassID c) {
  switch (c) {
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxCHAR_CLASS: return "char";
    case mxLOGICAL_CLASS: return "logical";
    default: return "other";
  }
}

std::string dims_text(const mxArray* a) {
  std::string s;
  for (size_t d : embedded::dims_of(a)) s += (s.empty() ? "" : "x") + std::to_string(d);
  return s;
}

std::string value_text(double v) {
  std::ostringstream o;
  o.precision(17);
  if (v == 0 && std::signbit(v)) return "-0";
  o << v;
  return o.str();
}

// Writes v, converted to the class, at element i (real part).
void put(mxArray* a, size_t i, double v) {
  void* p = embedded::data_of(a);
  switch (embedded::class_of(a)) {
    case mxDOUBLE_CLASS: static_cast<double*>(p)[i] = v; break;
    case mxSINGLE_CLASS: static_cast<float*>(p)[i] = static_cast<float>(v); break;
    case mxINT32_CLASS: static_cast<int32_t*>(p)[i] = static_cast<int32_t>(v); break;
    case mxUINT32_CLASS: static_cast<uint32_t*>(p)[i] = static_cast<uint32_t>(v); break;
    case mxINT64_CLASS: static_cast<int64_t*>(p)[i] = static_cast<int64_t>(v); break;
    case mxUINT64_CLASS: static_cast<uint64_t*>(p)[i] = static_cast<uint64_t>(v); break;
    case mxINT16_CLASS: static_cast<int16_t*>(p)[i] = static_cast<int16_t>(v); break;
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: static_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(v); break;
    case mxINT8_CLASS: static_cast<int8_t*>(p)[i] = static_cast<int8_t>(v); break;
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v); break;
    default: break;
  }
}

double get(const mxArray* a, size_t i) {
  const void* p = embedded::data_of(a);
  switch (embedded::class_of(a)) {
    case mxDOUBLE_CLASS: return static_cast<const double*>(p)[i];
    case mxSINGLE_CLASS: return static_cast<const float*>(p)[i];
    case mxINT32_CLASS: return static_cast<const int32_t*>(p)[i];
    case mxUINT32_CLASS: return static_cast<const uint32_t*>(p)[i];
    case mxINT64_CLASS: return static_cast<double>(static_cast<const int64_t*>(p)[i]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const uint64_t*>(p)[i]);
    case mxINT16_CLASS: return static_cast<const int16_t*>(p)[i];
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return static_cast<const uint16_t*>(p)[i];
    case mxINT8_CLASS: return static_cast<const int8_t*>(p)[i];
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return static_cast<const uint8_t*>(p)[i];
    default: return 0;
  }
}

// A dense array of the class whose values cycle through the list (zeros if it is empty).
Array filled(mxClassID cls, std::vector<size_t> dims, const std::vector<double>& cycle, bool complex = false) {
  Array a = embedded::make_numeric(cls, std::move(dims), complex);
  const size_t n = embedded::numel_of(a.get());
  if (!cycle.empty())
    for (size_t i = 0; i < n; ++i) put(a.get(), i, cycle[i % cycle.size()]);
  return a;
}

std::string list_text(const std::vector<double>& cycle) {
  std::string s = "{";
  for (size_t i = 0; i < cycle.size(); ++i) s += (i ? "," : "") + value_text(cycle[i]);
  return s + (cycle.empty() ? "0}" : ",...}");
}

void add(Entries& to, mxClassID cls, std::vector<size_t> dims, const std::vector<double>& cycle, bool complex = false) {
  Array a = filled(cls, std::move(dims), cycle, complex);
  std::string label = std::string(class_name(cls)) + " " + dims_text(a.get()) + (complex ? " complex" : "");
  if (embedded::numel_of(a.get()) > 0) label += " " + list_text(cycle);
  to.push_back({label, std::move(a)});
}

void add_sparse(Entries& to, mxClassID cls, size_t m, size_t n, size_t nnz) {
  Array a = embedded::make_sparse(cls, m, n, nnz);
  to.push_back({std::string(class_name(cls)) + " sparse " + std::to_string(m) + "x" + std::to_string(n) + " nnz " +
                    std::to_string(nnz),
                std::move(a)});
}

const mxClassID kClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT32_CLASS, mxUINT32_CLASS,
                              mxUINT16_CLASS, mxUINT8_CLASS,  mxCHAR_CLASS,  mxLOGICAL_CLASS,
                              mxINT8_CLASS,   mxINT16_CLASS,  mxINT64_CLASS, mxUINT64_CLASS};

// Values any slot may receive, sizes included: each array's first value is at most 64
// or is one the 32-bit size conversion refuses.
Entries any_pool() {
  Entries p;
  for (mxClassID c : kClasses) {
    for (std::vector<size_t> d : {std::vector<size_t>{0, 0}, {0, 1}, {1, 0}, {5, 0}, {0, 3}, {3, 0, 2}})
      add(p, c, d, {});
    add(p, c, {1, 1}, {1});
    add(p, c, {1, 1}, {0});
    add(p, c, {4, 1}, {3, 1, 2, 0});
    add(p, c, {1, 4}, {2, 1, 0, 3});
    add(p, c, {3, 3}, {1, 0});
    add(p, c, {2, 3, 2}, {2, 1, 0});
  }
  // No values, but dimensions past the 32-bit range (where the host's sizes hold them).
  for (mxClassID c : {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT32_CLASS, mxUINT32_CLASS})
    for (std::vector<uint64_t> d : {std::vector<uint64_t>{2147483648u, 0},
                                    {0, 2147483648u},
                                    {4294967297u, 0},
                                    {0, 4294967299u},
                                    {2147483647u, 0},
                                    {3, 0, 4294967296u},
                                    {4294967296u, 3, 0}})
      if (std::all_of(d.begin(), d.end(), [](uint64_t n) { return n <= SIZE_MAX; }))
        add(p, c, std::vector<size_t>(d.begin(), d.end()), {});
  for (mxClassID c : {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT32_CLASS, mxUINT32_CLASS, mxUINT8_CLASS}) {
    add(p, c, {1, 1}, {2}, true);
    add(p, c, {4, 1}, {1, 2, 3, 4}, true);
    add(p, c, {5, 3}, {0.5, 0.25}, true);
    add_sparse(p, c, 4, 1, 2);
    add_sparse(p, c, 1, 1, 1);
  }
  for (mxClassID c : {mxDOUBLE_CLASS, mxLOGICAL_CLASS, mxSINGLE_CLASS}) {
    add_sparse(p, c, 0, 0, 0);
    add_sparse(p, c, 4, 1, 0);
    add_sparse(p, c, 1, 1, 0);
    add_sparse(p, c, 5, 3, 3);
    add_sparse(p, c, 3, 4, 12);
  }
  for (double v : {kNaN,  kInf,          -kInf,         -0.0,         0.0,          -1.0,         0.5,    0.999,
                   1.5,   2.0,           63.999,        64.0,         1e300,        -1e300,       1e-310, 4e38,
                   -4e38, -2147483648.0, -2147483649.0, 2147483648.0, 4294967295.0, 4294967296.0, 9.3e18})
    add(p, mxDOUBLE_CLASS, {1, 1}, {v});
  for (double v : {kNaN, kInf, -kInf, -0.0, 3e9, -3e9, 1e-40}) add(p, mxSINGLE_CLASS, {1, 1}, {v});
  add(p, mxINT32_CLASS, {1, 1}, {-2147483648.0});
  add(p, mxUINT32_CLASS, {1, 1}, {4294967295.0});
  add(p, mxUINT32_CLASS, {1, 1}, {2147483648.0});
  add(p, mxINT64_CLASS, {1, 1}, {-9.2e18});
  add(p, mxUINT64_CLASS, {1, 1}, {1.8e19});
  // Longer arrays, and hostile values behind a harmless first one.
  std::vector<double> ramp(200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>((i * 37) % 61) + 0.25 * (i % 4);
  for (mxClassID c : {mxSINGLE_CLASS, mxDOUBLE_CLASS, mxUINT32_CLASS, mxINT32_CLASS}) {
    Array a = filled(c, {200, 1}, ramp);
    p.push_back({std::string(class_name(c)) + " 200x1 ramp 0..60", std::move(a)});
    Array r = filled(c, {1, 200}, ramp);
    p.push_back({std::string(class_name(c)) + " 1x200 ramp 0..60", std::move(r)});
  }
  add(p, mxDOUBLE_CLASS, {200, 3}, {0.0, 0.5, 1.0, 0.125});
  add(p, mxDOUBLE_CLASS, {1, 3}, {0.2, 0.4, 0.6});
  add(p, mxDOUBLE_CLASS, {4, 3, 2}, {0.1, 0.9});
  add(p, mxSINGLE_CLASS, {4, 2, 3}, {1, 2.5, 3});
  add(p, mxSINGLE_CLASS, {1, 1, 5}, {1, 2});
  add(p, mxUINT32_CLASS, {4, 1, 2}, {1, 2, 3});
  add(p, mxSINGLE_CLASS, {8, 1},
      {1, kNaN, kInf, -kInf, -0.0, 1e30, -1e30, 1e-45, 3.4e38, 2147483648.0, -2147483648.0, -1, 0.5});
  add(p, mxSINGLE_CLASS, {12, 2}, {1, kNaN, kInf, -kInf, -0.0, 1e30, 1e-45, -1});
  add(p, mxDOUBLE_CLASS, {8, 1}, {1, kNaN, kInf, -kInf, 1e300, -1e300, 4e38, -0.0});
  add(p, mxUINT32_CLASS, {8, 1}, {1, 0, 4294967295.0, 2147483648.0, 2147483647.0, 7});
  add(p, mxINT32_CLASS, {8, 1}, {1, -2147483648.0, 2147483647.0, -1, 0, 3});
  return p;
}

// Scalars at the 32-bit boundaries that an image size must not receive.
Entries boundary_pool() {
  Entries p;
  for (double v : {2147483647.0, 2147483646.0, 2147483647.5, -2147483648.5, 65536.0, 46341.0, 1e9, 65.0})
    add(p, mxDOUBLE_CLASS, {1, 1}, {v});
  add(p, mxINT32_CLASS, {1, 1}, {2147483647.0});
  add(p, mxSINGLE_CLASS, {1, 1}, {2147483520.0});
  add(p, mxINT32_CLASS, {3, 1}, {2147483647.0, -2147483648.0, 1});
  return p;
}

// Hostile variants of a valid numeric input of the same class and shape (and near it),
// so that the module's core sees them, not only its checks.
Entries derived_from(const Entry& valid) {
  Entries p;
  const mxArray* v = valid.array.get();
  const mxClassID c = embedded::class_of(v);
  const std::vector<size_t> d = embedded::dims_of(v);
  const size_t n = embedded::numel_of(v);
  if (n == 0) return p;
  std::vector<std::vector<double>> cycles;
  switch (c) {
    case mxSINGLE_CLASS:
      cycles = {{kNaN, kInf, -kInf, -0.0, 1e30, -1e30, 1e-45, 3.4e38, 2147483648.0, -2147483648.0, 0.5},
                {kNaN},
                {kInf},
                {-kInf},
                {-1e30},
                {0},
                {-0.5, 1e-30}};
      break;
    case mxDOUBLE_CLASS:
      cycles = {{kNaN, kInf, -kInf, -0.0, 1e300, -1e300, 4e38, 2147483648.0, 1e-310}, {kNaN}, {-1e300}, {0}};
      break;
    case mxUINT32_CLASS: cycles = {{4294967295.0, 0, 2147483648.0, 2147483647.0, 1}, {4294967295.0}, {0}, {7}}; break;
    case mxINT32_CLASS: cycles = {{-2147483648.0, 2147483647.0, -1, 0, 1}, {2147483647.0}, {-2147483648.0}, {0}}; break;
    default: return p;
  }
  for (const auto& cycle : cycles) {
    Array a = filled(c, d, cycle);
    p.push_back({"like " + valid.label + " filled " + list_text(cycle), std::move(a)});
  }
  // Reversed order: frames and offsets that decrease.
  Array r = embedded::make_numeric(c, d);
  for (size_t i = 0; i < n; ++i) put(r.get(), i, get(v, n - 1 - i));
  p.push_back({"like " + valid.label + " reversed", std::move(r)});
  // The same values, but complex or sparse.
  Array z = embedded::make_numeric(c, d, true);
  for (size_t i = 0; i < n; ++i) put(z.get(), i, get(v, i));
  p.push_back({"like " + valid.label + " complex", std::move(z)});
  if (d.size() == 2) p.push_back({"like " + valid.label + " sparse", embedded::make_sparse(c, d[0], d[1], n)});
  // A row or column fewer or more, holding the valid values from the start: other axis
  // counts, and arrays that no longer match their partners.
  for (size_t axis : {0, 1})
    for (int delta : {-1, 1, 2}) {
      std::vector<size_t> e = d;
      if (delta < 0 && e[axis] == 0) continue;
      e[axis] = static_cast<size_t>(static_cast<long>(e[axis]) + delta);
      Array s = embedded::make_numeric(c, e);
      const size_t m = embedded::numel_of(s.get());
      for (size_t i = 0; i < m; ++i) put(s.get(), i, get(v, i % n));
      p.push_back({"like " + valid.label + " " + std::to_string(delta) + (axis ? " columns" : " rows"), std::move(s)});
    }
  // The valid values as a 3-D array with a second page.
  std::vector<size_t> e = d;
  e.resize(2);
  e.push_back(2);
  Array t = embedded::make_numeric(c, e);
  for (size_t i = 0; i < embedded::numel_of(t.get()); ++i) put(t.get(), i, get(v, i % n));
  p.push_back({"like " + valid.label + " with a second page", std::move(t)});
  return p;
}

Entry valid(const std::string& name, Array a) {
  std::string label = "valid " + name + " " + class_name(embedded::class_of(a.get())) + " " + dims_text(a.get());
  if (embedded::numel_of(a.get()) == 1) label += " " + value_text(get(a.get(), 0));
  return {label, std::move(a)};
}

std::vector<double> coords(size_t n, double top, double step) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::fmod(0.3 + step * static_cast<double>(i), top);
  return v;
}

Entries pix_bin_call() {
  Entries in;
  in.push_back(valid("sizeX", embedded::scalar(16)));
  in.push_back(valid("sizeY", embedded::scalar(12)));
  in.push_back(valid("X", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 16, 1.7))));
  in.push_back(valid("Y", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 12, 2.3))));
  in.push_back(valid("UseHistEqual", embedded::scalar(1)));
  return in;
}

Entries voxbin_call() {
  Entries in;
  in.push_back(valid("sizeX", embedded::scalar(8)));
  in.push_back(valid("sizeY", embedded::scalar(6)));
  in.push_back(valid("sizeZ", embedded::scalar(4)));
  in.push_back(valid("X", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 8, 1.7))));
  in.push_back(valid("Y", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 6, 2.3))));
  in.push_back(valid("Z", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 4, 0.9))));
  in.push_back(valid("UseHistEqual", embedded::scalar(1)));
  return in;
}

Entries stamp_map_call() {
  Entries in;
  in.push_back(valid("sizeY", embedded::scalar(12)));
  in.push_back(valid("sizeX", embedded::scalar(16)));
  in.push_back(valid("Y", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 12, 2.3))));
  in.push_back(valid("X", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 16, 1.7))));
  in.push_back(valid("T", filled(mxSINGLE_CLASS, {20, 1}, coords(20, 100, 5))));
  return in;
}

Entries rgb_split_call() {
  Entries in;
  in.push_back(valid("image", filled(mxSINGLE_CLASS, {6, 5}, coords(30, 10, 0.7))));
  in.push_back(valid("colormap", filled(mxDOUBLE_CLASS, {16, 3}, coords(48, 1, 0.11))));
  in.push_back(valid("minvalue", embedded::scalar(1)));
  in.push_back(valid("maxvalue", embedded::scalar(8)));
  return in;
}

Entries trail_fuse_call() {
  const size_t N = 12;
  std::vector<double> frames(N);
  for (size_t i = 0; i < N; ++i) frames[i] = static_cast<double>(1 + i / 2);
  std::vector<double> x(2 * N);
  for (size_t i = 0; i < 2 * N; ++i) x[i] = 5.0 + 0.05 * static_cast<double>(i % 3) + (i % N < 6 ? 0.0 : 3.0);
  Entries in;
  in.push_back(valid("LOS", embedded::scalar(0.01)));
  in.push_back(valid("Coord_in", filled(mxSINGLE_CLASS, {N, 2}, x)));
  in.push_back(valid("Coord_SE_in", filled(mxSINGLE_CLASS, {N, 2}, {0.1, 0.2})));
  in.push_back(valid("FrameNum", filled(mxUINT32_CLASS, {N, 1}, frames)));
  in.push_back(valid("P_Ave_in", filled(mxSINGLE_CLASS, {N, 1}, coords(N, 9, 1.3))));
  in.push_back(valid("P_Ave_SE_in", filled(mxSINGLE_CLASS, {N, 1}, {0.5, 1})));
  in.push_back(valid("P_Add_in", filled(mxSINGLE_CLASS, {N, 2}, coords(2 * N, 7, 0.9))));
  in.push_back(valid("MaxDistance", embedded::scalar(1)));
  in.push_back(valid("MaxFrameGap", embedded::scalar(2)));
  in.push_back(valid("MaxConID", embedded::scalar(10)));
  return in;
}

Entries pair_solve_call() {
  Entries in;
  in.push_back(valid("n", embedded::scalar(3)));
  in.push_back(valid("unused", embedded::make_char("anything")));
  in.push_back(valid("cc", filled(mxDOUBLE_CLASS, {9, 1}, {4, 1, 3, 2, 0, 5, 3, 2, 2})));
  in.push_back(valid("kk", filled(mxINT32_CLASS, {9, 1}, {1, 2, 3})));
  in.push_back(valid("first", filled(mxINT32_CLASS, {5, 1}, {0, 0, 3, 6, 9})));
  return in;
}

struct Module {
  const char* name;  // test name
  const char* file;  // under the module folder
  Entries (*call)();
  std::vector<Slot> slots;
  std::vector<mxClassID> outputs;  // classes of every output the module can fill
  int valid_nlhs;
  bool needs_every_output = false;  // refuses a call that asks for fewer
};

const Slot S = Slot::size, P = Slot::param, D = Slot::data;

// clang-format off
const Module kModules[] = {
    {"pix_bin", "pix_bin", pix_bin_call, {S, S, D, D, P}, {mxUINT16_CLASS, mxSINGLE_CLASS}, 2},
    {"pix_bin_earlier", "earlier/pix_bin", pix_bin_call, {S, S, D, D, P}, {mxUINT16_CLASS, mxSINGLE_CLASS}, 2},
    {"voxbin", "voxbin", voxbin_call, {S, S, S, D, D, D, P}, {mxUINT16_CLASS, mxSINGLE_CLASS}, 2},
    {"stamp_map", "stamp_map", stamp_map_call, {S, S, D, D, D}, {mxSINGLE_CLASS}, 1},
    {"rgb_split", "rgb_split", rgb_split_call, {D, D, P, P}, {mxUINT8_CLASS, mxUINT8_CLASS, mxUINT8_CLASS}, 3},
    {"trail_fuse", "trail_fuse", trail_fuse_call, {P, D, D, D, D, D, D, P, P, P},
     {mxSINGLE_CLASS, mxSINGLE_CLASS, mxUINT32_CLASS, mxUINT32_CLASS, mxSINGLE_CLASS, mxSINGLE_CLASS,
      mxSINGLE_CLASS, mxUINT32_CLASS, mxUINT32_CLASS},
     9},
    {"pair_solve", "pair_solve", pair_solve_call, {S, D, D, D, D},
     {mxINT32_CLASS, mxINT32_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS}, 4, true},
};
// clang-format on

const Module& module_named(const std::string& name) {
  for (const Module& m : kModules)
    if (name == m.name) return m;
  throw std::invalid_argument("no module " + name);
}

// The cases of the modules this platform builds (Windows i386: voxbin alone), given the
// module of a case.
template <class Case, size_t N, class ModuleOf>
std::vector<Case> where_built(const Case (&cases)[N], ModuleOf module_of) {
  const std::string built = std::string(",") + LOCMEX_BUILT_MODULES + ",";
  std::vector<Case> out;
  for (const Case& c : cases)
    if (built.find(std::string(",") + module_of(c) + ",") != std::string::npos) out.push_back(c);
  return out;
}

// Image sizes (slot, value) whose cell count passes 2147483647, in the module's valid
// call otherwise: refused before anything is allocated.
struct Oversize {
  const char* name;
  const char* module;  // in kModules
  std::vector<std::pair<int, double>> sizes;
  const char* id;
  const char* message;
};

const char kTooManyPixels[] = "The image may have at most 2147483647 pixels.\n";
const char kTooManyVoxels[] = "The volume may have at most 2147483647 voxels.\n";

const Oversize kOversize[] = {
    {"pix_bin_46341_squared", "pix_bin", {{0, 46341}, {1, 46341}}, "pixbin:WrongSize", kTooManyPixels},
    {"pix_bin_widest_by_2", "pix_bin", {{0, 2147483647}, {1, 2}}, "pixbin:WrongSize", kTooManyPixels},
    {"pix_bin_earlier_2_by_widest", "pix_bin_earlier", {{0, 2}, {1, 2147483647}}, "", kTooManyPixels},
    {"voxbin_2048_2048_1024", "voxbin", {{0, 2048}, {1, 2048}, {2, 1024}}, "", kTooManyVoxels},
    {"voxbin_1_widest_2", "voxbin", {{0, 1}, {1, 2147483647}, {2, 2}}, "", kTooManyVoxels},
    // A plain product of these overflows 64 bits.
    {"voxbin_widest_cubed", "voxbin", {{0, 2147483647}, {1, 2147483647}, {2, 2147483647}}, "", kTooManyVoxels},
    {"stamp_map_46341_squared", "stamp_map", {{0, 46341}, {1, 46341}}, "pixbin:WrongSize", kTooManyPixels},
    {"stamp_map_widest_by_2", "stamp_map", {{0, 2147483647}, {1, 2}}, "pixbin:WrongSize", kTooManyPixels},
};

// Large jobs with hostile coordinates among in-range ones: images and points enough for the
// blocked counting of pix_bin and voxbin (grouped by image tile), and a job of that size
// for stamp_map, which stamps point by point. Sizes and coordinate bounds by slot.
struct LargeJob {
  const char* name;  // also the module's, in kModules
  std::vector<std::pair<int, double>> sizes;
  std::vector<std::pair<int, double>> coordinates;
};

const LargeJob kLargeJobs[] = {
    {"pix_bin", {{0, 1024}, {1, 512}}, {{2, 1024}, {3, 512}}},
    {"pix_bin_earlier", {{0, 512}, {1, 1024}}, {{2, 512}, {3, 1024}}},
    {"voxbin", {{0, 128}, {1, 64}, {2, 64}}, {{3, 128}, {4, 64}, {5, 64}}},
    {"stamp_map", {{0, 512}, {1, 1024}}, {{2, 512}, {3, 1024}, {4, 100}}},
};

constexpr size_t kLargeJobPoints = 70001;

constexpr int kCasesPerModule = 3000;
constexpr int kMaxInputs = 12;
constexpr int kMaxOutputs = 10;
constexpr auto kHangLimit = std::chrono::seconds(30);

unsigned seed_of_run() {
  const char* s = std::getenv("LOCMEX_ROBUSTNESS_SEED");
  return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 20261222u;
}

// The call in progress, for the last words of a crash or a sanitizer report.
char g_call[16384];

void print_call() {
  if (!g_call[0]) return;
  const char head[] = "\nduring the call ";
  (void)!write(STDERR_FILENO, head, sizeof head - 1);
  (void)!write(STDERR_FILENO, g_call, strnlen(g_call, sizeof g_call));
  (void)!write(STDERR_FILENO, "\n", 1);
}

// The signals a crashing call raises; Windows has no SIGBUS.
#if defined(SIGBUS)
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#else
const int kFatalSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGABRT};
#endif

extern "C" void on_fatal_signal(int sig) {
  print_call();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Names the call in progress when one crashes, trips a sanitizer or does not return (a
// hang otherwise shows only as the ctest timeout).
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {
    for (int sig : kFatalSignals) std::signal(sig, on_fatal_signal);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(print_call);
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (int sig : kFatalSignals) std::signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    g_call[0] = 0;
  }
  void end() {
    std::lock_guard<std::mutex> lock(mutex_);
    g_call[0] = 0;
  }
  void begin(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::snprintf(g_call, sizeof g_call, "%s", what.c_str());
    ++calls_;
    wake_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const unsigned long seen = calls_;
      if (!wake_.wait_for(lock, kHangLimit, [&] { return stop_ || calls_ != seen; })) {
        std::fprintf(stderr, "a call did not return after %d s\n", static_cast<int>(kHangLimit.count()));
        print_call();
        std::_Exit(EXIT_FAILURE);
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  unsigned long calls_ = 0;
  std::thread thread_;
};

// "requested output k was not set" for k (from 1) past the module's outputs: asking for
// more outputs than a module has is refused by a real host itself.
bool beyond_module_outputs(const std::string& fault, size_t outputs) {
  const std::string head = "requested output ", tail = " was not set";
  if (fault.compare(0, head.size(), head) != 0 || fault.size() <= head.size() + tail.size() ||
      fault.compare(fault.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  return std::stoul(fault.substr(head.size(), fault.size() - head.size() - tail.size())) > outputs;
}

struct Tally {
  int succeeded = 0, failed = 0;
};

// One call: a host error, or exactly the outputs asked for (at least one), each of its
// class, and nothing in the slots past them.
void check_call(const Module& m, int nlhs, const std::vector<const Entry*>& in, const std::string& where,
                Watchdog& watchdog, Tally& tally) {
  std::string what = where + ": " + m.file + "(nlhs=" + std::to_string(nlhs) + ", nrhs=" + std::to_string(in.size());
  for (size_t k = 0; k < in.size(); ++k) what += "\n    [" + std::to_string(k) + "] " + in[k]->label;
  what += ")";
  SCOPED_TRACE(what);
  watchdog.begin(what);
  std::vector<const mxArray*> args;
  for (const Entry* e : in) args.push_back(e->array.get());

  const size_t outputs = m.outputs.size();
  embedded::CallResult r;
  if (static_cast<size_t>(nlhs) <= outputs) {
    r = locmex_test::mex_call(m.file, nlhs, args);
  } else {
    r = embedded::call(locmex_test::module_path(m.file), nlhs, args);
    for (const std::string& f : r.faults)
      if (!beyond_module_outputs(f, outputs)) ADD_FAILURE() << m.file << ": host contract broken: " << f;
  }
  watchdog.end();
  if (r.failed) {
    ++tally.failed;
    EXPECT_FALSE(r.message.empty()) << "an error without a message";
    return;
  }
  ++tally.succeeded;
  const size_t slots = static_cast<size_t>(nlhs < 1 ? 1 : nlhs);
  ASSERT_EQ(r.outputs.size(), slots);
  for (size_t s = 0; s < slots; ++s) {
    if (s >= outputs) {
      EXPECT_EQ(r.outputs[s], nullptr) << "output " << s + 1 << " is past the module's outputs";
      continue;
    }
    if (!r.outputs[s]) {
      // The host reports an unset output only when it was asked for; the first one is
      // always wanted, as the caller's ans.
      if (s == 0 && nlhs == 0) ADD_FAILURE() << "output 1 was not set for nlhs 0";
      continue;
    }
    EXPECT_EQ(embedded::class_of(r.outputs[s].get()), m.outputs[s]) << "class of output " << s + 1;
  }
}

class HostileCalls : public ::testing::TestWithParam<Module> {};

TEST_P(HostileCalls, SucceedOrRefuseCleanly) {
  const Module& m = GetParam();
  const unsigned seed = seed_of_run();
  const Entries call = m.call();
  ASSERT_EQ(call.size(), m.slots.size());
  const Entries any = any_pool();
  const Entries boundary = boundary_pool();
  std::vector<Entries> derived;
  for (const Entry& e : call) derived.push_back(derived_from(e));
  // Guards this test's own pools: nothing a size slot may receive makes a large image.
  std::vector<const Entry*> size_inputs;
  for (const Entry& e : any) size_inputs.push_back(&e);
  for (size_t k = 0; k < m.slots.size(); ++k)
    if (m.slots[k] == Slot::size)
      for (const Entry& e : derived[k]) size_inputs.push_back(&e);
  for (const Entry* e : size_inputs) {
    const mxArray* a = e->array.get();
    if (embedded::numel_of(a) == 0 || embedded::data_of(a) == nullptr) continue;
    const double first = get(a, 0);
    ASSERT_FALSE(first >= 65 && first < 2147483648.0) << e->label;
  }

  Watchdog watchdog;
  Tally tally;
  std::vector<const Entry*> base;
  for (const Entry& e : call) base.push_back(&e);
  std::vector<const mxArray*> valid_args;
  for (const Entry& e : call) valid_args.push_back(e.array.get());
  const auto first_call = locmex_test::mex_call(m.file, m.valid_nlhs, valid_args);
  ASSERT_FALSE(first_call.failed) << "the valid call is refused: " << first_call.message;

  unsigned name_hash = 2166136261u;  // each module its own stream, whatever the test order
  for (const char* p = m.name; *p; ++p) name_hash = (name_hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  std::seed_seq seeds{seed, name_hash};
  std::mt19937 rng(seeds);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  // An entry for slot k: a variant of its valid input, or from the pools it may receive.
  auto hostile_for = [&](size_t k) -> const Entry* {
    if (k < derived.size() && !derived[k].empty() && chance(0.35)) return &derived[k][pick(derived[k].size())];
    const bool size = k < m.slots.size() && m.slots[k] == Slot::size;
    if (!size && chance(0.15)) return &boundary[pick(boundary.size())];
    return &any[pick(any.size())];
  };

  for (int c = 0; c < kCasesPerModule; ++c) {
    std::vector<const Entry*> in = base;
    const double kind = std::uniform_real_distribution<double>(0, 1)(rng);
    if (kind < 0.4) {
      const size_t k = pick(in.size());
      in[k] = hostile_for(k);
    } else if (kind < 0.6) {
      const size_t a = pick(in.size()), b = pick(in.size());
      in[a] = hostile_for(a);
      in[b] = hostile_for(b);
    } else if (kind < 0.72) {
      // The same variant in every input shaped like one of them (X and Y, Coord_in and
      // Coord_SE_in), so that they still match each other.
      const size_t a = pick(in.size());
      if (!derived[a].empty()) {
        const size_t j = pick(derived[a].size());
        for (size_t b = 0; b < in.size(); ++b)
          if (derived[b].size() == derived[a].size() &&
              embedded::class_of(call[b].array.get()) == embedded::class_of(call[a].array.get()) &&
              embedded::dims_of(call[b].array.get()) == embedded::dims_of(call[a].array.get()))
            in[b] = &derived[b][j];
      }
    } else if (kind < 0.79) {
      // One input passed in another's place too.
      in[pick(in.size())] = in[pick(in.size())];
    } else if (kind < 0.92) {
      const size_t count = pick(kMaxInputs + 1);
      in.resize(count < in.size() ? count : in.size());
      while (in.size() < count) in.push_back(hostile_for(in.size()));
      if (!in.empty() && chance(0.5)) {
        const size_t k = pick(in.size());
        in[k] = hostile_for(k);
      }
    }
    const int nlhs = chance(0.5) ? m.valid_nlhs : static_cast<int>(pick(kMaxOutputs + 1));
    check_call(m, nlhs, in, "seed " + std::to_string(seed) + " case " + std::to_string(c), watchdog, tally);
    if (HasFatalFailure()) return;
  }
  std::printf("%s: %d calls succeeded, %d refused\n", m.name, tally.succeeded, tally.failed);
  // Mutations that never get past the checks would leave the cores untried.
  EXPECT_GT(tally.succeeded, kCasesPerModule / 50);
  EXPECT_GT(tally.failed, kCasesPerModule / 50);
}

INSTANTIATE_TEST_SUITE_P(EveryModule, HostileCalls,
                         ::testing::ValuesIn(where_built(kModules, [](const Module& m) { return m.name; })),
                         CaseName());

// Every output of got is set and holds the class, dimensions and bits of want's.
void expect_same_outputs(const embedded::CallResult& got, const embedded::CallResult& want) {
  ASSERT_LE(got.outputs.size(), want.outputs.size());
  for (size_t s = 0; s < got.outputs.size(); ++s) {
    const mxArray* g = got.outputs[s].get();
    const mxArray* w = want.outputs[s].get();
    ASSERT_NE(g, nullptr) << "output " << s + 1 << " not set";
    EXPECT_EQ(embedded::class_of(g), embedded::class_of(w)) << "output " << s + 1;
    ASSERT_EQ(embedded::dims_of(g), embedded::dims_of(w)) << "output " << s + 1;
    const size_t bytes = embedded::numel_of(w) * embedded::element_size(embedded::class_of(w));
    EXPECT_TRUE(bytes == 0 || std::memcmp(embedded::data_of(g), embedded::data_of(w), bytes) == 0)
        << "output " << s + 1 << " differs";
  }
}

class OutputCounts : public ::testing::TestWithParam<Module> {};

// Asking for fewer outputs may only skip making the others: each output made holds the
// bits of the call that asks for all of them.
TEST_P(OutputCounts, GiveTheFullCallsOutputs) {
  const Module& m = GetParam();
  const Entries call = m.call();
  std::vector<const mxArray*> args;
  for (const Entry& e : call) args.push_back(e.array.get());
  const int most = static_cast<int>(m.outputs.size());
  const auto full = locmex_test::mex_call(m.file, most, args);
  ASSERT_FALSE(full.failed) << full.message;
  for (int nlhs = 0; nlhs < most; ++nlhs) {
    SCOPED_TRACE("nargout " + std::to_string(nlhs));
    const auto r = locmex_test::mex_call(m.file, nlhs, args);
    EXPECT_EQ(r.failed, m.needs_every_output) << r.message;
    if (r.failed) continue;
    expect_same_outputs(r, full);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModule, OutputCounts,
                         ::testing::ValuesIn(where_built(kModules, [](const Module& m) { return m.name; })),
                         CaseName());

// Every scalar parameter of every module, with the module's scalar error.
struct ScalarSlot {
  const char* name;  // test name
  const char* module;
  int slot;
  const char* parameter;
  const char* id;
  const char* text;  // for a scalar of no value
};

const ScalarSlot kScalarSlots[] = {
    {"PixBinSizeX", "pix_bin", 0, "sizeX", "pixbin:WrongType", "sizeX must be a non-empty numeric array.\n"},
    {"PixBinSizeY", "pix_bin", 1, "sizeY", "pixbin:WrongType", "sizeY must be a non-empty numeric array.\n"},
    {"PixBinSwitch", "pix_bin", 4, "UseHistEqual", "pixbin:WrongType",
     "UseHistEqual must be a non-empty numeric array.\n"},
    {"EarlierSizeX", "pix_bin_earlier", 0, "sizeX", "", "sizeX must be a non-empty numeric array.\n"},
    {"EarlierSizeY", "pix_bin_earlier", 1, "sizeY", "", "sizeY must be a non-empty numeric array.\n"},
    {"EarlierSwitch", "pix_bin_earlier", 4, "UseHistEqual", "", "UseHistEqual must be a non-empty numeric array.\n"},
    {"VoxbinSizeX", "voxbin", 0, "sizeX", "", "sizeX must be a non-empty numeric array.\n"},
    {"VoxbinSizeY", "voxbin", 1, "sizeY", "", "sizeY must be a non-empty numeric array.\n"},
    {"VoxbinSizeZ", "voxbin", 2, "sizeZ", "", "sizeZ must be a non-empty numeric array.\n"},
    {"VoxbinSwitch", "voxbin", 6, "UseHistEqual", "", "UseHistEqual must be a non-empty numeric array.\n"},
    {"StampMapSizeY", "stamp_map", 0, "sizeY", "pixbin:WrongType", "sizeY must be a non-empty numeric array.\n"},
    {"StampMapSizeX", "stamp_map", 1, "sizeX", "pixbin:WrongType", "sizeX must be a non-empty numeric array.\n"},
    {"RgbSplitMin", "rgb_split", 2, "minvalue", "rgbsplit:WrongType", "minvalue must be a non-empty numeric array\n"},
    {"RgbSplitMax", "rgb_split", 3, "maxvalue", "rgbsplit:WrongType", "maxvalue must be a non-empty numeric array\n"},
    {"TrailFuseLos", "trail_fuse", 0, "LOS", "", "LOS must be a non-empty numeric array.\n"},
    {"TrailFuseMaxDistance", "trail_fuse", 7, "MaxDistance", "", "MaxDistance must be a non-empty numeric array.\n"},
    {"TrailFuseMaxFrameGap", "trail_fuse", 8, "MaxFrameGap", "", "MaxFrameGap must be a non-empty numeric array.\n"},
    {"TrailFuseMaxConID", "trail_fuse", 9, "MaxConID", "", "MaxConID must be a non-empty numeric array.\n"},
    {"PairSolveN", "pair_solve", 0, "n", "pairsolve:WrongClass",
     "n must be a real dense double array with at least one element."},
};

class ScalarSlots : public ::testing::TestWithParam<ScalarSlot> {};

// Text read as its character code, or a sparse array whose scalar hosts read apart,
// would pass for a number: each is refused before anything is made. A logical is a
// number (pair_solve's n is a double by class).
TEST_P(ScalarSlots, RefuseTextAndSparseTakeLogical) {
  const ScalarSlot& p = GetParam();
  const Module& m = module_named(p.module);
  const Entries call = m.call();
  std::vector<const mxArray*> args;
  for (const Entry& e : call) args.push_back(e.array.get());
  const std::string ending = p.text[std::strlen(p.text) - 1] == '\n' ? "\n" : "";
  struct Refused {
    std::string label;
    Array value;
    std::string text;
  };
  Array one_stored = embedded::make_sparse(mxDOUBLE_CLASS, 1, 1, 1);
  static_cast<double*>(embedded::data_of(one_stored.get()))[0] = 1;
  embedded::sparse_starts(one_stored.get())[1] = 1;
  std::vector<Refused> refused;
  refused.push_back(
      {"char", embedded::make_char("1"), std::string(p.parameter) + " must be a number, not text." + ending});
  refused.push_back(
      {"char row", embedded::make_char("12"), std::string(p.parameter) + " must be a number, not text." + ending});
  refused.push_back({"sparse 1x1 one stored", std::move(one_stored), p.text});
  refused.push_back({"sparse 1x1 none stored", embedded::make_sparse(mxDOUBLE_CLASS, 1, 1, 0), p.text});
  refused.push_back({"sparse logical", embedded::make_sparse(mxLOGICAL_CLASS, 1, 1, 0), p.text});
  refused.push_back({"empty char", embedded::make_char(""), p.text});
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.label);
    std::vector<const mxArray*> in = args;
    in[static_cast<size_t>(p.slot)] = c.value.get();
    const auto r = locmex_test::mex_call(m.file, m.valid_nlhs, in);
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.identifier, p.id);
    EXPECT_EQ(r.message, c.text);
    EXPECT_EQ(r.allocations, 0u);
  }
  if (std::string(p.module) == "pair_solve") return;
  // The valid call's value as a logical gives the same outputs as that value as a double.
  const double value = get(args[static_cast<size_t>(p.slot)], 0);
  Array as_double = embedded::scalar(value != 0 ? 1 : 0);
  Array as_logical = embedded::make<uint8_t>(mxLOGICAL_CLASS, {1, 1}, {static_cast<uint8_t>(value != 0)});
  std::vector<const mxArray*> with_double = args, with_logical = args;
  with_double[static_cast<size_t>(p.slot)] = as_double.get();
  with_logical[static_cast<size_t>(p.slot)] = as_logical.get();
  const auto want = locmex_test::mex_call(m.file, m.valid_nlhs, with_double);
  const auto got = locmex_test::mex_call(m.file, m.valid_nlhs, with_logical);
  ASSERT_EQ(got.failed, want.failed) << got.message;
  EXPECT_EQ(got.message, want.message);
  expect_same_outputs(got, want);
}

INSTANTIATE_TEST_SUITE_P(EveryModule, ScalarSlots,
                         ::testing::ValuesIn(where_built(kScalarSlots, [](const ScalarSlot& p) { return p.module; })),
                         CaseName());

class OversizeImages : public ::testing::TestWithParam<Oversize> {};

TEST_P(OversizeImages, AreRefusedBeforeAllocating) {
  const Oversize& o = GetParam();
  const Module& m = module_named(o.module);
  const Entries call = m.call();
  std::vector<Array> sizes;
  std::vector<const mxArray*> args;
  for (const Entry& e : call) args.push_back(e.array.get());
  for (const auto& s : o.sizes) {
    sizes.push_back(embedded::scalar(s.second));
    args[static_cast<size_t>(s.first)] = sizes.back().get();
  }
  const auto r = locmex_test::mex_call(m.file, m.valid_nlhs, args);
  ASSERT_TRUE(r.failed);
  EXPECT_EQ(r.identifier, o.id);
  EXPECT_EQ(r.message, o.message);
  EXPECT_EQ(r.allocations, 0u) << "arrays created or scratch taken before the error";
}

class LargeJobs : public ::testing::TestWithParam<LargeJob> {};

TEST_P(LargeJobs, TakesHostileCoordinates) {
  const LargeJob& t = GetParam();
  const Module& m = module_named(t.name);
  Entries call = m.call();
  for (const auto& s : t.sizes) call[static_cast<size_t>(s.first)] = valid("size", embedded::scalar(s.second));
  for (const auto& c : t.coordinates) {
    const double top = c.second;
    const std::vector<double> hostile = {kNaN, kInf,  -kInf, -0.5,  top - 0.5,    top,           top + 0.5,
                                         1e30, -1e30, -0.0,  1e-45, 2147483648.0, -2147483648.0, 4294967296.0};
    Array a = embedded::make_numeric(mxSINGLE_CLASS, {kLargeJobPoints, 1});
    for (size_t i = 0; i < kLargeJobPoints; ++i)
      put(a.get(), i,
          i % 3 ? std::fmod(0.61803398875 * static_cast<double>(i) * top, top) : hostile[i / 3 % hostile.size()]);
    call[static_cast<size_t>(c.first)] = {"single " + std::to_string(kLargeJobPoints) + "x1 in [0," + value_text(top) +
                                              ") with every third from " + list_text(hostile),
                                          std::move(a)};
  }
  int64_t cells = 1;
  for (const auto& s : t.sizes) cells *= static_cast<int64_t>(s.second);
  const int32_t n = static_cast<int32_t>(kLargeJobPoints);
  if (std::string(t.name) != "stamp_map") {
    ASSERT_GT(locmex::blocked_scratch_entries(n, cells), 0) << "too small for the blocked counting";
  }
  std::vector<const Entry*> in;
  for (const Entry& e : call) in.push_back(&e);
  Watchdog watchdog;
  for (int nlhs = 0; nlhs <= static_cast<int>(m.outputs.size()); ++nlhs) {
    Tally tally;
    check_call(m, nlhs, in, "large job", watchdog, tally);
    EXPECT_EQ(tally.succeeded, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, LargeJobs,
                         ::testing::ValuesIn(where_built(kLargeJobs, [](const LargeJob& t) { return t.name; })),
                         CaseName());

INSTANTIATE_TEST_SUITE_P(Renderers, OversizeImages,
                         ::testing::ValuesIn(where_built(kOversize, [](const Oversize& o) { return o.module; })),
                         CaseName());

}  // namespace
