/*
 * Encodes pictures one by one and stores each as its own cache file: a CutscenesFileHead followed
 * by one packet. Encode picks size and pixel format, reopens the encoder when either changes,
 * converts the picture and queues its file name and colour facts in pending_. WritePackets pairs
 * each packet with the oldest entry, so a file may be written during a later Encode or only when
 * CloseEncoder drains. MJPEG samples are stored under full-range labels without stretching limited
 * ones, and the head records the real range for the reader. Most failures stay in lastError_ and
 * end further encoding.
 */
#include "codec/cutscenes_encoder.h"

#include <libyuv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "av_toolbox/frame_util.h"
#include "codec/fps_logger.h"
#include "codec/rgb_to_i420_bt709.h"
#include "llog.h"

namespace zor {


namespace {

// Full-range planar forms the MJPEG encoder takes as they are.
AVPixelFormat FullRangeLabel(AVPixelFormat f) {
  switch (f) {
    case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUVJ444P;
    default: return f;
  }
}

bool IsJpegPlanar(AVPixelFormat f) { return f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P; }

void ScaleI420(const AVFrame* src, AVFrame* dst) {
  libyuv::I420Scale(src->data[0], src->linesize[0], src->data[1], src->linesize[1], src->data[2], src->linesize[2],
                    src->width, src->height, dst->data[0], dst->linesize[0], dst->data[1], dst->linesize[1],
                    dst->data[2], dst->linesize[2], dst->width, dst->height, libyuv::kFilterNone);
}

}  // namespace

// The data goes to a temporary file that is renamed over the target, so a reader finds either the
// old file or a complete new one. Every failure after the temporary file exists removes it.
std::shared_ptr<Error> WriteCutscenesFile(const AVPacket* packet, const uint8_t* extradata, int extradataSize,
                                          const std::string& name, int width, int height, bool isFullRange,
                                          int colorSpace) {
  if (name.empty()) return NewErrorWithDescription(-57020006, kPrvwDomain, "cache filename empty");
  auto head = std::make_unique<CutscenesFileHead>();
  // The head has a fixed-size extradata array; larger data aborts here instead of running past it
  // in the memcpy below.
  CHECK_OP(extradataSize, static_cast<int>(sizeof(head->extradata)), <=);
  head->width = width;
  head->height = height;
  head->isFullRange = isFullRange ? 1 : 0;
  head->totalSize = packet->size + int32_t(sizeof(CutscenesFileHead));
  if (extradataSize > 0) memcpy(head->extradata, extradata, size_t(extradataSize));
  head->extradataSize = extradataSize;
  head->colorSpace = colorSpace;
  // A name of this writer's own in the same folder: writers of one name never share it.
  std::string temp = name + ".temp.XXXXXX";
  const int fd = mkstemp(&temp[0]);
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
  // When fdopen fails the descriptor is still ours, so it is closed and the empty file removed.
  if (!file && fd >= 0) {
    close(fd);
    unlink(temp.c_str());
  }
  if (!file) {
    return NewErrorWithDescription(-57020004, kPrvwDomain,
                                   "can't open file for writing: " + name + " " + strerror(errno));
  }
  bool ok = fwrite(head.get(), sizeof(CutscenesFileHead), 1, file) == 1;
  ok = ok && (packet->size == 0 || fwrite(packet->data, size_t(packet->size), 1, file) == 1);
  // A full disk may show only when the buffered bytes go out at close.
  ok = (fclose(file) == 0) && ok;
  if (!ok) {
    unlink(temp.c_str());
    return NewErrorWithDescription(-57020004, kPrvwDomain, "error write file: " + name);
  }
  if (rename(temp.c_str(), name.c_str()) != 0) {
    // Saved first, because unlink may change errno.
    const std::string reason = strerror(errno);
    unlink(temp.c_str());
    return NewErrorWithDescription(-57020004, kPrvwDomain, "error write file: " + name + " " + reason);
  }
  return nullptr;
}

CutscenesEncoder::CutscenesEncoder(const std::string& codecName, bool keepSourceSize, bool hardware)
    : codecName_(codecName), keepSourceSize_(keepSourceSize), hardware_(hardware) {
  if (hardware_ && codecName_ != "mjpeg") {
    LOG(3) << "codecName " << codecName_ << " dont support hwaccel";
    lastError_ = NewErrorWithDescription(-57020003, kPrvwDomain,
                                         "CutscenesEncoder: no hwaccel codec found. " + codecName_);
  }
  codec_ = avcodec_find_encoder_by_name(codecName_.c_str());
  if (!codec_) {
    lastError_ = NewErrorWithDescription(-57020003, kPrvwDomain, "CutscenesEncoder: no codec " + codecName_);
  }
}

// Closing drains the encoder, so destruction can still write cache files; an error at this point
// is only logged.
CutscenesEncoder::~CutscenesEncoder() {
  CloseEncoder();
  sws_freeContext(sws_);
}

void CutscenesEncoder::GetEncodeSize(const std::shared_ptr<MediaSample>& sample, int* width, int* height) const {
  int w = sample->frame->width, h = sample->frame->height;
  // Pictures of more than 1036800 pixels get a longer side of 1440: 1920x1080 becomes 1440x810 and
  // 1080x1920 becomes 810x1440. 1440x720 is exactly at the limit and stays. The area is computed
  // in 64 bits so that large sizes don't overflow.
  if (!keepSourceSize_ && int64_t(w) * h > 1036800) {
    if (h < w) {
      h = h * 1440 / w;
      w = 1440;
    } else {
      w = w * 1440 / h;
      h = 1440;
    }
  }
  *width = w;
  *height = h;
}

// Has to agree with the layout ConvertSample produces: YUV422P gives YUVJ422P, NV12 and RGBA give
// YUVJ420P. A new case in one needs its match in the other.
AVPixelFormat CutscenesEncoder::EncoderFormat(const AVFrame* frame) const {
  const AVPixelFormat f = AVPixelFormat(frame->format);
  if (codecName_ != "mjpeg") return f;
  if (hardware_ && f == AV_PIX_FMT_VIDEOTOOLBOX) return AV_PIX_FMT_VIDEOTOOLBOX;
  // The encoder is opened for the layout the conversion sends.
  const AVPixelFormat label = FullRangeLabel(f);
  return IsJpegPlanar(label) ? label : AV_PIX_FMT_YUVJ420P;
}

std::shared_ptr<Error> CutscenesEncoder::CreateEncoder(int width, int height, AVPixelFormat format) {
  InputSettings s = {{kCodecID, codec_->id},
                     {kVideoWidth, width},
                     {kVideoHeight, height},
                     {kVideoBitrate, 60000000},
                     {kEnableVideoHwaccel, hardware_},
                     {kTimebase, AVRational{1, 1000}},
                     {kVideoFramerate, AVRational{1, 30}},
                     {kVideoPixelFormat, format},
                     {kVideoProfile, std::string("baseline")},
                     {kVideoGopSize, 0},
                     {kVideoPreset, std::string("ultrafast")},
                     {kVideoThreads, 4}};
  // A negative value means no quality was chosen, and the setting is left out.
  if (qscale_ >= 0) s[kVideoQScale] = qscale_;
  auto encoder = std::make_shared<FFmpegEncoder>();
  std::shared_ptr<Error> r = encoder->Open(s);
  if (r) {
    LOG(3) << "encoder open failed: " << *r;
    char text[160];
    snprintf(text, sizeof(text), "CutscenesEncoder, failed open codec %s, size: %dx%d, enable hwaccel %s",
             codecName_.c_str(), width, height, hardware_ ? "true" : "false");
    return NewErrorWithDescription(-57020003, kPrvwDomain, text);
  }
  // Members change only after a successful open. They describe the open encoder: Encode compares
  // against them and WritePackets puts the size into each head, so the old encoder has to be
  // drained before this point.
  encoder_ = encoder;
  width_ = width;
  height_ = height;
  format_ = format;
  frameCount_ = 0;
  return nullptr;
}

// Returns the picture in the encoder's layout and reports the range and matrix to record in the
// file. The result may be the input sample itself, when no conversion applies; null means the
// conversion failed.
std::shared_ptr<MediaSample> CutscenesEncoder::ConvertSample(const std::shared_ptr<MediaSample>& sample,
                                                            bool* isFullRange, int* colorSpace) {
  std::shared_ptr<AVFrame> frame = sample->frame;
  int space = frame->colorspace;
  // Unknown or out-of-range values are replaced, so the number stored in the file is one the
  // decoder can put back on a frame.
  if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED || space < 0 || space >= AVCOL_SPC_NB)
    space = AVCOL_SPC_SMPTE170M;
  *colorSpace = space;
  *isFullRange = frame->color_range == AVCOL_RANGE_JPEG;
  int w = 0, h = 0;
  GetEncodeSize(sample, &w, &h);
  if (codecName_ != "mjpeg") return sample;
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX) {
    if (hardware_) {
      *isFullRange = true;
      return sample;
    }
    auto copy = CopyCVPixelBufferToFrame(reinterpret_cast<CVPixelBufferRef>(frame->data[3]), 32);
    if (!copy) {
      LOG(3) << "failed to copy CVPixelBuffer";
      return sample;
    }
    av_frame_copy_props(copy.get(), frame.get());
    frame = copy;
  }
  const AVPixelFormat src = AVPixelFormat(frame->format);
  std::shared_ptr<AVFrame> out;
  // Works at the source size; the caller scales the I420 result afterwards. NV12 only has its
  // chroma split into two planes, which keeps its levels, while RGB is converted with a matrix
  // chosen by the frame's colour space.
  auto i420FromNv12OrRgb = [&](bool nv12) -> std::shared_ptr<AVFrame> {
    auto tmp = NewAVFrame(frame->width, frame->height, AV_PIX_FMT_YUVJ420P, 32);
    if (!tmp) return nullptr;
    if (nv12) {
      libyuv::NV12ToI420(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], tmp->data[0],
                         tmp->linesize[0], tmp->data[1], tmp->linesize[1], tmp->data[2], tmp->linesize[2],
                         frame->width, frame->height);
    } else if (frame->colorspace == AVCOL_SPC_BT709) {
      std::vector<uint8_t> argb;
      const uint8_t* bgra = frame->data[0];
      int stride = frame->linesize[0];
      if (src == AV_PIX_FMT_RGBA) {
        argb.resize(size_t(frame->width) * 4 * size_t(frame->height));
        // libyuv names formats by little-endian word, FFmpeg by byte order: libyuv's ABGR is
        // FFmpeg's RGBA, and its ARGB is BGRA. BGRA frames therefore skip this copy.
        libyuv::ABGRToARGB(frame->data[0], frame->linesize[0], argb.data(), frame->width * 4, frame->width,
                           frame->height);
        bgra = argb.data();
        stride = frame->width * 4;
      }
      ArgbToI420Bt709(bgra, stride, tmp->data[0], tmp->linesize[0], tmp->data[1], tmp->linesize[1], tmp->data[2],
                      tmp->linesize[2], frame->width, frame->height, false);
    } else if (src == AV_PIX_FMT_RGBA) {
      libyuv::ABGRToI420(frame->data[0], frame->linesize[0], tmp->data[0], tmp->linesize[0], tmp->data[1],
                         tmp->linesize[1], tmp->data[2], tmp->linesize[2], frame->width, frame->height);
    } else {
      libyuv::ARGBToI420(frame->data[0], frame->linesize[0], tmp->data[0], tmp->linesize[0], tmp->data[1],
                         tmp->linesize[1], tmp->data[2], tmp->linesize[2], frame->width, frame->height);
    }
    return tmp;
  };
  auto swscale = [&](AVPixelFormat dstFormat, AVPixelFormat label, bool fresh) -> std::shared_ptr<AVFrame> {
    // This call frees the old context when the parameters differ, even if creating the new one
    // fails. sws_ has to take the result in every case, or it would point to freed memory.
    SwsContext* ctx = sws_getCachedContext(sws_, frame->width, frame->height, src, w, h, dstFormat, SWS_BICUBIC,
                                           nullptr, nullptr, nullptr);
    if (!ctx && fresh) {
      sws_ = nullptr;
      ctx = sws_getContext(frame->width, frame->height, src, w, h, dstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    }
    sws_ = ctx;
    if (!ctx) {
      LOG(3) << "failed to create convert context";
      return nullptr;
    }
    // The label may differ from the format swscale was given. YUV422P is scaled as YUV422P into a
    // frame marked YUVJ422P, so the encoder accepts it and the levels stay limited.
    auto dst = NewAVFrame(w, h, label, 32);
    if (!dst) return nullptr;
    int ret = sws_scale(ctx, frame->data, frame->linesize, 0, frame->height, dst->data, dst->linesize);
    if (ret < 0) {
      LOG(3) << "failed to convert frame: " << int(src) << " to dest format(i420) " << FFmpegErrorToString(ret);
      return nullptr;
    }
    return dst;
  };
  switch (src) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      out = NewAVFrame(w, h, AV_PIX_FMT_YUVJ420P, 32);
      if (out) ScaleI420(frame.get(), out.get());
      *isFullRange = src == AV_PIX_FMT_YUVJ420P;
      break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
      out = swscale(src, FullRangeLabel(src), false);
      *isFullRange = false;
      break;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA: {
      // RGB input is always recorded as limited range, whatever the frame's tag says; NV12 keeps
      // its tagged range.
      auto tmp = i420FromNv12OrRgb(src == AV_PIX_FMT_NV12);
      out = tmp ? NewAVFrame(w, h, AV_PIX_FMT_YUVJ420P, 32) : nullptr;
      if (out) ScaleI420(tmp.get(), out.get());
      *isFullRange = src == AV_PIX_FMT_NV12 && frame->color_range == AVCOL_RANGE_JPEG;
      break;
    }
    default:
      if (IsJpegPlanar(src)) {
        out = swscale(src, src, false);
        *isFullRange = true;
      } else {
        // 4:1:1 and 4:4:0 among them: the MJPEG encoder has no such layout.
        out = swscale(AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P, true);
        *isFullRange = frame->color_range == AVCOL_RANGE_JPEG;
      }
      break;
  }
  if (!out) return nullptr;
  av_frame_copy_props(out.get(), frame.get());
  auto converted = std::make_shared<MediaSample>(out);
  // Copies the metadata's contents, so later changes to the converted sample's metadata don't
  // reach the caller's.
  if (sample->meta) *converted->meta = *sample->meta;
  return converted;
}

