#include "float_bits.h"

#include <cstdio>
#include <cstring>

namespace locmex_test {

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

std::string hex(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%08x (%.9g)", bits(f), static_cast<double>(f));
  return buf;
}

std::string hex(double d) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "0x%016llx (%.17g)", static_cast<unsigned long long>(bits(d)), d);
  return buf;
}

std::vector<uint32_t> bits(const std::vector<float>& v) {
  std::vector<uint32_t> out;
  for (float f : v) out.push_back(bits(f));
  return out;
}

std::vector<uint64_t> bits(const std::vector<double>& v) {
  std::vector<uint64_t> out;
  for (double d : v) out.push_back(bits(d));
  return out;
}

}  // namespace locmex_test
