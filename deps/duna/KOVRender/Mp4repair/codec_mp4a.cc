#include "codec_mp4a.h"

#include <algorithm>
#include <climits>

#include "aac_syntax.h"
#include "ffmpeg_helpers.h"
#include "av_toolbox/kov_packet.h"
#include "llog.h"
#include "log_level.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {
namespace {
// The first eight bytes of a reference sample, from their key in the codec's stats.
void BeginningBytes(int64_t key, uint8_t head[8]) {
  for (int i = 0; i < 8; i++) head[i] = static_cast<uint8_t>(uint64_t(key) >> (56 - 8 * i));
}
// The largest raw data block of one channel: 6144 bits.
constexpr int kMaxFrameBytesPerChannel = 768;
constexpr int kLowComplexityFrame = 1024;
constexpr int kLowComplexityType = 2;

// Frames of silence are a few bytes long (a muted microphone): they are frames like any other.
// The padding-byte marker's chance (`marked`) counts only for a frame shorter than 6 bytes: a
// longer one takes the chance of its length.
float LengthChance(int bytes, float marked = 0) {
  if (bytes < 6) return std::max(marked, 50.0f);
  if (bytes >= 400) return 100;
  if (bytes == 6) return 32000;
  return 50;
}

// Erased flash reads as 0xFF: a block that runs into eight such bytes was cut by damage (coded
// sound holds no such run).
bool HoldsErasedRun(const uint8_t* p, int n) {
  constexpr int kRun = 8;
  for (int i = 0, run = 0; i < n; i++)
    if ((run = p[i] == 0xFF ? run + 1 : 0) == kRun) return true;
  return false;
}

bool IsMpegAudio(AVCodecID id) { return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3; }

struct MpegAudioFrame {
  int length = 0;  // 0: no frame header of this stream
  int samples = 0;
};

// The layer (1 to 3) of the frame header at p, 0 without one.
int MpegAudioLayer(const uint8_t* p) {
  const int layerBits = (p[1] >> 1) & 3;
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 3) & 3) == 1 || layerBits == 0) return 0;
  return 4 - layerBits;
}

// An MPEG audio frame header of the stream's layer, rate and channel mode gives the frame's length.
MpegAudioFrame ReadMpegAudioFrame(const uint8_t* p, int len, int streamLayer, int sampleRate, int channels) {
  static const int kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int kRates[3] = {44100, 48000, 32000};
  MpegAudioFrame f;
  if (len < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return f;
  const int version = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return f;
  const int layer = 4 - layerBits;  // 1, 2 or 3
  if (layer != streamLayer) return f;
  const bool mpeg1 = version == 3;
  const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  if (sampleRate > 0 && rate != sampleRate) return f;
  const bool mono = (p[3] >> 6) == 3;
  if (channels > 0 && mono != (channels == 1)) return f;
  const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
  if (layer == 1) {
    f.length = (12 * bitrate / rate + padding) * 4;
    f.samples = 384;
  } else {
    const int perFrame = layer == 3 && !mpeg1 ? 576 : 1152;
    f.length = perFrame / 8 * bitrate / rate + padding;
    f.samples = perFrame;
  }
  if (f.length > len) f.length = 0;
  return f;
}
}  // namespace

MP4ACodec::MP4ACodec() { ResetPacket(); }

int MP4ACodec::MpegLayer() {
  if (mpegLayer_ > 0) return mpegLayer_;
  // An "mp4a" description names MPEG audio by one object type for all three layers, which the
  // demuxer reads as MP3: the reference's frames tell the layer, else the codec does.
  float most = 0;
  for (const auto& beginning : stats.beginnings4) {
    uint8_t head[4];
    for (int i = 0; i < 4; i++) head[i] = static_cast<uint8_t>(uint32_t(beginning.first) >> (24 - 8 * i));
    const int layer = MpegAudioLayer(head);
    if (layer > 0 && beginning.second > most) {
      most = beginning.second;
      mpegLayer_ = layer;
    }
  }
  if (mpegLayer_ == 0) {
    const AVCodecID id = context->codec_id;
    mpegLayer_ = id == AV_CODEC_ID_MP1 ? 1 : id == AV_CODEC_ID_MP2 ? 2 : 3;
  }
  return mpegLayer_;
}

MP4ACodec::~MP4ACodec() { DropDecoder(); }

void MP4ACodec::DropDecoder() { avcodec_free_context(&decoder_); }

