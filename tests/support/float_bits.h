// Bit-exact comparison of floats: expectations are bit patterns, never tolerances.
#ifndef LOCMEX_TEST_FLOAT_BITS_H
#define LOCMEX_TEST_FLOAT_BITS_H

#include <cstdint>
#include <string>
#include <vector>

namespace locmex_test {

uint32_t bits(float f);
uint64_t bits(double d);
float from_bits(uint32_t b);
std::string hex(float f);  // "0x3f000000 (0.5)"
std::string hex(double d);

std::vector<uint32_t> bits(const std::vector<float>& v);
std::vector<uint64_t> bits(const std::vector<double>& v);

}  // namespace locmex_test

// EXPECT_FLOAT_BITS(actual, expected): same bit pattern, shown in hex on failure.
#define EXPECT_FLOAT_BITS(actual, expected) EXPECT_EQ(::locmex_test::hex(actual), ::locmex_test::hex(expected))

#endif
