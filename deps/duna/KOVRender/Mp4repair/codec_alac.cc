#include "codec_alac.h"

#include <cstring>

#include "llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {
namespace {

class Bits {
 public:
  Bits(const uint8_t* p, int64_t len) : p_(p), bits_(len * 8) {}
  bool ok() const { return ok_; }
  int64_t pos() const { return pos_; }
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 1) | Get1();
    return v;
  }
  uint32_t Get1() {
    if (pos_ >= bits_) {
      ok_ = false;
      return 0;
    }
    uint32_t b = (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    pos_++;
    return b;
  }
  uint32_t Show(int n) {
    int64_t saved = pos_;
    bool savedOk = ok_;
    uint32_t v = Get(n);
    pos_ = saved;
    ok_ = savedOk;
    return v;
  }
  void Skip(int n) { pos_ += n; if (pos_ > bits_) ok_ = false; }

 private:
  const uint8_t* p_;
  int64_t bits_;
  int64_t pos_ = 0;
  bool ok_ = true;
};

int Log2(uint32_t v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

uint32_t DecodeScalar(Bits& b, int k, int bps) {
  uint32_t x = 0;
  while (x < 9 && b.Get1() != 0) x++;
  if (x > 8) return b.Get(bps);
  if (k != 1) {
    uint32_t extra = b.Show(k);
    x = (x << k) - x;
    if (extra > 1) {
      x += extra - 1;
      b.Skip(k);
    } else {
      b.Skip(k - 1);
    }
  }
  return x;
}

struct AlacConfig {
  uint32_t frameLength = 0;
  int bitDepth = 0, historyMult = 0, initialHistory = 0, riceLimit = 0, channels = 0;
};

bool ReadConfig(const uint8_t* cookie, int size, AlacConfig* c) {
  if (!cookie) return false;
  if (size >= 36 && memcmp(cookie + 4, "alac", 4) == 0) {
    cookie += 12;
    size -= 12;
  }
  if (size < 24) return false;
  c->frameLength = BE32(cookie);
  c->bitDepth = cookie[5];
  c->historyMult = cookie[6];
  c->initialHistory = cookie[7];
  c->riceLimit = cookie[8];
  c->channels = cookie[9];
  return c->frameLength > 0 && c->frameLength <= 65536 && c->bitDepth > 0 && c->bitDepth <= 32 &&
         c->channels > 0 && c->riceLimit > 0;
}

bool RiceWalk(Bits& b, const AlacConfig& c, uint32_t samples, int bps, int historyMult) {
  uint32_t history = c.initialHistory;
  for (uint32_t i = 0; i < samples; i++) {
    if (!b.ok()) return false;
    int k = Log2((history >> 9) + 3);
    if (k > c.riceLimit) k = c.riceLimit;
    uint32_t x = DecodeScalar(b, k, bps);
    if (x > 0xffff)
      history = 0xffff;
    else
      history += x * historyMult - ((history * historyMult) >> 9);
    if (history < 128 && i + 1 < samples) {
      k = 7 - Log2(history) + ((history + 16) >> 6);
      if (k > c.riceLimit) k = c.riceLimit;
      uint32_t block = DecodeScalar(b, k, 16);
      if (block > 0) {
        if (block >= samples - i) return false;
        i += block;
      }
      history = 0;
    }
  }
  return b.ok();
}

}  // namespace

int64_t AlacFrameBits(const uint8_t* cookie, int cookieSize, const uint8_t* buf, int len) {
  AlacConfig c;
  if (!ReadConfig(cookie, cookieSize, &c) || len <= 0) return -1;
  Bits b(buf, len);
  int channelsSeen = 0;
  uint32_t frameSamples = 0;
  for (;;) {
    uint32_t element = b.Get(3);
    if (!b.ok()) return -1;
    if (element == 7) break;  // end of frame
    if (element > 1 && element != 3) return -1;
    int channels = element == 1 ? 2 : 1;
    channelsSeen += channels;
    if (channelsSeen > c.channels) return -1;
    b.Skip(16);
    bool hasSize = b.Get1();
    int extraBits = static_cast<int>(b.Get(2)) << 3;
    int bps = c.bitDepth - extraBits + channels - 1;
    bool compressed = !b.Get1();
    uint32_t samples = hasSize ? b.Get(32) : c.frameLength;
    if (!b.ok() || samples == 0 || samples > c.frameLength || bps <= 0 || bps > 32) return -1;
    if (frameSamples && samples != frameSamples) return -1;
    frameSamples = samples;
    if (compressed) {
      b.Skip(16);  // decorrelation shift and weight
      int historyMult[2];
      for (int ch = 0; ch < channels; ch++) {
        b.Skip(4);  // prediction type
        uint32_t quant = b.Get(4);
        historyMult[ch] = static_cast<int>(b.Get(3));
        uint32_t order = b.Get(5);
        if (!b.ok() || order >= c.frameLength || quant == 0) return -1;
        b.Skip(16 * static_cast<int>(order));
      }
      if (extraBits) b.Skip(static_cast<int>(samples) * channels * extraBits);
      if (!b.ok()) return -1;
      for (int ch = 0; ch < channels; ch++)
        if (!RiceWalk(b, c, samples, bps, historyMult[ch] * c.historyMult / 4)) return -1;
    } else {
      int64_t raw = int64_t(samples) * channels * c.bitDepth;
      if (raw > int64_t(len) * 8) return -1;
      b.Skip(static_cast<int>(raw));
      if (!b.ok()) return -1;
    }
  }
  return b.pos();
}

MatchResult ALACCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context) throw std::string("Missing context for alac codec.");
  int64_t bits = AlacFrameBits(context->extradata, context->extradata_size, buf, len);
  if (bits < 0) bits = 0;
  LOG(1) << "Alac length in bits: " << bits << " in bytes: " << ((bits - 1) / 8 + 1) << "\n";
  if (bits >= 89) {
    r.length = static_cast<uint32_t>((bits - 1) / 8 + 1);
    r.chance = 10000;
  }
  return r;
}

}  // namespace mp4repair
}  // namespace zor
