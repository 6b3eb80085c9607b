// Bits of an AAC raw data block, most significant first, with a mark once a read passed the end.
#pragma once

#include <cstdint>
#include <cstring>

namespace zor {
namespace mp4repair {

class AacBits {
 public:
  AacBits(const uint8_t* p, int len) : p_(p), bytes_(len), bits_(int64_t(len) * 8) {}
  // The next n bits (1 to 25) without reading them; zeros behind the end.
  uint32_t Peek(int n) const {
    int64_t byte = at_ >> 3;
    uint32_t v = 0;
    if (byte + 4 <= bytes_) {
      memcpy(&v, p_ + byte, 4);
      v = __builtin_bswap32(v);
    } else {
      for (int i = 0; i < 4; i++) v = (v << 8) | (byte + i < bytes_ ? p_[byte + i] : 0);
    }
    return (v << (at_ & 7)) >> (32 - n);
  }
  // Up to 25 bits; past the end they read as zeros and mark the overrun.
  uint32_t Read(int n) {
    if (n <= 0) return 0;
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint32_t Bit() { return Read(1); }
  void Skip(int64_t n) {
    at_ += n;
    if (at_ > bits_) overrun_ = true;
  }
  void Align() { at_ = (at_ + 7) & ~int64_t(7); }
  bool overrun() const { return overrun_; }
  int64_t position() const { return at_; }
  // The 64 bits from the byte of the position on, when all of them lie inside the data.
  bool Load64(uint64_t* v) const {
    int64_t byte = at_ >> 3;
    if (byte + 8 > bytes_) return false;
    memcpy(v, p_ + byte, 8);
    *v = __builtin_bswap64(*v);
    return true;
  }

 private:
  const uint8_t* p_;
  int64_t bytes_;
  int64_t bits_;
  int64_t at_ = 0;
  bool overrun_ = false;
};

}  // namespace mp4repair
}  // namespace zor
