// The problem files of lap_cli and lemon_oracle, little-endian binary: int64 n, int64
// entries, then first as n+2 int32 (first[0] unused), kk as entries int32 and cc as
// entries float64: the solver's own compressed-row layout, so that a script can write
// it straight from arrays.
#ifndef LOCMEX_PROBLEM_FILE_H
#define LOCMEX_PROBLEM_FILE_H

#include <cstdint>
#include <cstdio>
#include <vector>

namespace locmex_reference {

struct Problem {
  int32_t n = 0;
  std::vector<int32_t> first, kk;
  std::vector<double> cc;
};

// The problem in path, or the reason it cannot be read; n and the entries above their
// limits are a bad header.
inline const char* read_problem(const char* path, int64_t max_n, int64_t max_entries, Problem& p) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return "cannot open the problem file";
  const auto read_all = [f](void* data, size_t bytes) { return bytes == 0 || std::fread(data, 1, bytes, f) == bytes; };
  int64_t header[2] = {0, 0};
  if (!read_all(header, sizeof header) || header[0] < 0 || header[0] > max_n || header[1] < 0 ||
      header[1] > max_entries) {
    std::fclose(f);
    return "bad header";
  }
  p.n = static_cast<int32_t>(header[0]);
  const size_t entries = static_cast<size_t>(header[1]);
  p.first.resize(static_cast<size_t>(p.n) + 2);
  p.kk.resize(entries);
  p.cc.resize(entries);
  const bool complete = read_all(p.first.data(), p.first.size() * 4) && read_all(p.kk.data(), entries * 4) &&
                        read_all(p.cc.data(), entries * 8);
  std::fclose(f);
  return complete ? nullptr : "truncated file";
}

}  // namespace locmex_reference

#endif
