// Reads the ad-hoc code signature of a Mach-O file as the loader checks it: a code
// directory of SHA-256 page hashes covering every byte before the signature. An arm64
// Mac refuses to map a page whose hash does not match, so a file changed after linking
// fails here instead of on a user's machine.
#ifndef LOCMEX_TEST_CODE_SIGNATURE_H
#define LOCMEX_TEST_CODE_SIGNATURE_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace locmex_test {

inline std::array<uint8_t, 32> sha256(const uint8_t* data, size_t size) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  std::vector<uint8_t> m(data, data + size);
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<uint8_t>(uint64_t(size) * 8 >> (8 * i)));
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(m[block + 4 * i]) << 24 | uint32_t(m[block + 4 * i + 1]) << 16 |
             uint32_t(m[block + 4 * i + 2]) << 8 | m[block + 4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::array<uint8_t, 32> out;
  for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

// Signature blobs are big-endian.
inline uint32_t be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

// The first fault of the signature at [offset, offset + size) of file, or "" when it is
// an ad-hoc signature whose page hashes cover and match everything before it.
inline std::string adhoc_signature_fault(const std::vector<uint8_t>& file, uint64_t offset, uint64_t size) {
  constexpr uint32_t kSuperBlob = 0xfade0cc0, kCodeDirectory = 0xfade0c02, kAdhoc = 0x2, kSha256 = 2;
  if (size < 12 || offset + size > file.size()) return "signature lies outside the file";
  if (be32(file, offset) != kSuperBlob) return "no signature blob at the signature's offset";
  const uint32_t count = be32(file, offset + 8);
  size_t directory = 0;
  for (uint32_t i = 0; i < count && 12 + 8 * (i + 1) <= size; ++i) {
    const uint32_t at = be32(file, offset + 12 + 8 * i + 4);
    if (at + 44 <= size && be32(file, offset + at) == kCodeDirectory) directory = offset + at;
  }
  if (!directory) return "no code directory";
  const uint32_t flags = be32(file, directory + 12), hash_offset = be32(file, directory + 16);
  const uint32_t code_slots = be32(file, directory + 28), code_limit = be32(file, directory + 32);
  const uint8_t hash_size = file[directory + 36], hash_type = file[directory + 37];
  const uint8_t page_shift = file[directory + 39];
  if (!(flags & kAdhoc)) return "not an ad-hoc signature";
  if (hash_type != kSha256 || hash_size != 32) return "page hashes are not SHA-256";
  if (code_limit != offset)
    return "the signed range ends at " + std::to_string(code_limit) + ", the signature starts at " +
           std::to_string(offset);
  if (page_shift < 9 || page_shift > 16) return "page size out of range";
  const uint64_t page = uint64_t(1) << page_shift;
  if (code_slots != (code_limit + page - 1) / page) return "page hashes do not cover the signed range";
  if (directory + hash_offset + uint64_t(code_slots) * 32 > offset + size) return "page hashes run past the signature";
  for (uint32_t i = 0; i < code_slots; ++i) {
    const uint64_t begin = i * page, end = begin + page < code_limit ? begin + page : code_limit;
    const std::array<uint8_t, 32> want = sha256(file.data() + begin, end - begin);
    if (std::memcmp(want.data(), file.data() + directory + hash_offset + 32 * i, 32) != 0)
      return "page " + std::to_string(i) + " does not match its hash";
  }
  return "";
}

}  // namespace locmex_test

#endif
