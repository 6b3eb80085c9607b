// Bits and Exp-Golomb codes of a unit's payload (its emulation prevention bytes taken out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor {
namespace mp4repair {

// Reading past the end sets `failed` and gives zeros.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& data) : data_(data) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
      if (at_ >= data_.size() * 8) {
        failed = true;
        return 0;
      }
      v = (v << 1) | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1);
      at_++;
    }
    return v;
  }
  uint32_t Golomb() {
    int zeros = 0;
    while (!failed && Bits(1) == 0)
      if (++zeros > 31) failed = true;
    return failed ? 0 : ((1u << zeros) - 1) + Bits(zeros);
  }
  int32_t SignedGolomb() {
    const uint32_t k = Golomb();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  void Skip(int n) { Bits(n); }
  bool failed = false;

 private:
  const std::vector<uint8_t>& data_;
  size_t at_ = 0;
};

}  // namespace mp4repair
}  // namespace zor
