// Text form of the oldest lens offset layout: N, six numbers per lens,
// width, height and the lens-type word, joined by "_".
#pragma once

#include <string>

#include "offset/camera_offset.h"

namespace extra_info {

class OffsetSerializer {
 public:
  // True when the text parses; on failure the offset may hold part of it.
  static bool Parse(const std::string& text, CameraOffset* offset);
  // Decodes Base64 first.
  static bool ParseBase64Encoded(const std::string& text, CameraOffset* offset);
  // Floats in fixed notation with the given number of decimals.
  static std::string Serialize(const CameraOffset& offset, int decimals);
  static bool CheckOffsetString(const std::string& text);
};

// The record as text with 3 decimals; at most the record's two lens slots.
std::string SerializeMediaOffset(const media_offset_s& record);

}  // namespace extra_info
