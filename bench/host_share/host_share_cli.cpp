// host_share_cli MODULE_DIR OUTPUTS_ONLY ROUNDS CALL.mat...: the host's share of module
// calls, through the embedded host. For each saved call (in1, in2, ..., nargout, fname and
// hint, as host_share.py writes them) it runs, in turn, ROUNDS + 1 times:
//   module   the call of MODULE_DIR/<fname>.mexa64
//   outputs  the OUTPUTS_ONLY module with the same inputs, creating and touching the
//            outputs the module gave (with the huge-page hint when hint is 1)
//   core     for the renderers, the host making the outputs as it makes the module's,
//            hinted as the module hints them, and the core as the gateway runs it
//            (scratch plan, core call) filling them, first-touch faults and all; its
//            scratch is mapped before the first round (taking it is the module's own part)
// and prints "<call> <measure> <seconds>" for every round but the first. The outputs of
// one call are released before the next, as in a session that renders again and again.
// Memory is fresh or reused as the C library gives it: host_share.py sets that through
// GLIBC_TUNABLES.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "call_arrays.h"
#include "channel_split.h"
#include "histogram.h"
#include "module_loader.h"
#include "output_pages.h"

namespace {

double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Call {
  std::string name, fname;
  std::vector<embedded::Array> inputs;
  int nargout = 1;
  bool hint = false;
};

double scalar_of(const matfile::Variable& v) {
  if (v.cls != mxDOUBLE_CLASS || v.real.size() < sizeof(double)) throw matfile::Error(v.name + " must be a double");
  double d;
  std::memcpy(&d, v.real.data(), sizeof d);
  return d;
}

Call read_call(const std::string& path) {
  Call call;
  const size_t slash = path.find_last_of('/');
  call.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  call.name = call.name.substr(0, call.name.rfind(".mat"));
  std::map<int, embedded::Array> in;
  for (const matfile::Variable& v : matfile::read_file(path)) {
    if (v.name == "fname")
      call.fname = matfile::text_of(v);
    else if (v.name == "nargout")
      call.nargout = static_cast<int>(scalar_of(v));
    else if (v.name == "hint")
      call.hint = scalar_of(v) != 0;
    else if (v.name.compare(0, 2, "in") == 0)
      in[std::stoi(v.name.substr(2))] = locmex_call::to_array(v);
  }
  for (auto& kv : in) call.inputs.push_back(std::move(kv.second));
  if (call.fname.empty()) throw matfile::Error(path + ": no fname");
  return call;
}

// The layout outputs_only takes: one row per output of the module's first call.
embedded::Array layout_of(const std::vector<embedded::Array>& outputs, bool hint) {
  size_t columns = 3;
  for (const auto& o : outputs) columns = std::max(columns, 3 + embedded::dims_of(o.get()).size());
  const size_t rows = outputs.size();
  std::vector<double> layout(rows * columns, 0.0);
  for (size_t r = 0; r < rows; ++r) {
    const std::vector<size_t> dims = embedded::dims_of(outputs[r].get());
    layout[r] = static_cast<double>(embedded::class_of(outputs[r].get()));
    layout[r + rows] = hint ? 1 : 0;
    layout[r + 2 * rows] = static_cast<double>(dims.size());
    for (size_t d = 0; d < dims.size(); ++d) layout[r + (3 + d) * rows] = static_cast<double>(dims[d]);
  }
  return embedded::make<double>(mxDOUBLE_CLASS, {rows, columns}, layout);
}

template <class T>
const T* data(const embedded::Array& a) {
  return static_cast<const T*>(embedded::data_of(a.get()));
}
double value(const embedded::Array& a) { return data<double>(a)[0]; }
int32_t rows_of(const embedded::Array& a) { return static_cast<int32_t>(embedded::dims_of(a.get())[0]); }

// The core of a renderer's call as its gateway runs it (scratch plan, core call), into
// the outputs given. Empty for other functions.
using Core = std::function<void(const std::vector<embedded::Array>& outputs)>;

template <class T>
T* out(const std::vector<embedded::Array>& outputs, size_t k) {
  return k < outputs.size() ? static_cast<T*>(embedded::data_of(outputs[k].get())) : nullptr;
}

// The core's scratch, mapped before the first round and cleared untimed: taking it is the
// module's own part.
struct Scratch {
  std::vector<int32_t> words;
  void clear() { std::fill(words.begin(), words.end(), 0); }
};

Core core_of(const Call& c, Scratch& scratch) {
  const auto& in = c.inputs;
  if (c.fname == "pix_bin" || c.fname == "voxbin") {
    const bool volume = c.fname == "voxbin";
    const int32_t sx = static_cast<int32_t>(value(in[0])), sy = static_cast<int32_t>(value(in[1]));
    const int32_t sz = volume ? static_cast<int32_t>(value(in[2])) : 1;
    const size_t first = volume ? 3 : 2;
    const bool equalise = value(in[first + (volume ? 3 : 2)]) != 0;
    const locmex::PixBinJob image{
        data<float>(in[first]), data<float>(in[first + 1]), rows_of(in[first]), sx, sy, equalise};
    const locmex::VoxbinJob voxels{data<float>(in[first]),
                                   data<float>(in[first + 1]),
                                   volume ? data<float>(in[first + 2]) : nullptr,
                                   rows_of(in[first]),
                                   sx,
                                   sy,
                                   sz,
                                   equalise,
                                   {false, false},
                                   locmex::LevelScale::single_precision};
    const locmex::RenderScratch plan = volume ? locmex::voxbin_scratch(voxels) : locmex::pix_bin_scratch(image);
    scratch.words.assign((plan.bytes + 3) / 4, 0);
    return [=, &scratch](const std::vector<embedded::Array>& o) {
      void* block = scratch.words.data();
      if (volume) {
        const locmex::RenderScratch p = locmex::voxbin_scratch(voxels);
        locmex::voxbin_volume(voxels, p, block, out<uint16_t>(o, 0), out<float>(o, 1));
      } else {
        const locmex::RenderScratch p = locmex::pix_bin_scratch(image);
        locmex::pix_bin_image(image, p, block, out<uint16_t>(o, 0), out<float>(o, 1));
      }
    };
  }
  if (c.fname == "stamp_map") {
    const int32_t sy = static_cast<int32_t>(value(in[0])), sx = static_cast<int32_t>(value(in[1]));
    const float *Y = data<float>(in[2]), *X = data<float>(in[3]), *T = data<float>(in[4]);
    const int32_t N = rows_of(in[2]);
    return [=](const std::vector<embedded::Array>& o) { locmex::stamp_points(Y, X, T, N, sy, sx, out<float>(o, 0)); };
  }
  if (c.fname == "rgb_split") {
    const size_t numel = embedded::numel_of(in[0].get());
    const int32_t rows = rows_of(in[1]);
    const bool min_given = in.size() > 2, max_given = in.size() > 3;
    const float lo = min_given ? locmex::round_to_single(value(in[2])) : 0.0f;
    const float hi = max_given ? locmex::round_to_single(value(in[3])) : 0.0f;
    const float* image = data<float>(in[0]);
    const double* map = data<double>(in[1]);
    return [=](const std::vector<embedded::Array>& o) {
      locmex::rgb_split_channels(image, static_cast<int32_t>(numel), map, rows, min_given ? &lo : nullptr,
                                 max_given ? &hi : nullptr, out<uint8_t>(o, 0), out<uint8_t>(o, 1), out<uint8_t>(o, 2));
    };
  }
  return {};
}

// Outputs for the core's run, taken from the host as the module's are (so fresh or reused
// alike), with the module's huge-page hint where it gives one.
struct Shape {
  mxClassID cls;
  std::vector<size_t> dims;
};

std::vector<embedded::Array> outputs_like(const std::vector<Shape>& shapes, bool hint) {
  std::vector<embedded::Array> made;
  for (const Shape& s : shapes) {
    made.push_back(embedded::make_numeric(s.cls, s.dims));
    const size_t bytes = embedded::numel_of(made.back().get()) * embedded::element_size(s.cls);
    if (hint) locmex::prefer_huge_pages(embedded::data_of(made.back().get()), bytes);
  }
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: host_share_cli MODULE_DIR OUTPUTS_ONLY ROUNDS CALL.mat...\n");
    return 1;
  }
  const std::string dir = argv[1], outputs_only = argv[2];
  const int rounds = std::atoi(argv[3]);
  try {
    for (int a = 4; a < argc; ++a) {
      Call c = read_call(argv[a]);
      std::vector<const mxArray*> inputs;
      for (const auto& i : c.inputs) inputs.push_back(i.get());
      const std::string module = dir + "/" + c.fname + ".mexa64";
      std::vector<embedded::Array> kept;  // released before the next call is timed
      auto run_module = [&](const std::string& file, const std::vector<const mxArray*>& args) {
        embedded::CallResult r = embedded::call(file, c.nargout, args, false);
        if (r.failed || !r.faults.empty()) throw std::runtime_error(file + ": " + r.message);
        kept = std::move(r.outputs);
      };
      run_module(module, inputs);  // its outputs give the layout
      const embedded::Array layout = layout_of(kept, c.hint);
      std::vector<Shape> shapes;
      for (const auto& o : kept) shapes.push_back({embedded::class_of(o.get()), embedded::dims_of(o.get())});
      std::vector<const mxArray*> with_layout = {layout.get()};
      with_layout.insert(with_layout.end(), inputs.begin(), inputs.end());
      kept.clear();
      Scratch scratch;
      const Core core = core_of(c, scratch);
      for (int round = 0; round <= rounds; ++round) {
        kept.clear();
        const double module_s = seconds([&] { run_module(module, inputs); });
        double core_s = 0.0;
        if (core) {
          kept.clear();
          scratch.clear();
          std::vector<embedded::Array> like;
          core_s = seconds([&] {
            like = outputs_like(shapes, c.hint);
            core(like);
          });
        }
        kept.clear();
        const double outputs_s = seconds([&] { run_module(outputs_only, with_layout); });
        kept.clear();
        if (round == 0) continue;
        std::printf("%s module %.6f\n%s outputs %.6f\n", c.name.c_str(), module_s, c.name.c_str(), outputs_s);
        if (core) std::printf("%s core %.6f\n", c.name.c_str(), core_s);
      }
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host_share_cli: %s\n", e.what());
    return 1;
  }
  return 0;
}
