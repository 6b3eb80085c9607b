// A recording's sound written one frame per chunk: the layout of a muxer that starts a chunk for
// each sample of uncompressed audio.
#pragma once

#include <string>

namespace mp4repair_benchmark {

// Copies the MOV or MP4 file `in` to `out` with the sample tables of its sound tracks rewritten so
// that each sample is a chunk of its own (the media data unchanged). The movie box must come last
// (as ffmpeg writes it without faststart). False when the file cannot be read that way.
bool WriteFramePerChunk(const std::string& in, const std::string& out);

}  // namespace mp4repair_benchmark
