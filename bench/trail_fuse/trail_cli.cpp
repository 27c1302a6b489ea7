// trail_cli JOB DATA: trail_fuse's benchmark job JOB (typical-1e6, typical-1e7; a -los0
// ending sets LOS 0, so that every test passes) through the module (embedded host) and
// through its core steps, as compare_numba.py hands it over. Prints
//   module <seconds of one module call>
//   pass <seconds of the linking pass alone>
//   collect <seconds of collect_sets alone>
//   rows <output rows>
// and writes the job to DATA for the peers, little-endian binary: int32 N, D,
// MaxFrameGap; float32 LOS, MaxDistance; float32 Coord_in (N x D, column-major),
// Coord_SE_in (N x D); uint32 FrameNum (N). "error <reason>" and exit status 1 otherwise.
// Each step runs kRounds times; the last round is timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "embedded_host.h"
#include "linking.h"
#include "module_loader.h"
#include "trail_jobs.h"

namespace {

constexpr int kRounds = 3;

int fail(const std::string& reason) {
  std::printf("error %s\n", reason.c_str());
  return 1;
}

double seconds(const std::function<void()>& run) {
  double t = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run();
    t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return t;
}

template <class T>
bool write_values(std::FILE* f, const std::vector<T>& v) {
  return v.empty() || std::fwrite(v.data(), sizeof(T), v.size(), f) == v.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: trail_cli JOB DATA");
  std::string name = argv[1];
  const bool los0 = name.size() > 5 && name.compare(name.size() - 5, 5, "-los0") == 0;
  if (los0) name.resize(name.size() - 5);
  int32_t frames = 0;
  if (name == "typical-1e6") frames = 10000;
  if (name == "typical-1e7") frames = 100000;
  if (frames == 0) return fail("unknown job " + name);
  locmex_bench::Job p = locmex_bench::blinking(frames, 100, 3);
  if (los0) p.LOS = 0;

  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) return fail(std::string("cannot write ") + argv[2]);
  const int32_t head[3] = {p.N, p.D, p.MaxFrameGap};
  const float scalars[2] = {p.LOS, p.MaxDistance};
  const bool written = std::fwrite(head, 4, 3, f) == 3 && std::fwrite(scalars, 4, 2, f) == 2 && write_values(f, p.x) &&
                       write_values(f, p.se) && write_values(f, p.frame);
  if (std::fclose(f) != 0 || !written) return fail(std::string("cannot write ") + argv[2]);

  const size_t N = static_cast<size_t>(p.N), D = static_cast<size_t>(p.D);
  using embedded::make;
  const embedded::Array los = embedded::scalar(p.LOS), dist = embedded::scalar(p.MaxDistance),
                        gap = embedded::scalar(p.MaxFrameGap), id = embedded::scalar(0);
  const embedded::Array x = make<float>(mxSINGLE_CLASS, {N, D}, p.x), se = make<float>(mxSINGLE_CLASS, {N, D}, p.se);
  const embedded::Array frame = embedded::column<uint32_t>(mxUINT32_CLASS, p.frame);
  const embedded::Array ave = make<float>(mxSINGLE_CLASS, {N, 1}, p.ave),
                        avese = make<float>(mxSINGLE_CLASS, {N, 1}, p.avese),
                        add = make<float>(mxSINGLE_CLASS, {N, 1}, p.add);
  size_t rows = 0;
  bool failed = false;
  const double module = seconds([&] {
    embedded::CallResult r = embedded::call(
        LOCMEX_MEX_DIR "/trail_fuse.mexa64", 9,
        {los.get(), x.get(), se.get(), frame.get(), ave.get(), avese.get(), add.get(), dist.get(), gap.get(), id.get()},
        false);
    failed = r.failed || !r.faults.empty();
    if (!failed) rows = embedded::dims_of(r.outputs[0].get())[0];
  });
  if (failed) return fail("the module call failed");

  // The core steps over scratch taken once, warm, the ID store zeroed before each pass.
  std::vector<uint32_t> ids(N);
  std::vector<int32_t> scratch(locmex::link_scratch_words(p.N, p.D));
  locmex::WorkingState w;
  w.N = p.N, w.D = p.D, w.A = 1, w.B = 1;
  w.x = p.x.data(), w.se = p.se.data(), w.ave = p.ave.data(), w.avese = p.avese.data(), w.add = p.add.data();
  w.frame = p.frame.data(), w.ID = ids.data(), w.scratch = scratch.data();
  int32_t merges = 0;
  double pass = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::fill(ids.begin(), ids.end(), 0u);
    const auto start = std::chrono::steady_clock::now();
    merges = locmex::link_frames(w, p.LOS, p.MaxDistance, p.MaxFrameGap);
    pass = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const size_t m = N - static_cast<size_t>(merges);
  std::vector<float> coord(m * D), coord_se(m * D), out_ave(m), out_avese(m), out_add(m);
  std::vector<uint32_t> count(m), frame_out(m), conid(m);
  locmex::SetRows out;
  out.Coord_out = coord.data(), out.Coord_SE_out = coord_se.data();
  out.NumConnected_out = count.data(), out.FrameNum_out = frame_out.data();
  out.P_Ave_out = out_ave.data(), out.P_Ave_SE_out = out_avese.data(), out.P_Add_out = out_add.data();
  out.ConID_out = conid.data();
  const std::vector<uint32_t> record = ids;
  const std::vector<int32_t> kept = scratch;
  double collect = 0;
  for (int round = 0; round < kRounds; ++round) {
    ids = record, scratch = kept;  // collect_sets turns the merge record into IDs
    const auto start = std::chrono::steady_clock::now();
    locmex::collect_sets(w, static_cast<int32_t>(m), 0, out);
    collect = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (m != rows) return fail("the core steps and the module disagree on the rows out");
  std::printf("module %.6f\npass %.6f\ncollect %.6f\nrows %zu\n", module, pass, collect, rows);
  return 0;
}
