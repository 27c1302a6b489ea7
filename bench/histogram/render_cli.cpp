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
#include <memory>
#include <stdexcept>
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

struct Input {
  int32_t s0 = 0, s1 = 0, s2 = 0, N = 0;
  std::vector<float> a, b, c;
  std::vector<double> map, limits;
};

struct Job {
  std::string module;
  std::vector<const mxArray*> inputs;
  std::vector<embedded::Array> held;
  std::vector<std::pair<mxClassID, std::vector<size_t>>> outputs;  // what the module creates
  // Each path's preparation (outputs cleared, untimed) and its call.
  std::vector<std::pair<std::string, std::pair<std::function<void()>, std::function<void()>>>> paths;
  // What the core paths write into.
  std::vector<uint16_t> counts;
  std::vector<float> image;
  std::vector<int32_t> scratch;
  std::vector<uint8_t> red, green, blue;
  // The module's outputs of the last call.
  std::vector<embedded::Array> kept;

  void hold(embedded::Array array) {
    inputs.push_back(array.get());
    held.push_back(std::move(array));
  }
  std::function<void()> clear_counts() {
    return [this] { std::fill(counts.begin(), counts.end(), 0); };
  }
};

// The header and arrays of INPUT; throws the reason it cannot be used.
Input read_input(const char* path, const std::string& job_name) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
  std::FILE* f = file.get();
  if (!f) throw std::runtime_error("cannot open the input");
  Input in;
  int32_t head[4];
  if (std::fread(head, 4, 4, f) != 4) throw std::runtime_error("truncated input");
  in.s0 = head[0], in.s1 = head[1], in.s2 = head[2], in.N = head[3];
  const int64_t extent = int64_t(in.s0) * in.s1 * (job_name == "rgb_split" ? 1 : in.s2);
  if (in.s0 < 1 || in.s1 < 1 || in.s2 < 1 || in.N < 0 || extent > 2147483647) throw std::runtime_error("bad header");
  bool complete = true;
  if (job_name == "rgb_split") {
    complete = read_values(f, in.a, size_t(in.s0) * in.s1) && read_values(f, in.map, size_t(in.s2) * 3) &&
               read_values(f, in.limits, 2);
  } else {
    const size_t n = size_t(in.N);
    const int arrays = job_name == "pix_bin" ? 2 : 3;
    complete = read_values(f, in.a, n) && read_values(f, in.b, n) && (arrays == 2 || read_values(f, in.c, n));
  }
  if (!complete) throw std::runtime_error("truncated input");
  return in;
}

void set_up_pix_bin(const Input& in, Job& job) {
  for (double v : {double(in.s0), double(in.s1)}) job.hold(embedded::scalar(v));
  job.hold(embedded::column<float>(mxSINGLE_CLASS, in.a));
  job.hold(embedded::column<float>(mxSINGLE_CLASS, in.b));
  job.hold(embedded::scalar(0));
  job.outputs.push_back({mxUINT16_CLASS, {size_t(in.s0), size_t(in.s1)}});
  job.counts.resize(size_t(in.s0) * in.s1);
  job.scratch.resize(static_cast<size_t>(locmex::blocked_scratch_entries(in.N, int64_t(in.s0) * in.s1)));
  for (bool blocked : {false, true}) {
    if (blocked && job.scratch.empty()) continue;
    job.paths.push_back({blocked ? "blocked" : "direct",
                         {job.clear_counts(), [&in, &job, blocked] {
                            locmex::bin_points_2d(in.a.data(), in.b.data(), in.N, in.s0, in.s1, job.counts.data(),
                                                  blocked ? job.scratch.data() : nullptr, nullptr, nullptr);
                          }}});
  }
}

void set_up_voxbin(const Input& in, Job& job) {
  for (double v : {double(in.s0), double(in.s1), double(in.s2)}) job.hold(embedded::scalar(v));
  for (const auto* v : {&in.a, &in.b, &in.c}) job.hold(embedded::column<float>(mxSINGLE_CLASS, *v));
  job.hold(embedded::scalar(0));
  job.outputs.push_back({mxUINT16_CLASS, {size_t(in.s0), size_t(in.s1), size_t(in.s2)}});
  const int64_t cells = int64_t(in.s0) * in.s1 * in.s2;
  job.counts.resize(static_cast<size_t>(cells));
  job.scratch.resize(static_cast<size_t>(locmex::blocked_scratch_entries(in.N, cells)));
  for (bool blocked : {false, true}) {
    if (blocked && job.scratch.empty()) continue;
    job.paths.push_back({blocked ? "blocked" : "direct",
                         {job.clear_counts(), [&in, &job, blocked] {
                            locmex::bin_points_3d(in.a.data(), in.b.data(), in.c.data(), in.N, in.s0, in.s1, in.s2,
                                                  job.counts.data(), blocked ? job.scratch.data() : nullptr, nullptr,
                                                  nullptr, {false, false});
                          }}});
  }
}

