// Offsets re-targeted to a window crop through the camera parameters, and
// the merge of a single lens's legacy, version 2 and version 3 offsets.
#pragma once

#include <cstdint>
#include <string>

namespace ZorvalenLens {

class OffsetConvert {
 public:
  struct WinCropInfoParams {
    int32_t src_width = 0;
    int32_t src_height = 0;
    int32_t dst_width = 0;
    int32_t dst_height = 0;
    double crop_offset_x = 0;  // window left edge at (src_width - dst_width) / 2 - crop_offset_x
    double crop_offset_y = 0;
  };

  // out is cleared, then holds the converted offset (empty when nothing
  // could be written); a crop whose sizes lie outside lens_limits.h leaves
  // out a copy of the offset.
  static void convertOffset(const std::string& offset, std::string& out, const WinCropInfoParams& crop);

  // 0 merged; 1 V2 or V3 empty (out = V1 written again); 2 V1 has several
  // lenses or a square image (out = V3); -1 V1 empty, an input without a
  // lens or a V3 lens 0 of under five coefficients (out untouched).
  static int mixV1V2ToV3Offset(const std::string& v1, const std::string& v2, const std::string& v3,
                               std::string& out);
};

}  // namespace ZorvalenLens
