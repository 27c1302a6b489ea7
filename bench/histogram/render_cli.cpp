// render_cli JOB INPUT OUTPUT: one renderer's job, as compare_peers.py hands it over,
// through the module (embedded host) and through its core paths. Prints
//   module <seconds of one module call>
//   <path> <seconds of one core call into outputs already mapped>   (one line a path)
//   host <seconds the host takes to create the outputs and touch each of their pages>
//   hinted <the same with the outputs' huge-page hint the renderers give>
// and writes the module's outputs' data to OUTPUT; "error <reason>" and exit status 1
// otherwise. Each of them runs in turn, kRounds times; the last round is timed.
//
// INPUT, little-endian binary: int32 sizes[3] (rgb_split: rows, columns, colormap rows),
// int32 N (rgb_split: 0), then the float32 arrays of the job, N values each (X, Y for
// pix_bin; X, Y, Z for voxbin; Y, X, T for stamp_map), or for rgb_split the image
// (rows * columns float32), the colormap (rows * 3 float64) and the limits (2 float64).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "channel_split.h"
#include "embedded_host.h"
#include "histogram.h"
#include "module_loader.h"
#include "output_pages.h"

namespace {

constexpr int kRounds = 3;

int fail(const std::string& reason) {
  std::printf("error %s\n", reason.c_str());
  return 1;
}

double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class T>
bool read_values(std::FILE* f, std::vector<T>& v, size_t n) {
  v.resize(n);
  return n == 0 || std::fread(v.data(), sizeof(T), n, f) == n;
}

struct Job {
  std::vector<const mxArray*> inputs;
  std::vector<embedded::Array> held;
  std::vector<std::pair<mxClassID, std::vector<size_t>>> outputs;  // what the module creates
  // Each path's preparation (outputs cleared, untimed) and its call.
  std::vector<std::pair<std::string, std::pair<std::function<void()>, std::function<void()>>>> paths;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: render_cli JOB INPUT OUTPUT");
  const std::string job_name = argv[1];
  std::FILE* f = std::fopen(argv[2], "rb");
  if (!f) return fail("cannot open the input");
  int32_t head[4];
  if (std::fread(head, 4, 4, f) != 4) return fail("truncated input");
  const int32_t s0 = head[0], s1 = head[1], s2 = head[2], N = head[3];
  const int64_t extent = int64_t(s0) * s1 * (job_name == "rgb_split" ? 1 : s2);
  if (s0 < 1 || s1 < 1 || s2 < 1 || N < 0 || extent > 2147483647) return fail("bad header");
  std::vector<float> a, b, c;
  std::vector<double> map, limits;
  bool complete = true;
  if (job_name == "rgb_split") {
    complete = read_values(f, a, size_t(s0) * s1) && read_values(f, map, size_t(s2) * 3) && read_values(f, limits, 2);
  } else {
    const int arrays = job_name == "pix_bin" ? 2 : 3;
    complete =
        read_values(f, a, size_t(N)) && read_values(f, b, size_t(N)) && (arrays == 2 || read_values(f, c, size_t(N)));
  }
  std::fclose(f);
  if (!complete) return fail("truncated input");