void set_up_stamp_map(const Input& in, Job& job) {
  for (double v : {double(in.s0), double(in.s1)}) job.hold(embedded::scalar(v));
  for (const auto* v : {&in.a, &in.b, &in.c}) job.hold(embedded::column<float>(mxSINGLE_CLASS, *v));
  job.outputs.push_back({mxSINGLE_CLASS, {size_t(in.s0), size_t(in.s1)}});
  job.image.resize(size_t(in.s0) * in.s1);
  job.paths.push_back({"direct",
                       {[&job] { std::fill(job.image.begin(), job.image.end(), 0.0f); },
                        [&in, &job] {
                          locmex::stamp_points(in.a.data(), in.b.data(), in.c.data(), in.N, in.s0, in.s1,
                                               job.image.data());
                        }}});
}

void set_up_rgb_split(const Input& in, Job& job) {
  job.hold(embedded::make<float>(mxSINGLE_CLASS, {size_t(in.s0), size_t(in.s1)}, in.a));
  job.hold(embedded::make<double>(mxDOUBLE_CLASS, {size_t(in.s2), 3}, in.map));
  job.hold(embedded::scalar(in.limits[0]));
  job.hold(embedded::scalar(in.limits[1]));
  for (int k = 0; k < 3; ++k) job.outputs.push_back({mxUINT8_CLASS, {size_t(in.s0), size_t(in.s1)}});
  for (auto* channel : {&job.red, &job.green, &job.blue}) channel->resize(in.a.size());
  const float lo = locmex::round_to_single(in.limits[0]), hi = locmex::round_to_single(in.limits[1]);
  job.paths.push_back({"split",
                       {[] {},
                        [&in, &job, lo, hi] {
                          locmex::split_channels(in.a.data(), static_cast<int32_t>(in.a.size()), in.map.data(), in.s2,
                                                 lo, hi, job.red.data(), job.green.data(), job.blue.data());
                        }}});
}

// The module's inputs and outputs and the core paths of job_name; in outlives job.
void set_up(const std::string& job_name, const Input& in, Job& job) {
  const std::pair<const char*, void (*)(const Input&, Job&)> jobs[] = {
      {"pix_bin", set_up_pix_bin},
      {"voxbin", set_up_voxbin},
      {"stamp_map", set_up_stamp_map},
      {"rgb_split", set_up_rgb_split},
  };
  for (const auto& j : jobs) {
    if (job_name != j.first) continue;
    job.module = j.first;
    j.second(in, job);
    return;
  }
  throw std::runtime_error("unknown job " + job_name);
}

// As in a session that renders again and again: the last call's outputs are released
// first, so the C library may hand their memory out again.
void call_module(const std::string& file, Job& job) {
  job.kept.clear();
  embedded::CallResult r = embedded::call(file, static_cast<int>(job.outputs.size()), job.inputs, false);
  if (r.failed || !r.faults.empty()) throw std::runtime_error(job.module + " call failed: " + r.message);
  job.kept = std::move(r.outputs);
}

// What the host alone takes: the outputs created, each of their pages touched.
void host_outputs(const Job& job, bool hinted) {
  std::vector<embedded::Array> made;
  for (const auto& o : job.outputs) {
    made.push_back(embedded::make_numeric(o.first, o.second));
    void* data = embedded::data_of(made.back().get());
    const size_t n = embedded::numel_of(made.back().get()) * embedded::element_size(o.first);
    if (hinted) locmex::prefer_huge_pages(data, n);
    auto* bytes = static_cast<volatile unsigned char*>(data);
    for (size_t k = 0; k < n; k += 4096) bytes[k] = 0;
  }
}

// Runs everything kRounds times and prints the last round's times.
void time_rounds(Job& job) {
  const std::string file = std::string(LOCMEX_MEX_DIR) + "/" + job.module + ".mexa64";
  for (int round = 0; round < kRounds; ++round) {
    const bool timed = round == kRounds - 1;
    const double module_s = seconds([&] { call_module(file, job); });
    std::vector<double> path_s;
    for (auto& p : job.paths) {
      p.second.first();
      path_s.push_back(seconds(p.second.second));
    }
    const double host_s = seconds([&] { host_outputs(job, false); });
    const double hinted_s = seconds([&] { host_outputs(job, true); });
    if (!timed) continue;
    std::printf("module %.6f\n", module_s);
    for (size_t k = 0; k < job.paths.size(); ++k) std::printf("%s %.6f\n", job.paths[k].first.c_str(), path_s[k]);
    std::printf("host %.6f\n", host_s);
    std::printf("hinted %.6f\n", hinted_s);
  }
}

void write_outputs(const char* path, const std::vector<embedded::Array>& kept) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) throw std::runtime_error("cannot write the output");
  for (const auto& o : kept) {
    const size_t bytes = embedded::numel_of(o.get()) * embedded::element_size(embedded::class_of(o.get()));
    std::fwrite(embedded::data_of(o.get()), 1, bytes, out);
  }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: render_cli JOB INPUT OUTPUT");
  try {
    const std::string job_name = argv[1];
    const Input in = read_input(argv[2], job_name);
    Job job;
    set_up(job_name, in, job);
    time_rounds(job);
    write_outputs(argv[3], job.kept);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}
