// Keys of the encoder's and media writer's settings maps (key -> zor::any).
#pragma once

#include <map>
#include <ostream>

#include "any.h"

namespace zor {

enum InputSettingKey {
  kCodecID = 0,
  kExtradata = 2,
  kTimebase = 3,
  kOutStreamTimebase = 4,
  kVideoFramerate = 5,
  kVideoPixelFormat = 6,
  kVideoColorRange = 7,
  kVideoColorSpace = 8,
  kVideoWidth = 9,
  kVideoHeight = 10,
  kVideoBitrate = 11,
  kVideoBFrames = 12,
  kVideoGopSize = 13,
  kVideoThreads = 14,
  kVideoPreset = 15,
  kVideoTune = 16,
  kVideoProfile = 17,
  kVideoLevel = 18,
  kVideoCoder = 19,
  kVideoQScale = 20,
  kVideoToolboxRealtime = 21,
  kForceVideotoolbox4KAlbumCompatible = 22,
  kEnableVideoHwaccel = 23,
  kPreferSystemAudioEncoder = 24,
  kHwaccelContext = 25,
  kMediaCodecModel = 26,
  kMediaCodecOperatingRate = 27,
  kExternalHwaccelContext = 28,
  kSphericalProjection = 29,
  kStereoType = 30,
  kFramesEveryFragment = 31,
  kAudioSampleFormat = 32,
  kAudioSampleRate = 33,
  kAudioChannelLayout = 34,
  kAudioBitrate = 36,
  kMetadata = 37,
  kFragmentedMp4 = 38,
  kUseMetadataTags = 39,
  kPreferAppleProres = 40,
  kHwaccelType = 42,
  kVideoX264Params = 43,  // std::string of x264 "key=value" pairs joined by ':'
};

using InputSettings = std::map<InputSettingKey, any>;

// The key's name, or "Unknown InputSettingKey".
std::ostream& operator<<(std::ostream& os, InputSettingKey key);

}  // namespace zor
