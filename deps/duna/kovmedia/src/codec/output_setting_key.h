// Keys of the decoder's and reader outputs' settings maps (key -> zor::any).
#pragma once

#include <map>

#include "any.h"

namespace zor {

// Scoped: the names overlap those of the encoder keys.
enum class OutputSettingKey {
  kCodecID = 0,
  kEnableVideoHwaccel = 1,
  kCopyVideoHwaccel = 2,
  kVideoThreads = 3,
  kDownsamplingFactor = 4,
  kExtradata = 5,
  kEglContext = 6,
  kMaxOutFrameCountOnce = 9,
  kVideoWidth = 10,
  kVideoHeight = 11,
  kVideoFramerate = 12,
  kAutoSwitchToSoftwareDecoding = 14,
  kCodecOutputColorSpace = 15,
  kFixOutputKeyFrame = 16,
  kDecoderName = 18,
  kPreferOfficialHwaccel = 19,
  kBitsPerCodedSample = 20,
  kAudioSampleFormat = 21,
  kAudioSampleRate = 22,
  kAudioChannelLayout = 23,
  kAudioChannels = 24,
  kPktTimebase = 25,
  kMediaCodecPriority = 28,
  kMediaCodecLowLatency = 29,
  kCpuReadUsage = 30,
  kOperatingRate = 31,
  kDontSetYuv420Flexible = 32,
  kPreferSystemAudioDecoder = 33,
  kImageReaderMaxImages = 34,
  kForce10bitVideoOutputNV12 = 1070,
  kVideoOutputWidth = 1080,
  kVideoOutputHeight = 1081,
  kVideoOutputScaleFactor = 1082,
  kCmFormatDescriptionFromExtradata = 1083,
  kLowDelayDecode = 2071,
  kIntraRefreshCount = 3071,
};

using OutputSettings = std::map<OutputSettingKey, any>;

// Output range of the asynchronous H.264 hardware decoder.
enum class CodecOutputColorSpace { kVideoRange = 0, kFullRange = 1, kAuto = 2 };

}  // namespace zor
