// Encoded pictures (PNG, JPEG and the other formats stb_image reads) decoded
// into FFmpeg frames.
#pragma once

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kovrender {

class ImageUtils {
 public:
  // Takes the first of acceptFormats that is RGB24 or RGBA; 16-bit images
  // keep the high byte of each sample.
  static bool DecodeToFrame(const uint8_t* data, int length, const std::vector<AVPixelFormat>& acceptFormats,
                            std::shared_ptr<AVFrame>& frame);
};

}  // namespace kovrender
