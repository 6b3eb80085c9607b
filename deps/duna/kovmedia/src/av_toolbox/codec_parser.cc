/*
 * Cuts a byte stream into coded frames by feeding it to an FFmpeg parser. Parse and
 * ParseGetPacketCount both go through Walk and differ only in the callback run on a finished
 * frame. Bytes of an unfinished frame stay in the parser between calls, so both methods advance
 * the same parser state.
 */
#include "av_toolbox/codec_parser.h"

#include "av_toolbox/kov_packet.h"

namespace zor {

CodecParser::CodecParser(AVCodecID id) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return;
  codec_ctx_ = avcodec_alloc_context3(codec);
  if (!codec_ctx_) return;
  // Made last, so a parser exists only together with the context that av_parser_parse2 needs; that
  // context is never opened.
  parser_ = av_parser_init(id);
}

CodecParser::~CodecParser() {
  avcodec_free_context(&codec_ctx_);
  if (parser_) av_parser_close(parser_);
}

bool CodecParser::Open() { return parser_ && codec_ctx_; }

int CodecParser::Walk(const uint8_t* data, int size, int64_t base_pos,
                      const std::function<int(uint8_t*, int)>& on_frame) {
  if (!Open()) return AVERROR(EINVAL);
  int consumed = 0;
  const bool flushing = size <= 0;
  while (flushing || consumed < size) {
    uint8_t* frame = nullptr;
    int frame_size = 0;
    int ret = av_parser_parse2(parser_, codec_ctx_, &frame, &frame_size, flushing ? nullptr : data + consumed,
                               flushing ? 0 : size - consumed, AV_NOPTS_VALUE, AV_NOPTS_VALUE, base_pos + consumed);
    if (ret < 0) return ret;
    if (frame_size > 0) {
      int r = on_frame(frame, frame_size);
      if (r < 0) return r;
    }
    consumed += ret;
    // A call that takes no bytes may still deliver a frame, so the loop ends only when neither
    // happens; a flush repeats until no frame comes.
    if (frame_size <= 0 && (flushing || ret == 0)) break;
  }
  return 0;
}

int CodecParser::Parse(const uint8_t* data, int size, std::vector<std::shared_ptr<AVPacket>>& out) {
  int ret = Walk(data, size, stream_pos_, [&](uint8_t* frame, int frame_size) {
    // When the parser leaves key_frame at -1 (unknown), the picture type decides; frames that are
    // not video all count as key.
    bool key = codec_ctx_->codec_type != AVMEDIA_TYPE_VIDEO || parser_->key_frame == 1 ||
               parser_->pict_type == AV_PICTURE_TYPE_I;
    auto packet = NewPacketFromBuf(frame, frame_size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, key, 0);
    if (!packet) return int(AVERROR(ENOMEM));
    packet->pos = parser_->frame_offset;
    out.push_back(packet);
    return 0;
  });
  if (ret < 0) return ret;
  if (size > 0) stream_pos_ += size;
  return 0;
}

int CodecParser::ParseGetPacketCount(uint8_t* data, int size) {
  int count = 0;
  int ret = Walk(data, size, 0, [&](uint8_t*, int) {
    ++count;
    return 0;
  });
  return ret < 0 ? ret : count;
}

}  // namespace zor
