/*
 * Encodes 8-bit pictures into one video stream of constant rate. Open builds the codec context,
 * encoder, muxer and a reusable frame in that order; Write converts a picture into that frame,
 * sends it and drains the packets that are ready; Release ends the stream, drains the rest and
 * closes the muxer. opened_ turns true only once all these objects exist, so it decides whether
 * there is anything to flush, and a failed Open can use Release as a plain reset.
 */
#include "video_io/video_file_writer.h"

#include <algorithm>
#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "av_toolbox/codec_context.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/muxer.h"
#include "llog.h"

namespace zor {

namespace {

bool IsH264Code(const std::string& code) { return code == "avc1" || code == "H264" || code == "X264" || code == "h264"; }

}  // namespace

VideoFileWriter::VideoFileWriter() = default;

VideoFileWriter::~VideoFileWriter() { Release(); }

void VideoFileWriter::Abandon() {
  if (opened_) {
    Encoder::Abandon(ctx_.get());
    muxer_->Close();
    opened_ = false;
    LOG(1) << "video writer: given up, the encoder not flushed";
  }
  // opened_ is false by now, so Release just frees the objects and neither flushes nor closes the
  // muxer a second time.
  Release();
}

bool VideoFileWriter::Open(const std::string& path, const std::string& fourcc, double fps, int width, int height,
                           bool colour) {
  // A file still open from an earlier call is finished first. The error is cleared after that, so
  // a failure in closing the old file is not reported for the new one.
  Release();
  write_error_ = 0;
  // Written as !(fps > 0) so that NaN is refused too.
  if (width <= 0 || height <= 0 || !(fps > 0)) return false;
  const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
  if (!format) {
    LOG(3) << "video writer: no container for " << path;
    return false;
  }
  const std::string container = format->name;
  const bool mp4 = container == "mp4" || container == "mov";
  std::string encoder_name;
  AVPixelFormat pix_fmt = AV_PIX_FMT_YUV420P;
  if (IsH264Code(fourcc)) {
    encoder_name = "libx264";
  } else if (fourcc == "MJPG" && !mp4) {
    encoder_name = "mjpeg";
    pix_fmt = AV_PIX_FMT_YUVJ420P;
  } else {
    LOG(1) << "video writer: code " << fourcc << " not available for " << container;
    return false;
  }
  ctx_ = NewAVEncodeContextFromName(encoder_name);
  if (!ctx_) return false;
  // The time base is the inverse of the rate, which makes one tick one frame: 29.97 becomes
  // 2997/100, and the time base 100/2997.
  const AVRational rate = av_d2q(fps, 100000);
  ctx_->width = width;
  ctx_->height = height;
  ctx_->pix_fmt = pix_fmt;
  ctx_->framerate = rate;
  ctx_->time_base = av_inv_q(rate);
  // Formats with this flag keep the codec's parameter sets in the file header. It has to be set
  // before the encoder opens, because the extradata is made then.
  if (format->flags & AVFMT_GLOBALHEADER) ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (encoder_name == "libx264") {
    av_opt_set(ctx_->priv_data, "preset", "veryfast", 0);
    av_opt_set(ctx_->priv_data, "crf", "18", 0);
    av_opt_set(ctx_->priv_data, "x264-params", "log=-1", 0);
  } else {
    // Fixed quantiser 3 for every picture. global_quality counts in lambda units, hence the
    // factor.
    ctx_->qmin = ctx_->qmax = 3;
    ctx_->flags |= AV_CODEC_FLAG_QSCALE;
    ctx_->global_quality = FF_QP2LAMBDA * 3;
  }
  encoder_ = std::make_unique<Encoder>(ctx_);
  if (encoder_->Open() < 0) {
    Release();
    return false;
  }
  muxer_ = std::make_unique<Muxer>(NewOutputAVFormatContext(container, path));
  auto st = muxer_->AddStream();
  // Copied after the encoder has opened, so that the stream also gets the extradata made on
  // opening.
  if (!st || avcodec_parameters_from_context(st->codecpar, ctx_.get()) < 0) {
    Release();
    return false;
  }
  st->time_base = ctx_->time_base;
  st->avg_frame_rate = rate;
  const int created = muxer_->Open(nullptr);
  if (created != 0) {
    write_error_ = created;
    LOG(3) << "video writer: cannot create " << path;
    muxer_.reset();
    Release();
    return false;
  }
  frame_ = NewAVFrame(width, height, pix_fmt, 32);
  if (!frame_) {
    Release();
    return false;
  }
  colour_ = colour;
  width_ = width;
  height_ = height;
  next_pts_ = 0;
  opened_ = true;
  return true;
}

bool VideoFileWriter::Write(const cv::Mat& picture) {
  if (!opened_ || picture.cols != width_ || picture.rows != height_ || picture.depth() != CV_8U ||
      picture.channels() != (colour_ ? 3 : 1))
    return false;
  const AVPixelFormat src = colour_ ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY8;
  // Returns the same context while the parameters are unchanged, otherwise frees it and makes
  // another, so the result must replace sws_.
  sws_ = sws_getCachedContext(sws_, width_, height_, src, width_, height_, AVPixelFormat(frame_->format),
                              SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  // The encoder may still hold the previous picture's buffers.
  if (av_frame_make_writable(frame_.get()) < 0) return false;
  const uint8_t* in[4] = {picture.data, nullptr, nullptr, nullptr};
  // The row stride comes from the matrix, so a region of a larger picture, whose rows are not
  // adjacent, is read correctly.
  const int in_stride[4] = {int(picture.step[0]), 0, 0, 0};
  sws_scale(sws_, in, in_stride, 0, height_, frame_->data, frame_->linesize);
  // Times count pictures: at 25 fps, picture 50 gets pts 50 and is shown at 2 s.
  frame_->pts = next_pts_++;
  if (encoder_->SendFrame(frame_) < 0) return false;
  return Drain();
}

bool VideoFileWriter::Drain() {
  for (;;) {
    std::shared_ptr<KOVPacket> packet;
    const int got = encoder_->ReceivePacket(packet);
    // EAGAIN means the encoder wants more input, EOF that it is fully flushed. Both are normal
    // ends, so the same loop serves Write and Release.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0 || !packet) return false;
    packet->stream_index = 0;
    // The packet's times are in the encoder's time base, which is passed along because a container
    // may choose another for its stream when the header is written.
    const int written = muxer_->WritePacket(packet, ctx_->time_base);
    if (written < 0) {
      write_error_ = written;
      return false;
    }
  }
}

bool VideoFileWriter::Release() {
  bool whole = true;
  if (opened_) {
    encoder_->SendEOF();
    whole = Drain();
    // The file is closed even when draining failed; either failure makes the result false.
    const int closed = muxer_->Close();
    if (closed < 0) {
      write_error_ = closed;
      whole = false;
    }
  }
  opened_ = false;
  muxer_.reset();
  encoder_.reset();
  ctx_.reset();
  frame_.reset();
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  return whole;
}

}  // namespace zor
