/*
 * Prints a settings key by name, using a table built on the first print and shared by all later
 * ones.
 */
#include "codec/input_setting_key.h"

#include <mutex>
#include <string>

namespace zor {

std::ostream& operator<<(std::ostream& os, InputSettingKey key) {
  static std::once_flag once;
  static std::map<int, std::string>* names = nullptr;
  // Concurrent first prints wait here until one thread has built the table. After that it is only
  // read, so lookups take no lock.
  std::call_once(once, [] {
    // Never deleted, so keys can still be printed while static objects are destroyed at exit. A
    // new enum value needs its own row to print as a name.
    names = new std::map<int, std::string>{
        {kCodecID, "kCodecID"},
        {kExtradata, "kExtradata"},
        {kTimebase, "kTimebase"},
        {kOutStreamTimebase, "kOutStreamTimebase"},
        {kVideoFramerate, "kVideoFramerate"},
        {kVideoPixelFormat, "kVideoPixelFormat"},
        {kVideoWidth, "kVideoWidth"},
        {kVideoHeight, "kVideoHeight"},
        {kVideoBitrate, "kVideoBitrate"},
        {kVideoBFrames, "kVideoBFrames"},
        {kVideoGopSize, "kVideoGopSize"},
        {kVideoThreads, "kVideoThreads"},
        {kVideoPreset, "kVideoPreset"},
        {kVideoTune, "kVideoTune"},
        {kVideoProfile, "kVideoProfile"},
        {kVideoLevel, "kVideoLevel"},
        {kVideoCoder, "kVideoCoder"},
        {kVideoToolboxRealtime, "kVideoToolboxRealtime"},
        {kForceVideotoolbox4KAlbumCompatible, "kForceVideotoolbox4KAlbumCompatible"},
        {kEnableVideoHwaccel, "kEnableVideoHwaccel"},
        {kHwaccelContext, "kHwaccelContext"},
        {kSphericalProjection, "kSphericalProjection"},
        {kStereoType, "kStereoType"},
        {kAudioSampleFormat, "kAudioSampleFormat"},
        {kAudioSampleRate, "kAudioSampleRate"},
        {kAudioChannelLayout, "kAudioChannelLayout"},
        {kAudioBitrate, "kAudioBitrate"},
        {kMetadata, "kMetadata"},
        {kVideoX264Params, "kVideoX264Params"},
    };
  });
  // Uses find because operator[] would insert a row for an unknown number and so write to a map
  // that threads read without a lock.
  auto it = names->find(int(key));
  return os << (it == names->end() ? std::string("Unknown InputSettingKey") : it->second);
}

}  // namespace zor
