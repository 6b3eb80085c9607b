// Decodes transition cache packets back into frame samples with their range
// and colour space restored.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"
#include "codec/ffmpeg_decoder.h"

namespace zor {

// Not locked, so calls have to come from one thread at a time. Frames may appear in a later call
// than their packet; SendEOF fetches the remainder.
class CutscenesDecoder {
 public:
  CutscenesDecoder(const std::string& codecName, const std::string& label);

  // Appends to out without clearing it. Null or empty extradata counts as an empty value when
  // compared with the open decoder's.
  std::shared_ptr<Error> Decode(const std::shared_ptr<MediaSample>& sample, int width, int height, bool isFullRange,
                                int colorSpace, const uint8_t* extradata, int extradataSize,
                                std::vector<std::shared_ptr<MediaSample>>& out);
  std::shared_ptr<Error> SendEOF(std::vector<std::shared_ptr<MediaSample>>& out);

  int OpenCount() const { return openCount_; }

 private:
  // What one packet's frame gets back on output; meta is shared with the input sample, not copied.
  struct Pending {
    std::shared_ptr<MediaSampleMeta> meta;
    bool isFullRange;
    int colorSpace;
  };
  void Relabel(const std::shared_ptr<MediaSample>& sample);

  std::string codecName_;
  std::string label_;
  std::shared_ptr<FFmpegDecoder> decoder_;
  const AVCodec* codec_ = nullptr;
  std::shared_ptr<Error> lastError_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> extradata_;
  std::list<Pending> pending_;
  int openCount_ = 0;
};

}  // namespace zor
