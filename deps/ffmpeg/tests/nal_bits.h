// Test helper: a NAL unit's payload bit by bit, for rewriting parameter sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fftest {

// Bit-level view of a NAL unit's payload, for rewriting parameter-set ids.
class NalBits {
 public:
  explicit NalBits(const std::vector<uint8_t>& nal) : header_(nal[0]) {
    for (size_t i = 1; i < nal.size(); ++i) {
      if (i >= 3 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;
      for (int b = 7; b >= 0; --b) bits_.push_back((nal[i] >> b) & 1);
    }
  }
  // Replaces the Exp-Golomb value at bit pos (returns the bit after it).
  size_t ReplaceUe(size_t pos, uint32_t value) {
    size_t zeros = 0;
    while (!bits_[pos + zeros]) ++zeros;
    bits_.erase(bits_.begin() + pos, bits_.begin() + pos + 2 * zeros + 1);
    std::vector<int> code;
    uint32_t v = value + 1;
    int len = 0;
    while ((v >> len) > 1) ++len;
    for (int i = 0; i < len; ++i) code.push_back(0);
    for (int i = len; i >= 0; --i) code.push_back((v >> i) & 1);
    bits_.insert(bits_.begin() + pos, code.begin(), code.end());
    return pos + code.size();
  }
  // Keeps the bits before pos (a position as FFmpeg's trace counts it, header
  // included), then a flag bit and the stop bit.
  void CutAt(size_t pos, int flag) {
    bits_.resize(pos - 8);
    bits_.push_back(flag);
    bits_.push_back(1);
  }
  std::vector<uint8_t> AnnexB() const {
    std::vector<int> b = bits_;
    while (!b.empty() && !b.back()) b.pop_back();  // re-align the stop bit
    while (b.size() % 8) b.push_back(0);
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < b.size(); i += 8) {
      uint8_t x = 0;
      for (int k = 0; k < 8; ++k) x = uint8_t(x << 1 | b[i + k]);
      raw.push_back(x);
    }
    std::vector<uint8_t> out = {0, 0, 0, 1, header_};
    int zeros = 0;
    for (uint8_t x : raw) {
      if (zeros >= 2 && x <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(x);
      zeros = x == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  uint8_t header_;
  std::vector<int> bits_;
};

}  // namespace fftest
