#include "codec_pcm.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zor {
namespace mp4repair {

MatchResult PCMCodec::Match(const uint8_t*, int len) {
  MatchResult r;
  r.length = stats.chunkSize > 0 ? static_cast<uint32_t>(stats.chunkSize) : 0;
  // The last chunk of a recording is often shorter: what is left, in whole audio frames.
  if (len >= 0 && r.length > static_cast<uint32_t>(len)) {
    int frame = pcmFrameSize > 0 ? pcmFrameSize : 1;
    r.length = static_cast<uint32_t>(len - len % frame);
  }
  r.chance = 2;
  return r;
}

namespace {

// Bytes of a sample of the context's linear format, their order and sign; false for formats it
// cannot read.
bool LinearFormat(const AVCodecContext* context, int* bytesOut, bool* littleOut, bool* unsignedOut) {
  if (!context) return false;
  int bytes = 0;
  bool little = true, isUnsigned = false;
  switch (context->codec_id) {
    case AV_CODEC_ID_PCM_S16LE: bytes = 2; break;
    case AV_CODEC_ID_PCM_S16BE: bytes = 2; little = false; break;
    case AV_CODEC_ID_PCM_S24LE: bytes = 3; break;
    case AV_CODEC_ID_PCM_S24BE: bytes = 3; little = false; break;
    case AV_CODEC_ID_PCM_S32LE: bytes = 4; break;
    case AV_CODEC_ID_PCM_S32BE: bytes = 4; little = false; break;
    case AV_CODEC_ID_PCM_U8: bytes = 1; isUnsigned = true; break;
    case AV_CODEC_ID_PCM_S8: bytes = 1; break;
    default: return false;
  }
  *bytesOut = bytes;
  *littleOut = little;
  *unsignedOut = isUnsigned;
  return true;
}

int64_t Sample(const uint8_t* s, int bytes, bool little, bool isUnsigned) {
  int64_t v = 0;
  for (int b = 0; b < bytes; b++) v = (v << 8) | s[little ? bytes - 1 - b : b];
  if (isUnsigned) return v - 128;
  return v >= (int64_t(1) << (8 * bytes - 1)) ? v - (int64_t(1) << (8 * bytes)) : v;
}

}  // namespace

int64_t AudioBeginsAt(const uint8_t* p, int64_t n, const AVCodecContext* context, int64_t frames) {
  // The first frames take no large step at all (other bytes pass that by chance a few times in
  // a thousand places), the rest few.
  constexpr int64_t kFewest = 32, kStrict = 32;
  int bytes = 0;
  bool little = true, isUnsigned = false;
  if (!LinearFormat(context, &bytes, &little, &isUnsigned)) return -1;
  int channels = context->ch_layout.nb_channels;
  if (channels < 1 || channels > 8) return -1;
  frames = std::min(frames, n / (int64_t(channels) * bytes));
  if (frames < kFewest) return -1;
  auto sample = [&](int64_t frame, int channel) {
    return Sample(p + (int64_t(frame) * channels + channel) * bytes, bytes, little, isUnsigned);
  };
  // A step of an eighth of the full scale between neighbouring samples is rare in sound and
  // common in other bytes.
  const int64_t step = (int64_t(1) << (8 * bytes)) / 8;
  int64_t large = 0, allowed = (frames - 1) * channels / 20, first = 0, sum = 0;
  for (int64_t f = 1; f < frames; f++)
    for (int c = 0; c < channels; c++) {
      int64_t d = std::llabs(sample(f, c) - sample(f - 1, c));
      sum += d;
      if (f < kStrict) first = std::max(first, d);
      if (d < step) continue;
      if (f < kStrict || ++large > allowed) return -1;
    }
  // How far the first steps stand out of the sound's usual ones.
  int64_t usual = sum / ((frames - 1) * channels);
  return std::max<int64_t>(0, first - 4 * usual - 16);
}

std::vector<int64_t> ChannelSpreads(const uint8_t* p, int64_t n, const AVCodecContext* context) {
  int bytes = 0;
  bool little = true, isUnsigned = false;
  if (!LinearFormat(context, &bytes, &little, &isUnsigned)) return {};
  const int channels = context->ch_layout.nb_channels;
  if (channels < 2 || channels > 8) return {};
  const int64_t frame = int64_t(channels) * bytes;
  std::vector<int64_t> spreads(static_cast<size_t>(std::max<int64_t>(n / frame, 0)));
  for (size_t f = 0; f < spreads.size(); f++) {
    const uint8_t* q = p + static_cast<int64_t>(f) * frame;
    for (int c = 1; c < channels; c++)
      spreads[f] += std::llabs(Sample(q + c * bytes, bytes, little, isUnsigned) -
                               Sample(q + (c - 1) * bytes, bytes, little, isUnsigned));
  }
  return spreads;
}

}  // namespace mp4repair
}  // namespace zor
