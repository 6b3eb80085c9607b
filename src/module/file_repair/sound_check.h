// The decode check of a rebuilt recording that has no video: its sound must decode.
#pragma once

#include <string>

namespace repair {

// Whether the file (UTF-8 path) opens and has a video stream.
bool HasVideoStream(const std::string& path);
// Whether the first audio stream of the file decodes a frame from its start.
bool DecodesAudioFrame(const std::string& path);

}  // namespace repair
