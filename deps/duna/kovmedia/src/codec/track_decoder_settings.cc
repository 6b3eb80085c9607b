/*
 * Turns a track description into decoder settings. Codec id, extradata, size and audio layout
 * replace what the map holds, while frame rate and thread count give way to values already there.
 */
#include "codec/track_decoder_settings.h"

#include "codec/extradata.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include <algorithm>

namespace zor {

void ApplyTrackToDecoderSettings(const MediaAssetTrack& track, OutputSettings& settings) {
  using K = OutputSettingKey;
  settings[K::kCodecID] = AVCodecID(track.codecId);
  if (!track.extradata.empty())
    settings[K::kExtradata] = Extradata(track.extradata.data(), int32_t(track.extradata.size()));
  // Width and height go in as a pair; if either is 0, the map's own size entries stay.
  if (track.width != 0 && track.height != 0) {
    settings[K::kVideoWidth] = int(track.width);
    settings[K::kVideoHeight] = int(track.height);
  }
  const AVRational rate = track.avgFrameRate;
  // A zero numerator or denominator counts as an unknown rate and is not stored.
  if (rate.num != 0 && rate.den != 0 && !settings.count(K::kVideoFramerate)) settings[K::kVideoFramerate] = rate;
  // The media type is derived from the codec id, not read from the track.
  if (avcodec_get_type(AVCodecID(track.codecId)) == AVMEDIA_TYPE_AUDIO) {
    settings[K::kPktTimebase] = track.timeBase;
    settings[K::kAudioSampleRate] = int(track.sampleRate);
    settings[K::kAudioChannelLayout] = uint64_t(track.channelLayout);
    settings[K::kAudioChannels] = int(track.channels);
    settings[K::kAudioSampleFormat] = int(track.format);
    settings[K::kBitsPerCodedSample] = int(track.bitsPerCodedSample);
  }
}

void ApplyReaderDecoderThreads(const MediaAssetTrack& track, OutputSettings& settings) {
  if (avcodec_get_type(AVCodecID(track.codecId)) == AVMEDIA_TYPE_VIDEO &&
      !settings.count(OutputSettingKey::kVideoThreads))
    settings[OutputSettingKey::kVideoThreads] = ReaderDecoderThreads();
}

// 8 processors give 4 threads; a single one gives 1 / 2 = 0, which max raises to 1.
int ReaderDecoderThreads() { return std::max(1, av_cpu_count() / 2); }

}  // namespace zor
