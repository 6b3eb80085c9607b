#include "codec_alac.h"

#include <cstring>

#include "av_toolbox/kov_packet.h"
#include "ffmpeg_helpers.h"
#include "log_level.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {
namespace {
// Length of a mono or stereo frame stored uncompressed (escape flag) that begins at buf, from its
// header and the stream's configuration; 0 for any other bytes.
int64_t EscapeFrameBytes(const uint8_t* buf, int len, const AVCodecContext* context) {
  const uint8_t* cookie = context->extradata;
  if (len < 8 || !cookie || context->extradata_size < 24) return 0;
  const int64_t frameLength = (int64_t(cookie[12]) << 24) | (cookie[13] << 16) | (cookie[14] << 8) | cookie[15];
  const int bitDepth = cookie[17], channels = cookie[21];
  if (channels < 1 || channels > 2 || bitDepth < 8 || bitDepth > 32 || frameLength <= 0) return 0;
  // Element (3 bits), instance tag (4), 12 unused bits, has-size (1), shift (2), escape (1).
  uint64_t head = 0;
  for (int i = 0; i < 8; i++) head = (head << 8) | (i < len ? buf[i] : 0);
  if ((head >> 61) != uint64_t(channels - 1) || ((head >> 45) & 0xFFF) != 0 || ((head >> 41) & 1) == 0) return 0;
  int64_t samples = frameLength, bits = 23;
  if ((head >> 44) & 1) {
    samples = static_cast<int64_t>((head >> 9) & 0xFFFFFFFF);
    if (samples <= 0 || samples > frameLength) return 0;
    bits += 32;
  }
  bits += samples * bitDepth * channels + 3;  // and the end element
  return (bits + 7) / 8;
}

// The length of the frame at buf where the decoder reads it as a whole one of its stream's frame
// length (and channels), 0 otherwise.
int64_t WholeFrameBytes(AVCodecContext* context, AVFrame* frame, const uint8_t* buf, int len) {
  const uint8_t* cookie = context->extradata;
  if (!cookie || context->extradata_size < 24) return 0;
  const int64_t frameLength = (int64_t(cookie[12]) << 24) | (cookie[13] << 16) | (cookie[14] << 8) | cookie[15];
  auto packet = zor::NewPacket();
  packet->data = const_cast<uint8_t*>(buf);
  packet->size = len;
  int got = 0;
  const int decoded = DecodeAudioConsumed(context, frame, &got, packet.get());
  packet->data = nullptr;
  packet->size = 0;
  const int64_t bits = AlacFrameBits(context);
  if (decoded < 0 || !got || bits < 89 || frame->nb_samples != frameLength ||
      frame->ch_layout.nb_channels != context->ch_layout.nb_channels)
    return 0;
  return (bits - 1) / 8 + 1;
}
}  // namespace

ALACCodec::~ALACCodec() {
  for (AVCodecContext*& other : otherKinds_) avcodec_free_context(&other);
}

int64_t ALACCodec::FrameOfAnotherKind(const uint8_t* buf, int len) {
  if (!context || !context->extradata || context->extradata_size < 24 || len < 3) return 0;
  if (!otherKindsMade_) {
    otherKindsMade_ = true;
    const uint8_t* cookie = context->extradata;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
    for (int channels : {1, 2}) {
      for (int depth : {16, 20, 24, 32}) {
        if (!codec || (channels == cookie[21] && depth == cookie[17])) continue;
        AVCodecContext* other = avcodec_alloc_context3(codec);
        if (!other) continue;
        other->extradata = static_cast<uint8_t*>(av_mallocz(context->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (other->extradata) {
          memcpy(other->extradata, cookie, context->extradata_size);
          other->extradata_size = context->extradata_size;
          other->extradata[17] = static_cast<uint8_t>(depth);
          other->extradata[21] = static_cast<uint8_t>(channels);
        }
        other->sample_rate = context->sample_rate;
        av_channel_layout_default(&other->ch_layout, channels);
        if (!other->extradata || avcodec_open2(other, codec, nullptr) < 0) {
          avcodec_free_context(&other);
          continue;
        }
        otherKinds_.push_back(other);
      }
    }
  }
  // Element (3 bits), instance tag (4), 12 unused bits: a mono frame opens with a single channel
  // element, a stereo one with a channel pair.
  const uint32_t head = (uint32_t(buf[0]) << 16) | (uint32_t(buf[1]) << 8) | buf[2];
  const int element = buf[0] >> 5;
  if (element > 1 || ((head >> 5) & 0xFFF) != 0) return 0;
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  auto frame = NewFrame();
  if (!frame || !frame.get()) return 0;
  for (AVCodecContext* other : otherKinds_) {
    if (other->ch_layout.nb_channels != element + 1) continue;
    const int64_t bytes = WholeFrameBytes(other, frame.get(), buf, len);
    if (bytes > 0 && bytes <= len) return WholeFrameBytes(context, frame.get(), buf, len) > 0 ? 0 : bytes;
  }
  return 0;
}

int64_t ALACCodec::FrameOfItsKind(const uint8_t* buf, int len) {
  if (!HeadFits(buf, len)) return 0;
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  auto frame = NewFrame();
  if (!frame || !frame.get()) return 0;
  const int64_t bytes = WholeFrameBytes(context, frame.get(), buf, len);
  return bytes <= len ? bytes : 0;
}

bool ALACCodec::HeadFits(const uint8_t* buf, int len) const {
  if (!context || len < 3) return false;
  // Element (3 bits), instance tag (4), 12 unused bits: one channel opens with a single channel
  // element, more with a channel pair or a single one.
  const int element = buf[0] >> 5, channels = context->ch_layout.nb_channels;
  if (channels == 1 ? element != 0 : channels == 2 ? element != 1 : element > 1) return false;
  const uint32_t head = (uint32_t(buf[0]) << 16) | (uint32_t(buf[1]) << 8) | buf[2];
  return ((head >> 5) & 0xFFF) == 0;
}

MatchResult ALACCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context) throw std::string("Missing context for alac codec.");
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  auto frame = NewFrame();
  if (!frame || !frame.get()) throw std::string("Could not create AVFrame");
  auto packet = zor::NewPacket();
  packet->data = const_cast<uint8_t*>(buf);
  packet->size = len;
  // One decode call straight on the scan bytes; how far it read is the frame's length.
  int got = 0;
  int decoded = DecodeAudioConsumed(context, frame.get(), &got, packet.get());
  packet->data = nullptr;
  packet->size = 0;
  int64_t bits = AlacFrameBits(context);
  if (bits < 0) bits = 0;
  // Bytes the decoder refuses, or that decode to another channel count, are no ALAC frame.
  bool plausible = decoded >= 0 && got && frame->ch_layout.nb_channels == context->ch_layout.nb_channels;
  if (bits >= 89 && plausible) {
    r.length = static_cast<uint32_t>((bits - 1) / 8 + 1);
    r.chance = 10000;
    // A frame stored without compression (its header's escape flag) is raw samples that any
    // bytes pass for, length-prefixed video included: it only wins where nothing else matches.
    if (len >= 3 && ((buf[2] >> 1) & 1)) r.chance = 1;
  } else if (!plausible) {
    // Such a frame that the bytes' end cut does not decode; it still claims its bytes.
    const int64_t escape = EscapeFrameBytes(buf, len, context);
    if (escape > len) {
      r.length = static_cast<uint32_t>(escape);
      r.chance = 1;
    }
  }
  return r;
}

}  // namespace mp4repair
}  // namespace zor
