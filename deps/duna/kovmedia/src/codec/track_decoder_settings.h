// Decoder settings that a track description dictates.
#pragma once

#include "asset/media_asset_track.h"
#include "codec/output_setting_key.h"

namespace zor {

// Sets the codec id, the extradata (when the track has any), the size (when both
// sides are known), the average frame rate (when known and not set yet) and, for
// audio codecs, the packet time base and the sample layout.
void ApplyTrackToDecoderSettings(const MediaAssetTrack& track, OutputSettings& settings);

// Readers decode video with a thread per core (0: the decoder's automatic count)
// unless the settings name a count.
void ApplyReaderDecoderThreads(const MediaAssetTrack& track, OutputSettings& settings);

}  // namespace zor
