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
// and encoder work beside the reader's decoder, whose frame threads past that take
// their time (on 2 processors the plain export gains about 4 %; a transcode at
// x264's ultrafast preset, where the decoder leads, loses about a tenth).
int ReaderDecoderThreads();

}  // namespace zor
