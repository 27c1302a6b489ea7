// The fuzz target's check over the files named on the command line, for every build
// (libFuzzer is clang's, on Linux): each is read or refused, and what was read comes back
// from the writer unchanged. Exit status 0 when every file passes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mat_file_replay: cannot open %s\n", argv[k]);
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("mat_file_replay: %d files read or refused\n", argc - 1);
  return 0;
}
