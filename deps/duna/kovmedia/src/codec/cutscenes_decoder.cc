/*
 * Turns cached packets back into frames and gives each one the metadata, range and colour space
 * that were passed in with its packet. Decode queues those values in pending_, feeds the FFmpeg
 * decoder and lets Relabel match the oldest entry to each frame that comes out. A change of size
 * or extradata drains the old decoder and opens another. SendEOF delivers the frames the decoder
 * still holds. An error is kept in lastError_ and makes later Decode calls fail at once.
 */
#include "codec/cutscenes_decoder.h"

#include "codec/cutscenes_encoder.h"
#include "codec/extradata.h"
#include "llog.h"

namespace zor {

namespace {

// Changes only the name of the layout; the sample values are not converted.
AVPixelFormat LimitedLabel(int f) {
  switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return AVPixelFormat(f);
  }
}

}  // namespace

// Callers pass the encoder's name; libx264 only encodes, so its streams are looked up under h264.
CutscenesDecoder::CutscenesDecoder(const std::string& codecName, const std::string& label)
    : codecName_(codecName == "libx264" ? "h264" : codecName), label_(label) {
  codec_ = avcodec_find_decoder_by_name(codecName_.c_str());
  if (!codec_) {
    lastError_ = NewErrorWithDescription(-57020003, kPrvwDomain,
                                         "CutscenesDecoder: codec " + codecName_ + " not found");
  }
}

// Relies on frames leaving in the order their packets went in. If packets A and B are sent before
// A's frame appears, the front entry is still A's.
void CutscenesDecoder::Relabel(const std::shared_ptr<MediaSample>& sample) {
  if (pending_.empty()) return;
  Pending entry = pending_.front();
  pending_.pop_front();
  if (entry.meta) *sample->meta = *entry.meta;
  if (codecName_ == "mjpeg" && sample->frame) {
    AVFrame* frame = sample->frame.get();
    // MJPEG frames come out labelled full range even if limited samples were stored. With
    // isFullRange false, YUVJ420P becomes YUV420P with MPEG range again.
    if (!entry.isFullRange) {
      frame->format = LimitedLabel(frame->format);
      frame->color_range = AVCOL_RANGE_MPEG;
    }
    frame->colorspace = AVColorSpace(entry.colorSpace);
  }
}

std::shared_ptr<Error> CutscenesDecoder::Decode(const std::shared_ptr<MediaSample>& sample, int width, int height,
                                                bool isFullRange, int colorSpace, const uint8_t* extradata,
                                                int extradataSize, std::vector<std::shared_ptr<MediaSample>>& out) {
  if (lastError_) return lastError_;
  std::vector<uint8_t> bytes;
  if (extradata && extradataSize > 0) bytes.assign(extradata, extradata + extradataSize);
  if (!decoder_ || width != width_ || height != height_ || bytes != extradata_) {
    LOG(1) << "cutscenes sample codec info changed: " << width_ << "x" << height_ << ", es: " << extradata_.size()
           << " -> " << width << "x" << height << ", es: " << bytes.size();
    if (decoder_) {
      // Frames still inside the old decoder go to out first, so they come before those of the new
      // size.
      std::shared_ptr<Error> r = SendEOF(out);
      if (r) {
        lastError_ = r;
        return r;
      }
    }
    decoder_.reset();
    width_ = width;
    height_ = height;
    extradata_ = bytes;
    auto decoder = std::make_shared<FFmpegDecoder>();
    using K = OutputSettingKey;
    std::shared_ptr<Error> r = decoder->Open({{K::kCodecID, codec_->id},
                                              {K::kEnableVideoHwaccel, false},
                                              {K::kVideoThreads, 6},
                                              {K::kVideoWidth, width},
                                              {K::kVideoHeight, height},
                                              {K::kExtradata, Extradata(bytes.data(), int32_t(bytes.size()))},
                                              {K::kDecoderName, label_}});
    if (r) {
      LOG(3) << "can't open decoder for codec: " << codecName_ << ", size: " << width << "x" << height;
      lastError_ = r;
      return r;
    }
    decoder_ = decoder;
    ++openCount_;
  }
  // Queued before decoding, because the decoder may return this packet's frame in the same call.
  pending_.push_back({sample->meta, isFullRange, colorSpace});
  std::vector<std::shared_ptr<MediaSample>> decoded;
  lastError_ = decoder_->DecodePacket(sample->packet, decoded, 0);
  if (lastError_) return lastError_;
  for (const auto& d : decoded) {
    Relabel(d);
    out.push_back(d);
  }
  return nullptr;
}

std::shared_ptr<Error> CutscenesDecoder::SendEOF(std::vector<std::shared_ptr<MediaSample>>& out) {
  if (!decoder_) return lastError_;
  // Each call yields at most one sample, and an empty one means the decoder is drained; the bound
  // stops a decoder that never gets there.
  for (int guard = 0; guard < 1000000; ++guard) {
    std::shared_ptr<MediaSample> sample;
    std::shared_ptr<Error> r = decoder_->SendEOF(&sample);
    if (r) {
      lastError_ = r;
      return r;
    }
    if (!sample) break;
    Relabel(sample);
    out.push_back(sample);
  }
  return nullptr;
}

}  // namespace zor