  Job job;
  auto hold = [&](embedded::Array array) {
    job.inputs.push_back(array.get());
    job.held.push_back(std::move(array));
  };
  std::vector<uint16_t> counts;
  std::vector<float> image;
  std::vector<int32_t> scratch;
  std::vector<uint8_t> red, green, blue;
  std::string module;
  auto clear_counts = [&] { std::fill(counts.begin(), counts.end(), 0); };
  if (job_name == "pix_bin") {
    module = "pix_bin";
    for (double v : {double(s0), double(s1)}) hold(embedded::scalar(v));
    hold(embedded::column<float>(mxSINGLE_CLASS, a));
    hold(embedded::column<float>(mxSINGLE_CLASS, b));
    hold(embedded::scalar(0));
    job.outputs.push_back({mxUINT16_CLASS, {size_t(s0), size_t(s1)}});
    counts.resize(size_t(s0) * s1);
    scratch.resize(static_cast<size_t>(locmex::blocked_scratch_entries(N, int64_t(s0) * s1)));
    job.paths.push_back({"direct", {clear_counts, [&] {
                                      locmex::bin_points_2d(a.data(), b.data(), N, s0, s1, counts.data(), nullptr,
                                                            nullptr, nullptr);
                                    }}});
    if (!scratch.empty())
      job.paths.push_back({"blocked", {clear_counts, [&] {
                                         locmex::bin_points_2d(a.data(), b.data(), N, s0, s1, counts.data(),
                                                               scratch.data(), nullptr, nullptr);
                                       }}});
  } else if (job_name == "voxbin") {
    module = "voxbin";
    for (double v : {double(s0), double(s1), double(s2)}) hold(embedded::scalar(v));
    for (const auto* v : {&a, &b, &c}) hold(embedded::column<float>(mxSINGLE_CLASS, *v));
    hold(embedded::scalar(0));
    job.outputs.push_back({mxUINT16_CLASS, {size_t(s0), size_t(s1), size_t(s2)}});
    const int64_t cells = int64_t(s0) * s1 * s2;
    counts.resize(static_cast<size_t>(cells));
    scratch.resize(static_cast<size_t>(locmex::blocked_scratch_entries(N, cells)));
    for (bool blocked : {false, true}) {
      if (blocked && scratch.empty()) continue;
      job.paths.push_back({blocked ? "blocked" : "direct", {clear_counts, [&, blocked] {
                                                              locmex::bin_points_3d(a.data(), b.data(), c.data(), N, s0,
                                                                                    s1, s2, counts.data(),
                                                                                    blocked ? scratch.data() : nullptr,
                                                                                    nullptr, nullptr, {false, false});
                                                            }}});
    }
  } else if (job_name == "stamp_map") {
    module = "stamp_map";
    for (double v : {double(s0), double(s1)}) hold(embedded::scalar(v));
    for (const auto* v : {&a, &b, &c}) hold(embedded::column<float>(mxSINGLE_CLASS, *v));
    job.outputs.push_back({mxSINGLE_CLASS, {size_t(s0), size_t(s1)}});
    image.resize(size_t(s0) * s1);
    job.paths.push_back({"direct",
                         {[&] { std::fill(image.begin(), image.end(), 0.0f); },
                          [&] { locmex::stamp_points(a.data(), b.data(), c.data(), N, s0, s1, image.data()); }}});
  } else if (job_name == "rgb_split") {
    module = "rgb_split";
    hold(embedded::make<float>(mxSINGLE_CLASS, {size_t(s0), size_t(s1)}, a));
    hold(embedded::make<double>(mxDOUBLE_CLASS, {size_t(s2), 3}, map));
    hold(embedded::scalar(limits[0]));
    hold(embedded::scalar(limits[1]));
    for (int k = 0; k < 3; ++k) job.outputs.push_back({mxUINT8_CLASS, {size_t(s0), size_t(s1)}});
    for (auto* channel : {&red, &green, &blue}) channel->resize(a.size());
    const float lo = locmex::round_to_single(limits[0]), hi = locmex::round_to_single(limits[1]);
    job.paths.push_back({"split",
                         {[] {},
                          [&, lo, hi] {
                            locmex::split_channels(a.data(), static_cast<int32_t>(a.size()), map.data(), s2, lo, hi,
                                                   red.data(), green.data(), blue.data());
                          }}});
  } else {
    return fail("unknown job " + job_name);
  }
  const std::string file = std::string(LOCMEX_MEX_DIR) + "/" + module + ".mexa64";
  const int nlhs = static_cast<int>(job.outputs.size());

  // As in a session that renders again and again: the last call's outputs are released
  // first, so the C library may hand their memory out again.
  std::vector<embedded::Array> kept;
  auto call_module = [&] {
    kept.clear();
    embedded::CallResult r = embedded::call(file, nlhs, job.inputs, false);
    if (r.failed || !r.faults.empty()) throw std::runtime_error(module + " call failed: " + r.message);
    kept = std::move(r.outputs);
  };
  auto host_outputs = [&](bool hinted) {
    std::vector<embedded::Array> made;
    for (const auto& o : job.outputs) {
      made.push_back(embedded::make_numeric(o.first, o.second));
      void* data = embedded::data_of(made.back().get());
      const size_t n = embedded::numel_of(made.back().get()) * embedded::element_size(o.first);
      if (hinted) locmex::prefer_huge_pages(data, n);
      auto* bytes = static_cast<volatile unsigned char*>(data);
      for (size_t k = 0; k < n; k += 4096) bytes[k] = 0;
    }
  };
  try {
    for (int round = 0; round < kRounds; ++round) {
      const bool timed = round == kRounds - 1;
      const double module_s = seconds(call_module);
      std::vector<double> path_s;
      for (auto& p : job.paths) {
        p.second.first();
        path_s.push_back(seconds(p.second.second));
      }
      const double host_s = seconds([&] { host_outputs(false); });
      const double hinted_s = seconds([&] { host_outputs(true); });
      if (!timed) continue;
      std::printf("module %.6f\n", module_s);
      for (size_t k = 0; k < job.paths.size(); ++k) std::printf("%s %.6f\n", job.paths[k].first.c_str(), path_s[k]);
      std::printf("host %.6f\n", host_s);
      std::printf("hinted %.6f\n", hinted_s);
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) return fail("cannot write the output");
  for (const auto& o : kept) {
    const size_t bytes = embedded::numel_of(o.get()) * embedded::element_size(embedded::class_of(o.get()));
    std::fwrite(embedded::data_of(o.get()), 1, bytes, out);
  }
  std::fclose(out);
  return 0;
}
