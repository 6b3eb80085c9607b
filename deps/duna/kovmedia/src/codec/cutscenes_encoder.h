// Transition cache files: one compressed frame per file behind a fixed head
// that holds what is needed to decode it again.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/codec_utils.h"
#include "codec/ffmpeg_encoder.h"

struct SwsContext;

namespace zor {


#pragma pack(push, 1)
struct CutscenesFileHead {
  int32_t headVersion = 2;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t isFullRange = 0;
  int32_t totalSize = 0;
  uint8_t extradata[1024] = {};
  int32_t extradataSize = 0;
  int32_t colorSpace = AVCOL_SPC_SMPTE170M;
};
#pragma pack(pop)
static_assert(sizeof(CutscenesFileHead) == 1049, "cache file head is 1049 bytes");

class CutscenesEncoder {
 public:
  CutscenesEncoder(const std::string& codecName, bool keepSourceSize, bool hardware);
  ~CutscenesEncoder();
  CutscenesEncoder(const CutscenesEncoder&) = delete;
  CutscenesEncoder& operator=(const CutscenesEncoder&) = delete;

  void SetQScale(int q) { qscale_ = q; }
  // The sample's frame, written to the file name once its packet exists.
  std::shared_ptr<Error> Encode(const std::shared_ptr<MediaSample>& sample, const std::string& name);
  std::shared_ptr<Error> CloseEncoder();

  bool Hardware() const { return hardware_; }
  void GetEncodeSize(const std::shared_ptr<MediaSample>& sample, int* width, int* height) const;

 private:
  struct Pending {
    int64_t pts;
    std::string name;
    bool isFullRange;
    int colorSpace;
  };
  AVPixelFormat EncoderFormat(const AVFrame* frame) const;
  std::shared_ptr<MediaSample> ConvertSample(const std::shared_ptr<MediaSample>& sample, bool* isFullRange,
                                             int* colorSpace);
  std::shared_ptr<Error> CreateEncoder(int width, int height, AVPixelFormat format);
  std::shared_ptr<Error> WritePackets(const std::vector<std::shared_ptr<AVPacket>>& packets, bool draining);

  std::string codecName_;
  bool keepSourceSize_;
  bool hardware_;
  std::shared_ptr<FFmpegEncoder> encoder_;
  std::shared_ptr<Error> lastError_;
  const AVCodec* codec_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  std::list<Pending> pending_;
  int frameCount_ = 0;
  SwsContext* sws_ = nullptr;
  int qscale_ = -1;
};

// Writes one cache file through a temporary file of its own beside it
// (name + ".temp.XXXXXX"), moved over the name once complete; nothing is left
// behind on failure.
std::shared_ptr<Error> WriteCutscenesFile(const AVPacket* packet, const uint8_t* extradata, int extradataSize,
                                          const std::string& name, int width, int height, bool isFullRange,
                                          int colorSpace);

}  // namespace zor
