// Bits of an AAC raw data block, most significant first, with a mark once a read passed the end.
#pragma once

#include <cstdint>

namespace zor {
namespace mp4repair {

class AacBits {
 public:
  AacBits(const uint8_t* p, int len) : p_(p), bits_(int64_t(len) * 8) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Bit() {
    if (at_ >= bits_) {
      overrun_ = true;
      return 0;
    }
    uint32_t v = (p_[at_ >> 3] >> (7 - (at_ & 7))) & 1;
    at_++;
    return v;
  }
  void Skip(int64_t n) {
    at_ += n;
    if (at_ > bits_) overrun_ = true;
  }
  void Align() { at_ = (at_ + 7) & ~int64_t(7); }
  bool overrun() const { return overrun_; }
  int64_t position() const { return at_; }

 private:
  const uint8_t* p_;
  int64_t bits_;
  int64_t at_ = 0;
  bool overrun_ = false;
};

}  // namespace mp4repair
}  // namespace zor
