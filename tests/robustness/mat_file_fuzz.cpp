// libFuzzer target over the MAT-file reader: any bytes are read or refused with
// matfile::Error, never a crash, a hang or a read past them; and what was read and can be
// written comes back from the writer unchanged.
#include <cstdint>
#include <cstdlib>

#include "mat_file.h"
#include "result_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<matfile::Variable> vars;
  try {
    vars = matfile::read(data, size);
  } catch (const matfile::Error&) {
    return 0;
  }
  std::vector<unsigned char> bytes;
  try {
    bytes = matfile::write(vars);
  } catch (const matfile::Error&) {
    return 0;  // cells, structs and names the writer does not write
  }
  const std::vector<matfile::Variable> again = matfile::read(bytes.data(), bytes.size());
  if (again.size() != vars.size() || !matfile::differences(vars, again, {}).empty()) std::abort();
  return 0;
}
