// Vocabulary files written by the tests themselves, field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bowvoc_test {

// One child slot of a node block. Write copies the descriptor at its full length, so it must not
// be longer than the record's stride.
struct Child {
  std::vector<uint8_t> descriptor;  // descriptor bytes; zero-filled to the stride
  int32_t ref;                       // block index, or 0x80000000 | word
  float weight;
};

// The defaults describe two children with 32-byte descriptors. The child table then starts at 8 +
// 2 * 32 = 72, and a block takes 88 bytes.
struct Record {
  int32_t alignment = 8;
  uint64_t stride = 32;
  uint64_t descriptor_offset = 8;
  int32_t type = 0;
  int32_t size = 32;
  uint32_t k = 2;
};

// Sets the top bit, so a leaf reference reads as a negative int32_t and a block index as a
// non-negative one. Leaf(7) is 0x80000007; word must stay below 2^31.
inline int32_t Leaf(uint32_t word) { return static_cast<int32_t>(0x80000000u | word); }

inline std::vector<uint8_t> Descriptor(uint8_t fill, int bytes = 32) { return std::vector<uint8_t>(bytes, fill); }

// Signature, record and one block per entry of `blocks`; returns the whole file.
inline std::string Write(const Record& r, const std::vector<std::vector<Child>>& blocks) {
  const uint64_t child_offset = r.descriptor_offset + r.k * r.stride;
  // Rounds the block up to a multiple of 8: for k = 2 and stride 61, 130 + 16 = 146 becomes 152.
  const uint64_t block = (child_offset + 8 * r.k + 7) / 8 * 8;
  // Zero filling supplies the padding, the unset record bytes and the unused child slots.
  std::string out(8 + 120 + block * blocks.size(), '\0');
  auto put = [&](size_t offset, const void* v, size_t n) { std::memcpy(&out[offset], v, n); };
  const uint64_t signature = 55824124, total = block * blocks.size();
  put(0, &signature, 8);
  put(8 + 52, &r.alignment, 4);
  put(8 + 64, &r.stride, 8);
  put(8 + 72, &block, 8);
  put(8 + 80, &r.descriptor_offset, 8);
  put(8 + 88, &child_offset, 8);
  put(8 + 96, &total, 8);
  put(8 + 104, &r.type, 4);
  put(8 + 108, &r.size, 4);
  put(8 + 112, &r.k, 4);
  for (size_t b = 0; b < blocks.size(); ++b) {
    // 128 is the 8-byte signature plus the 120-byte record.
    const size_t base = 128 + b * block;
    const uint16_t n = static_cast<uint16_t>(blocks[b].size());
    put(base, &n, 2);
    for (size_t c = 0; c < blocks[b].size(); ++c) {
      const Child& ch = blocks[b][c];
      put(base + r.descriptor_offset + c * r.stride, ch.descriptor.data(), ch.descriptor.size());
      put(base + child_offset + 8 * c, &ch.ref, 4);
      put(base + child_offset + 8 * c + 4, &ch.weight, 4);
    }
  }
  return out;
}

}  // namespace bowvoc_test
