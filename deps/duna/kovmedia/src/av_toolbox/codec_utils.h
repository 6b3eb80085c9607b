// Codec helpers: a test for usable extradata, the process-wide record of
// system AAC codec failures and the preview error constants.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "av_toolbox/av_error.h"
#include "av_toolbox/color_info.h"

namespace zor {

extern const char* const kPrvwDomain;
extern const std::shared_ptr<Error> kPrvwErrorAgain;        // -57030004
extern const std::shared_ptr<Error> kPrvwErrorCancelled;    // -57030005
extern const std::shared_ptr<Error> kPrvwErrorInterrupted;  // -57030003

namespace codecutils {

// True for a non-null pointer and a positive size; the codec is not looked at.
bool BufferContainsExtradata(const uint8_t* data, int size, AVCodecID codec);

struct AACodecInfo {
  bool isEncoder = false;
  bool atOpen = false;
  int channels = 0;
  int sampleRate = 0;
  int64_t bitRate = 0;
  int bitsPerCodedSample = 0;
  uint64_t channelLayout = 0;
};

// Failures of the system AAC decoder and encoder, kept for the process's life.
class SystemAACodecStatisticsCollector {
 public:
  static SystemAACodecStatisticsCollector& Inst();
  void AddSystemDecoderFailureStatistics(const AACodecInfo& info);
  void AddSystemEncoderFailureStatistics(const AACodecInfo& info);
  std::vector<AACodecInfo> DecoderFailures() const;
  std::vector<AACodecInfo> EncoderFailures() const;

 private:
  SystemAACodecStatisticsCollector() = default;
  mutable std::mutex mutex_;
  std::vector<AACodecInfo> decoderFailures_;
  std::vector<AACodecInfo> encoderFailures_;
};

}  // namespace codecutils
}  // namespace zor
