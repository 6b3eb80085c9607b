// Decoder settings that a track description dictates.
#pragma once

#include "asset/media_asset_track.h"
#include "codec/output_setting_key.h"

namespace zor {

// Sets the codec id, the extradata (when the track has any), the size (when both
// sides are known), the average frame rate (when known and not set yet) and, for
// audio codecs, the packet time base and the sample layout.
void ApplyTrackToDecoderSettings(const MediaAssetTrack& track, OutputSettings& settings);

// Readers decode video with ReaderDecoderThreads() threads unless the settings
// name a count.
void ApplyReaderDecoderThreads(const MediaAssetTrack& track, OutputSettings& settings);

// Half the processors this process may run on, at least one: the export's render
// and encoder work beside the reader's decoder, and frame threads past that only
// take their time (on 2 processors a second and third frame thread cost the plain
// export about 7 % of its pace and gave nothing on 4).
int ReaderDecoderThreads();

}  // namespace zor
