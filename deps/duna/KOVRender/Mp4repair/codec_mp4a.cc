#include "codec_mp4a.h"

#include <algorithm>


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

MP4ACodec::MP4ACodec() { ResetPacket(); }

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
}

int MP4ACodec::DecodeOnce() {
  int got = 0;
  AVCodecContext* dec = Decoder();
  if (!dec) return AVERROR(EINVAL);
  return DecodeAudioConsumed(dec, frame.get(), &got, packet.get());
}

void MP4ACodec::ResetState() {
  // The pending input belongs to a position another track won: those bytes are no audio of this
  // track, and the view they lay in may have moved. They are dropped, never decoded.
  ResetPacket();
}

MatchResult MP4ACodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context || len <= 0) return r;
  if (len >= 6 && ((buf[4] == 0x3E && buf[5] == 0x64) || (buf[4] == 0xEE && buf[5] == 0x1B))) {
    r.chance = 32000;
    LOG(2) << "mp4a: accepted by the padding-byte rule.\n";
  }
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  const bool fresh = decoder_ == nullptr;
  packet->data = const_cast<uint8_t*>(buf);
  // The pending count never reaches beyond the bytes available here.
  if (packet->size <= 0 || packet->size > len) packet->size = len;
  const int available = packet->size;

  int a = DecodeOnce();
  if (a < 0) {
    ResetPacket();
    return r;
  }
  if (a <= 31 && a < available) {
    a = std::min(a, packet->size);
    packet->data += a;
    packet->size -= a;
    a = DecodeOnce();
    if (a < 0) {
      ResetPacket();
      return r;
    }
  }
  // Bytes that decode to another channel layout or rate are no sample of this track
  // (they would also reconfigure every player's decoder).
  if (frame->nb_samples > 0 && channels_ > 0 &&
      (frame->ch_layout.nb_channels != channels_ || (sampleRate_ > 0 && frame->sample_rate != sampleRate_))) {
    // Foreign bytes decoded earlier may have reconfigured the decoder (a channel element of
    // garbage): a real frame gets one more try with a fresh decoder.
    return MatchAfresh(buf, len, retried);
  }
  int samples = 0;
  int n = frame->nb_samples;
  if (n > 0 && a > 0) {
    samples = n;
  } else {
    int again = DecodeOnce();
    if (again < 0) {
      samples = std::max(n, 0);
    } else {
      if (a == 0) a = again;
      samples = n > 0 ? n : std::max(frame->nb_samples, 0);
    }
  }
  if (samples <= 0 && a < available) {
    // A real frame decodes to samples. Without any, the bytes are no frame of this track (the
    // decoder merely consumed part of them), unless foreign bytes decoded earlier set the decoder
    // up for another stream: one more try afresh.
    return MatchAfresh(buf, len, fresh || retried);
  }
  // A frame that ends exactly where the bytes end (the last one before the end of the data) is
  // whole when it decoded to samples.
  if (a == available && samples <= 0) {
    LOG(2) << "Codec can't determine length of the packet.";
    r.chance = 4;
    a = 0;
  } else if (a == 6) {
    r.chance = 32000;
  } else if (a < 6 && !(a == available && samples > 0)) {
    return r;
  } else if (a < 6) {
    r.chance = 50;  // a tiny last frame (the encoder's flush) that ends with the data
  } else if (a >= 400) {
    r.chance = 100;
  } else {
    r.chance = 50;
  }
  packet->size = std::max(0, packet->size - a);
  r.duration = samples;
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

}  // namespace mp4repair
}  // namespace zor