// Needs a live encoder_, whose context supplies the extradata, and one packet per frame in sending
// order. The first write error ends the loop and leaves the remaining packets unwritten.
std::shared_ptr<Error> CutscenesEncoder::WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets,
                                                      bool draining) {
  for (const auto& packet : packets) {
    if (draining) LOG(1) << "output packet pts: " << packet->pts;
    if (!draining) FPSLogger::Inc("encode", 1.0);
    CHECK(!pending_.empty());
    Pending entry = pending_.front();
    pending_.pop_front();
    if (draining) {
      CHECK_EQ(entry.pts, packet->pts);
    } else {
      packet->pts = entry.pts;
    }
    const AVCodecContext* ctx = encoder_->GetCodecContext().get();
    std::shared_ptr<Error> r =
        WriteCutscenesFile(packet.get(), ctx->extradata, ctx->extradata_size, entry.name, width_, height_,
                           entry.isFullRange, entry.colorSpace);
    if (r) return r;
  }
  return nullptr;
}

std::shared_ptr<Error> CutscenesEncoder::Encode(const std::shared_ptr<MediaSample>& sample, const std::string& name) {
  if (lastError_) return lastError_;
  // Bad input: refused, and the encoder stays usable for the next picture.
  if (!sample || !sample->frame || sample->frame->width <= 0 || sample->frame->height <= 0) {
    LOG(3) << "CutscenesEncoder: sample without a picture";
    return NewErrorWithDescription(-57020006, kPrvwDomain, "CutscenesEncoder: sample has no video frame");
  }
  int w = 0, h = 0;
  GetEncodeSize(sample, &w, &h);
  const AVFrame* frame = sample->frame.get();
  // Applies only to pictures encoded at their own size: 1280x720 passes, while 960x540 fails
  // because 540 leaves 12. The switch to software is permanent for this object.
  if (hardware_ && codecName_ == "mjpeg" && (w % 16 != 0 || h % 16 != 0) && w == frame->width &&
      h == frame->height) {
    LOG(2) << "disable videotoolbox mjpeg encoder. as output width:" << w << " height:" << h
           << " not met 16 alignment.";
    hardware_ = false;
  }
  AVPixelFormat format = EncoderFormat(frame);
  if (!encoder_ || w != width_ || h != height_ || format != format_) {
    // Draining first writes the old encoder's remaining files with its own size and extradata.
    std::shared_ptr<Error> r = CloseEncoder();
    if (r) return r;
    r = CreateEncoder(w, h, format);
    if (r && hardware_) {
      LOG(3) << "failed to create hwaccel encoder: " << *r << ", try to create software encoder";
      hardware_ = false;
      // Recomputed because hardware_ has changed: a VideoToolbox frame now has to be copied to
      // memory and sent as YUVJ420P.
      format = EncoderFormat(frame);
      r = CreateEncoder(w, h, format);
    }
    if (r) {
      lastError_ = r;
      return r;
    }
  }
  bool isFullRange = false;
  int colorSpace = AVCOL_SPC_SMPTE170M;
  std::shared_ptr<MediaSample> converted = ConvertSample(sample, &isFullRange, &colorSpace);
  if (!converted) {
    LOG(3) << "failed to convert sample";
    lastError_ = NewErrorWithDescription(-57020006, kPrvwDomain,
                                         "failed to convert sample, format may not supported");
    return lastError_;
  }
  // Milliseconds at 30 pictures a second, matching the 1/1000 time base: 0, 33, 66, 100. Set after
  // conversion, which copies the source's pts; when the sample was passed through, this changes
  // the caller's frame.
  converted->frame->pts = int64_t(frameCount_) * 1000 / 30;
  // Queued before encoding, since the packet may come back from the very next call and
  // WritePackets expects its entry.
  pending_.push_back({converted->frame->pts, name, isFullRange, colorSpace});
  std::vector<std::shared_ptr<AVPacket>> packets;
  lastError_ = encoder_->EncodeFrame(converted->frame, packets);
  if (lastError_) {
    LOG(3) << "failed encode frame: " << *lastError_;
    return lastError_;
  }
  ++frameCount_;
  lastError_ = WritePackets(packets, false);
  return lastError_;
}

// Does nothing without an open encoder, so repeated calls are harmless. Every other path resets
// encoder_, even after an error.
std::shared_ptr<Error> CutscenesEncoder::CloseEncoder() {
  if (!encoder_) return nullptr;
  LOG(1) << "send eof";
  std::vector<std::shared_ptr<AVPacket>> packets;
  std::shared_ptr<Error> r = encoder_->SendEOF(packets);
  if (r) {
    LOG(3) << "failed SendEOF: " << *r;
    lastError_ = r;
    encoder_.reset();
    return r;
  }
  // After an earlier failure pending_ may no longer line up with the packets, so the drained ones
  // are discarded and not written under a wrong name.
  if (lastError_) {
    encoder_.reset();
    return lastError_;
  }
  r = WritePackets(packets, true);
  if (r) {
    LOG(3) << "write cache file failed: " << *r;
    lastError_ = r;
  }
  encoder_.reset();
  return r;
}

}  // namespace zor
