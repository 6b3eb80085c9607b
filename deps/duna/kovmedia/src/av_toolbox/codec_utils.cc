/*
 * Defines the preview errors and records failures of the system AAC codecs. The record is one
 * object reached through Inst, with a decoder list and an encoder list behind one mutex, so
 * threads may add and read at once. Entries are not merged: a repeated failure appears again.
 */
#include "av_toolbox/codec_utils.h"

namespace zor {

const char* const kPrvwDomain = "com.zorvalen.kovmedia.preview";
const std::shared_ptr<Error> kPrvwErrorAgain = NewError(-57030004, kPrvwDomain);
const std::shared_ptr<Error> kPrvwErrorCancelled = NewError(-57030005, kPrvwDomain);
const std::shared_ptr<Error> kPrvwErrorInterrupted = NewError(-57030003, kPrvwDomain);

namespace codecutils {

bool BufferContainsExtradata(const uint8_t* data, int size, AVCodecID) { return data != nullptr && size > 0; }

SystemAACodecStatisticsCollector& SystemAACodecStatisticsCollector::Inst() {
  // Never deleted, so code that runs while statics are destroyed at exit can still use it.
  static SystemAACodecStatisticsCollector* collector = new SystemAACodecStatisticsCollector();
  return *collector;
}

void SystemAACodecStatisticsCollector::AddSystemDecoderFailureStatistics(const AACodecInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  decoderFailures_.push_back(info);
}

void SystemAACodecStatisticsCollector::AddSystemEncoderFailureStatistics(const AACodecInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  encoderFailures_.push_back(info);
}

std::vector<AACodecInfo> SystemAACodecStatisticsCollector::DecoderFailures() const {
  // The copy is made under the lock; later additions do not show in it.
  std::lock_guard<std::mutex> lock(mutex_);
  return decoderFailures_;
}

std::vector<AACodecInfo> SystemAACodecStatisticsCollector::EncoderFailures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return encoderFailures_;
}

}  // namespace codecutils
}  // namespace zor
