/*
 * Feeds a muxer stream with packets that were encoded elsewhere. Init adds the stream with the
 * parameters of codec_ and must succeed before WritePacket, which relies on muxer_ and
 * streamIndex_.
 */
#include "editor2/writer/media_asset_writer_packet_input.h"

namespace zor {

MediaAssetWriterPacketInput::MediaAssetWriterPacketInput(std::shared_ptr<AVCodecContext> codec, AVRational timebase)
    : codec_(std::move(codec)), timebase_(timebase) {}

std::shared_ptr<Error> MediaAssetWriterPacketInput::Init(const std::shared_ptr<Muxer>& muxer) {
  if (!codec_) return NewAVError(AVERROR(EINVAL), "packet input without a codec");
  muxer_ = muxer;
  const std::shared_ptr<AVStream> stream = muxer_->AddStream();
  const int ret = avcodec_parameters_from_context(stream->codecpar, codec_.get());
  if (ret < 0) return NewAVError(ret, "packet input stream parameters");
  streamIndex_ = stream->index;
  return nullptr;
}

std::shared_ptr<Error> MediaAssetWriterPacketInput::WritePacket(const AVPacket& packet) {
  // The clone shares the packet's reference-counted data but has its own fields, so the stream
  // index set below does not alter the caller's packet.
  std::shared_ptr<AVPacket> own(av_packet_clone(&packet), [](AVPacket* p) { av_packet_free(&p); });
  if (!own) return NewAVError(AVERROR(ENOMEM), "packet input copy");
  own->stream_index = streamIndex_;
  const int ret = muxer_->WritePacket(own, timebase_);
  return ret < 0 ? NewAVError(ret, "") : nullptr;
}

}  // namespace zor
