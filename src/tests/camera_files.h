// Camera recordings for the repair tests: small H.264 + AAC files from
// Debian's ffmpeg (made once per build folder), copies carrying camera facts
// in a version-3 trailer written by the project's writer, and damaged copies
// the way a camera leaves an unfinished file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metadata/metadata_value.h"

namespace repair_test {

// A recording of a fixed recipe: picture size, content and length differ.
enum class Clip {
  kWide,     // 96x48, B-frames, noise-like stereo AAC, 1.5 s
  kSquareA,  // 64x64, one lens of a dual take
  kSquareB,  // 64x64, the other lens (other picture and sound)
  kTall,     // 48x96, BT.709 colours, mono AAC, 1 s
  kWideB,    // another recording with kWide's settings
  kAudio,    // AAC only, 1 s
};
std::string Recording(Clip clip);

// Camera facts written into the trailer; absent ones are left out.
struct Facts {
  std::string camera;  // display name, "camera_type"
  std::string offset;  // "offset"
  std::optional<std::pair<int32_t, int32_t>> resolution;  // "resolution_size"
  std::optional<int32_t> subMediaType;                    // "sub_media_type"
  std::optional<int32_t> posture;                         // "cam_posture"
  std::optional<int32_t> fovType;                         // "fov_type"
  std::optional<bool> selfie;                             // "is_selfie"
  std::optional<bool> stillwakeOnline;                    // "is_stillwake_online"
  std::vector<int32_t> windowCrop;                        // "window_crop_info", six values
  std::string offsetV3;                                   // "offset_v3"
  extra_info::MetadataMap extra;                          // further keys, written as they are
};
extra_info::MetadataMap ToMap(const Facts& facts);

// A legacy offset of `lenses` lenses with the lens type in its last field.
std::string Offset(int lenses, int lensType);

// Copies the recording to path and appends a trailer with the facts.
bool MakeCameraFile(const std::string& recording, const std::string& path, const Facts& facts);
// The file up to its index box: media data without index or trailer.
bool CutAtIndex(const std::string& original, const std::string& path);
// The media data of the file repeated `copies` times behind one header: a
// long damaged recording.
bool LongCut(const std::string& original, const std::string& path, int copies);

// Decoded frame hashes of `path` form a prefix of `original`'s, stream by
// stream, and the file decodes without a message; `why` says what differs.
bool DecodesAsPrefixOf(const std::string& path, const std::string& original, std::string* why);

// Standard output of a shell command (empty where it cannot run).
std::string CommandOutput(const std::string& command);

}  // namespace repair_test
