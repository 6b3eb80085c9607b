#include "aac_syntax.h"

namespace zor {
namespace mp4repair {
namespace {

enum Element { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };

class Bits {
 public:
  Bits(const uint8_t* p, int len) : p_(p), bits_(int64_t(len) * 8) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
      if (at_ >= bits_) {
        overrun_ = true;
        return 0;
      }
      v = (v << 1) | ((p_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
      at_++;
    }
    return v;
  }
  void Skip(int64_t n) {
    at_ += n;
    if (at_ > bits_) overrun_ = true;
  }
  void Align() { at_ = (at_ + 7) & ~int64_t(7); }
  bool overrun() const { return overrun_; }

 private:
  const uint8_t* p_;
  int64_t bits_;
  int64_t at_ = 0;
  bool overrun_ = false;
};

// Scale factor bands of long and short windows by sampling rate.
void BandCounts(int rate, int* longBands, int* shortBands) {
  *longBands = 51;
  *shortBands = 15;
  if (rate >= 88200) {
    *longBands = 41;
    *shortBands = 12;
  } else if (rate >= 64000) {
    *longBands = 47;
    *shortBands = 12;
  } else if (rate >= 32000) {
    *longBands = 49;
    *shortBands = 14;
  } else if (rate >= 22050) {
    *longBands = 47;
    *shortBands = 15;
  } else if (rate >= 11025) {
    *longBands = 43;
    *shortBands = 15;
  } else if (rate > 0) {
    *longBands = 40;
    *shortBands = 15;
  }
}

bool StreamInfoValid(Bits& b, const AacLayout& layout) {
  int longBands, shortBands;
  BandCounts(layout.sampleRate, &longBands, &shortBands);
  if (b.Read(1) != 0) return false;  // reserved bit
  uint32_t sequence = b.Read(2);
  b.Read(1);  // window shape
  if (sequence == 2) {
    if (static_cast<int>(b.Read(4)) > shortBands) return false;
    b.Read(7);  // grouping
  } else {
    if (static_cast<int>(b.Read(6)) > longBands) return false;
    if (b.Read(1) && !layout.mainProfile) return false;  // prediction
  }
  return !b.overrun();
}

}  // namespace

bool AacBlockHeadValid(const uint8_t* buf, int len, const AacLayout& layout) {
  if (len <= 0) return false;
  Bits b(buf, len);
  // The channel element that opens the block: a single channel for mono and for the
  // configurations with a centre channel, a pair for stereo.
  int expected = layout.channels == 2 ? kCpe : layout.channels > 0 ? kSce : -1;
  for (int element = 0; element < 8; element++) {
    uint32_t id = b.Read(3);
    if (b.overrun()) return false;
    switch (id) {
      case kFil: {
        int64_t count = b.Read(4);
        if (count == 15) count += int64_t(b.Read(8)) - 1;
        b.Skip(8 * count);
        continue;
      }
      case kDse: {
        b.Read(4);
        bool align = b.Read(1);
        int64_t count = b.Read(8);
        if (count == 255) count += b.Read(8);
        if (align) b.Align();
        b.Skip(8 * count);
        continue;
      }
      case kSce:
      case kCpe:
      case kLfe: {
        if (expected >= 0 && static_cast<int>(id) != expected) return false;
        b.Read(4);  // instance tag
        if (id == kCpe && b.Read(1)) {
          if (!StreamInfoValid(b, layout)) return false;
          if (b.Read(2) == 3) return false;  // reserved mid/side mode
          b.Read(8);                         // global gain
          return !b.overrun();
        }
        b.Read(8);  // global gain
        return StreamInfoValid(b, layout);
      }
      default:  // coupling or program config first, the end without any channel: no frame here
        return false;
    }
  }
  return false;
}

}  // namespace mp4repair
}  // namespace zor
