/*
 * Decodes a file's video track one picture ahead of the caller. Open sets up the demuxer and
 * decoder and fills pending_; Read converts pending_ to BGR and decodes its successor, so
 * PositionMs can tell the next picture's time before it is read. DecodeNext feeds packets to the
 * decoder until a picture comes out, and SeekMs restarts that from another point. draining_ and
 * decoder_done_ record how far the end of the stream has been reached, and a seek must reset both.
 */
#include "video_io/video_file_reader.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "av_toolbox/codec_context.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/demuxer.h"
#include "llog.h"

namespace zor {

VideoFileReader::VideoFileReader() = default;

VideoFileReader::~VideoFileReader() { Release(); }

void VideoFileReader::Release() {
  pending_.reset();
  decoder_.reset();
  demuxer_.reset();
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  opened_ = false;
  draining_ = false;
  decoder_done_ = false;
  stream_index_ = -1;
  frame_rate_ = 0;
  width_ = height_ = 0;
  frame_count_ = 0;
  last_ms_ = 0;
}

bool VideoFileReader::Open(const std::string& path) {
  Release();
  demuxer_ = std::make_unique<Demuxer>(path, 0);
  if (demuxer_->Open(nullptr, nullptr) != 0) {
    LOG(3) << "video reader: cannot open " << path;
    Release();
    return false;
  }
  AVStream* st = demuxer_->video_stream();
  if (!st) {
    LOG(3) << "video reader: no video track in " << path;
    Release();
    return false;
  }
  auto ctx = NewAVDecodeContextFromID(st->codecpar->codec_id);
  if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
    Release();
    return false;
  }
  ctx->pkt_timebase = st->time_base;
  decoder_ = std::make_unique<Decoder>(ctx);
  if (decoder_->Open() < 0) {
    Release();
    return false;
  }
  stream_index_ = st->index;
  time_base_ = av_q2d(st->time_base);
  start_pts_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  frame_rate_ = rate.den > 0 ? av_q2d(rate) : 0;
  width_ = st->codecpar->width;
  height_ = st->codecpar->height;
  if (st->nb_frames > 0) {
    frame_count_ = st->nb_frames;
  } else if (st->duration != AV_NOPTS_VALUE) {
    // A duration of 163840 ticks at 1/16384 s is 10 s, which at 25 frames per second gives 250. An
    // unknown rate gives 0.
    frame_count_ = std::llround(double(st->duration) * time_base_ * frame_rate_);
  }
  opened_ = true;
  // Open succeeds even when no picture decodes here; the first Read then returns false.
  if (!DecodeNext(pending_)) pending_.reset();
  return true;
}

double VideoFileReader::FrameMs(const AVFrame& frame) const {
  const int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  // A frame without a timestamp is placed at last_ms_, the end of the picture read before it.
  return pts == AV_NOPTS_VALUE ? last_ms_ : double(pts - start_pts_) * time_base_ * 1000.0;
}

double VideoFileReader::PositionMs() const {
  if (pending_) return FrameMs(*pending_);
  return last_ms_;
}

bool VideoFileReader::DecodeNext(std::shared_ptr<AVFrame>& frame) {
  if (!opened_ || decoder_done_) return false;
  for (;;) {
    const int got = decoder_->ReceiveFrame(frame);
    if (got == 0) return true;
    if (got == AVERROR_EOF) {
      decoder_done_ = true;
      return false;
    }
    if (got != AVERROR(EAGAIN)) return false;
    if (draining_) {
      // A decoder that asks for input after the end has nothing left.
      decoder_done_ = true;
      return false;
    }
    std::shared_ptr<KOVPacket> packet;
    const int read = demuxer_->NextPacket(packet);
    // A sample that does not parse is dropped like one the decoder refuses; the pictures after it
    // are still read.
    if (read == AVERROR_INVALIDDATA) continue;
    // Any other read failure counts as the end of the file. The decoder is told so, and then hands
    // out the pictures it still holds back.
    if (read < 0 || !packet) {
      decoder_->SendEOF();
      draining_ = true;
      continue;
    }
    // An empty packet would tell the decoder the stream ended.
    if (packet->stream_index != stream_index_ || packet->size <= 0) continue;
    const int sent = decoder_->SendPacket(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) return false;
  }
}

bool VideoFileReader::Read(cv::Mat& bgr) {
  if (!opened_ || !pending_) {
    bgr.release();
    return false;
  }
  const std::shared_ptr<AVFrame> frame = pending_;
  const double ms = FrameMs(*frame);
  // Source and target sizes are equal, so only the pixel format changes. The context is rebuilt
  // only when a frame's size or format differs from the last.
  sws_ = sws_getCachedContext(sws_, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                              frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
                              nullptr);
  if (!sws_) {
    bgr.release();
    return false;
  }
  // Keeps the existing buffer when size and type match, so a caller that wants to keep an earlier
  // picture has to clone it.
  bgr.create(frame->height, frame->width, CV_8UC3);
  uint8_t* dst[4] = {bgr.data, nullptr, nullptr, nullptr};
  int dst_stride[4] = {int(bgr.step[0]), 0, 0, 0};
  sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
  // The end of the track follows the last picture by one frame duration.
  last_ms_ = ms + (frame_rate_ > 0 ? 1000.0 / frame_rate_ : 0);
  std::shared_ptr<AVFrame> next;
  pending_ = DecodeNext(next) ? next : nullptr;
  return true;
}

bool VideoFileReader::SeekMs(double ms) {
  if (!opened_) return false;
  // Rounds down so the target does not pass ms: at 1/16384 s per tick, 1500 ms is tick 24576,
  // counted from start_pts_.
  const int64_t target = start_pts_ + int64_t(std::floor(ms / 1000.0 / time_base_));
  // Backward, because decoding has to begin at a keyframe no later than the target.
  if (demuxer_->Seek(stream_index_, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  decoder_->FlushBuffer();
  draining_ = false;
  decoder_done_ = false;
  pending_.reset();
  std::shared_ptr<AVFrame> frame;
  // Pictures before the target are decoded and dropped.
  while (DecodeNext(frame)) {
    // Half a millisecond of slack accepts a picture just short of the request: one at 33.4 ms
    // satisfies a seek to 33.8.
    if (FrameMs(*frame) + 0.5 >= ms) {
      pending_ = frame;
      return true;
    }
  }
  // With no picture at or after ms the seek still succeeds; pending_ stays empty and the next Read
  // returns false.
  return true;
}

}  // namespace zor
