// What every platform's module files must be, written out here rather than taken from
// the build's module table, so that a wrong table row cannot pass both the build and
// the checks that read these.
#ifndef LOCMEX_TEST_EXPECTED_MODULES_H
#define LOCMEX_TEST_EXPECTED_MODULES_H

#include <ostream>
#include <string>
#include <vector>

namespace locmex_test {

struct Expected {
  const char* name;   // test name
  const char* build;  // MEX extension
  const char* file;   // below the module folder
  int level;          // 730 or 700
  unsigned release;   // 0: no version export
  unsigned api;
  const char* entry;  // the gateway's export name
};

inline const Expected kExpected[] = {
    {"trail_fuse", "mexa64", "trail_fuse", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pair_solve", "mexa64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexa64", "pix_bin", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin_earlier", "mexa64", "earlier/pix_bin", 700, 0, 0, "mexFunction"},
    {"voxbin", "mexa64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexa64", "stamp_map", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"rgb_split", "mexa64", "rgb_split", 730, 0x2021a, 0x07300000, "mexFunction"},

    {"trail_fuse", "mexw64", "trail_fuse", 730, 0x2020b, 0x07300000, "mexFunction"},
    {"pair_solve", "mexw64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexw64", "pix_bin", 700, 0x2016b, 0x07000000, "mexFunction"},
    {"voxbin", "mexw64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexw64", "stamp_map", 700, 0x2016b, 0x07000000, "mexFunction"},
    {"rgb_split", "mexw64", "rgb_split", 700, 0x2016b, 0x07000000, "mexFunction"},

    {"voxbin", "mexw32", "voxbin", 700, 0, 0, "_mexFunction"},

    {"trail_fuse", "mexmaci64", "trail_fuse", 730, 0x2020a, 0x07300000, "mexFunction"},
    {"pair_solve", "mexmaci64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexmaci64", "pix_bin", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin_earlier", "mexmaci64", "earlier/pix_bin", 700, 0, 0, "mexFunction"},
    {"voxbin", "mexmaci64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexmaci64", "stamp_map", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"rgb_split", "mexmaci64", "rgb_split", 730, 0x2017a, 0, "mexFunction"},

    {"trail_fuse", "mexmaca64", "trail_fuse", 730, 0x2020a, 0x07300000, "mexFunction"},
    {"pair_solve", "mexmaca64", "pair_solve", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"pix_bin", "mexmaca64", "pix_bin", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"voxbin", "mexmaca64", "voxbin", 700, 0, 0, "mexFunction"},
    {"stamp_map", "mexmaca64", "stamp_map", 730, 0x2021a, 0x07300000, "mexFunction"},
    {"rgb_split", "mexmaca64", "rgb_split", 730, 0x2017a, 0, "mexFunction"},
};

// The rows of one platform.
inline std::vector<Expected> expected_for(const std::string& build) {
  std::vector<Expected> rows;
  for (const Expected& e : kExpected)
    if (build == e.build) rows.push_back(e);
  return rows;
}

}  // namespace locmex_test

#endif