AVCodecContext* MP4ACodec::Decoder() {
  if (decoder_ || !context) return decoder_;
  const AVCodec* codec = avcodec_find_decoder(context->codec_id);
  AVCodecParameters* par = avcodec_parameters_alloc();
  decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!par || !decoder_ || avcodec_parameters_from_context(par, context) < 0 ||
      avcodec_parameters_to_context(decoder_, par) < 0 || avcodec_open2(decoder_, codec, nullptr) < 0)
    DropDecoder();
  avcodec_parameters_free(&par);
  if (decoder_ && channels_ < 0) {
    channels_ = decoder_->ch_layout.nb_channels;
    sampleRate_ = decoder_->sample_rate;
  }
  return decoder_;
}

void MP4ACodec::ResetPacket() {
  frame = NewFrame();
  if (!frame || !frame.get()) throw std::string("Could not create AVFrame");
  packet = zor::NewPacket();
}

void MP4ACodec::Clear() {
  Codec::Clear();
  DropDecoder();
  leadingElements_.clear();
  leadingElementsRead_ = false;
  channelTags_ = 0;
  channelTagsRead_ = false;
  mpegLayer_ = 0;
}

uint16_t MP4ACodec::ReferenceChannelTags() {
  if (!channelTagsRead_) {
    for (const auto& beginning : stats.beginnings8) {
      uint8_t head[8];
      BeginningBytes(beginning.first, head);
      const int tag = AacFirstChannelTag(head, 8);
      if (tag >= 0) channelTags_ |= static_cast<uint16_t>(1u << tag);
    }
    channelTagsRead_ = true;
  }
  return channelTags_;
}

bool MP4ACodec::OpensLikeTheReference(const uint8_t* buf, int len) {
  if (!context || IsMpegAudio(context->codec_id)) return true;
  const int64_t element = AacLeadingElement(buf, len);
  if (element < 0) return true;
  if (!leadingElementsRead_) {
    for (const auto& beginning : stats.beginnings8) {
      uint8_t head[8];
      BeginningBytes(beginning.first, head);
      const int64_t leading = AacLeadingElement(head, 8);
      if (leading >= 0) leadingElements_.insert(leading);
    }
    leadingElementsRead_ = true;
  }
  return leadingElements_.count(element) > 0;
}

bool MP4ACodec::MpegAudio() const { return context && IsMpegAudio(context->codec_id); }

int MP4ACodec::StatedLength(const uint8_t* buf, int len) {
  if (!MpegAudio() || len < 4) return 0;
  return ReadMpegAudioFrame(buf, INT_MAX, MpegLayer(), context->sample_rate, context->ch_layout.nb_channels).length;
}

bool MP4ACodec::OpensAsTheReferenceMpegAudio(const uint8_t* buf, int64_t len) {
  return MpegAudio() && len >= 4 && stats.beginnings4.count(int32_t(BE32(buf))) > 0;
}

bool MP4ACodec::CutMpegAudioFrame(const uint8_t* buf, int64_t left) {
  for (int64_t at = 0; OpensAsTheReferenceMpegAudio(buf + at, left - at);) {
    // The header's 4 bytes alone give the length.
    const MpegAudioFrame f =
        ReadMpegAudioFrame(buf + at, INT32_MAX, MpegLayer(), context->sample_rate, context->ch_layout.nb_channels);
    if (f.length == 0) return false;
    if (f.length > left - at) return true;
    at += f.length;
  }
  return false;
}

void MP4ACodec::ResetState() {
  // Every candidate is decoded on its own: no input is pending from one position to the next.
  packet->data = nullptr;
  packet->size = 0;
}

AacLayout MP4ACodec::Layout() const {
  AacLayout layout;
  layout.channels = channels_;
  layout.sampleRate = sampleRate_;
  layout.mainProfile = context->profile == FF_PROFILE_AAC_MAIN;
  if (context->extradata_size > 0) {
    AacConfig config = ReadAacConfig(context->extradata, context->extradata_size);
    layout.lowComplexity = config.objectType == kLowComplexityType && !config.frames960;
    // A program config element names the channel elements: their order is not the count's.
    if (config.channelConfiguration == 0) layout.channels = 0;
  } else {
    layout.lowComplexity = context->profile == FF_PROFILE_AAC_LOW;
  }
  return layout;
}

int MP4ACodec::FramesOfAnotherLayout(const uint8_t* buf, int len) {
  if (!context || len <= 0 || IsMpegAudio(context->codec_id) || !Decoder()) return 0;
  AacLayout layout = Layout();
  if (!layout.lowComplexity || (channels_ != 1 && channels_ != 2)) return 0;
  layout.channels = 3 - channels_;
  int frames = 0;
  for (int at = 0; at < len; frames++) {
    const AacBlockEnd end = AacRawBlockEnd(buf + at, len - at, layout);
    // A block of a few bytes is what zeros and silence read as.
    if (end.kind != AacBlockKind::kFrame || end.length < 8 || !AacBlockHeadValid(buf + at, len - at, layout)) break;
    at += end.length;
  }
  return frames;
}

MatchResult MP4ACodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context || len <= 0) return r;
  if (IsMpegAudio(context->codec_id)) {
    // MPEG audio: its frame header states its length, no decoder is needed (none may be built in
    // for its layer).
    MpegAudioFrame f =
        ReadMpegAudioFrame(buf, len, MpegLayer(), context->sample_rate, context->ch_layout.nb_channels);
    if (f.length == 0) return r;
    r.chance = LengthChance(f.length);
    r.duration = f.samples;
    r.length = static_cast<uint32_t>(f.length);
    return r;
  }
  AVCodecContext* dec = Decoder();
  if (!dec) return r;
  // Bytes that cannot begin a raw data block of this stream are never decoded.
  AacLayout layout = Layout();
  layout.channelTags = ReferenceChannelTags();
  if (!AacBlockHeadValid(buf, len, layout)) return r;
  float marked = 0;
  if (len >= 6 && ((buf[4] == 0x3E && buf[5] == 0x64) || (buf[4] == 0xEE && buf[5] == 0x1B))) {
    marked = 32000;
    LOG(2) << "mp4a: accepted by the padding-byte rule.\n";
  }
  // One frame is at most 6144 bits per channel: a candidate never reaches on into the samples
  // of other tracks behind it.
  const int available = std::min(len, kMaxFrameBytesPerChannel * std::max(channels_, 1) + 64);
  // A low-complexity block is read to its end element; only blocks the walk cannot read are
  // decoded.
  AacBlockEnd end = AacRawBlockEnd(buf, available, layout);
  if (end.kind == AacBlockKind::kNoFrame) return r;
  if (end.kind == AacBlockKind::kFrame) {
    if (HoldsErasedRun(buf, end.length)) return r;
    r.chance = LengthChance(end.length, marked);
    r.duration = context->frame_size > 0 ? context->frame_size : kLowComplexityFrame;
    r.length = static_cast<uint32_t>(end.length);
    return r;
  }
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  packet->data = const_cast<uint8_t*>(buf);
  packet->size = available;
  int got = 0;
  int a = DecodeAudioConsumed(dec, frame.get(), &got, packet.get());
  packet->data = nullptr;
  packet->size = 0;
  if (a < 0 || !got || frame->nb_samples <= 0) return r;
  // Bytes that decode to another channel layout or rate are no sample of this track
  // (they would also reconfigure every player's decoder).
  if (channels_ > 0 && (frame->ch_layout.nb_channels != channels_ || (sampleRate_ > 0 && frame->sample_rate != sampleRate_))) {
    // Foreign bytes decoded earlier may have reconfigured the decoder: a real frame gets one
    // more try with a fresh decoder.
    return MatchAfresh(buf, len, retried);
  }
  if (a >= available) {
    // The decoder counts zeros behind a frame as consumed. A block ends with its end element, so
    // its last byte is never zero: the frame ends at the last non-zero byte.
    int last = available - 1;
    while (last >= 0 && buf[last] == 0) last--;
    a = last + 1;
    if (a <= 0) return r;
  }
  if (HoldsErasedRun(buf, a)) return r;
  r.chance = LengthChance(a, marked);
  r.duration = frame->nb_samples;
  r.length = static_cast<uint32_t>(a);
  return r;
}

MatchResult MP4ACodec::MatchAfresh(const uint8_t* buf, int len, bool noRetry) {
  DropDecoder();
  ResetPacket();
  if (noRetry) return MatchResult();
  retried = true;
  MatchResult again = Match(buf, len);
  retried = false;
  return again;
}

MatchResult MP4ACodec::Search(const uint8_t* buf, int len, int maxscan) {
  for (int k = 0; k < maxscan && k < len; k++) {
    MatchResult r = Match(buf + k, len - k);
    if (r.chance > 0) {
      r.offset = k;
      return r;
    }
  }
  return MatchResult();
}

bool OpensLikeItsReference(Codec* codec, const uint8_t* p, int64_t m) {
  auto* aac = dynamic_cast<MP4ACodec*>(codec);
  return !aac || aac->OpensLikeTheReference(p, static_cast<int>(std::min<int64_t>(m, INT32_MAX)));
}

}  // namespace mp4repair
}  // namespace zor
