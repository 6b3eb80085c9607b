/*
 * Decodes an encoded picture in memory with stb_image and copies the pixels into a newly allocated
 * frame. The output pointer is assigned only at the end, so a failure leaves the caller's frame as
 * it was.
 */
#include "image_utils.h"

#include <cstring>

#include <stb/stb_image.h>

#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace kovrender {

bool ImageUtils::DecodeToFrame(const uint8_t* data, int length, const std::vector<AVPixelFormat>& acceptFormats,
                               std::shared_ptr<AVFrame>& frame) {
  CHECK(!acceptFormats.empty());
  AVPixelFormat format = AV_PIX_FMT_NONE;
  // The caller's order decides: for YUV420P, RGBA, RGB24 the choice is RGBA.
  for (AVPixelFormat f : acceptFormats) {
    if (f == AV_PIX_FMT_RGB24 || f == AV_PIX_FMT_RGBA) {
      format = f;
      break;
    }
  }
  if (format == AV_PIX_FMT_NONE) {
    LOG(3) << "formats not support";
    return false;
  }
  // stb converts to this channel count whatever the picture holds; found receives the picture's
  // own count.
  const int channels = format == AV_PIX_FMT_RGB24 ? 3 : 4;
  int width = 0;
  int height = 0;
  int found = 0;
  // stbi_load reduces 16-bit samples to their high byte.
  stbi_uc* pixels = (data && length > 0) ? stbi_load_from_memory(data, length, &width, &height, &found, channels)
                                         : nullptr;
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    LOG(3) << "failed to load image with error: " << (reason ? reason : "null");
    return false;
  }
  std::shared_ptr<AVFrame> out = zor::NewAVFrame(width, height, format, 1);
  if (!out) {
    stbi_image_free(pixels);
    LOG(3) << "failed to load image with error: " << "outofmem";
    return false;
  }
  // A single copy needs rows without padding: a 3 x 2 RGB24 picture is 18 bytes in a row.
  std::memcpy(out->data[0], pixels, static_cast<size_t>(width) * height * channels);
  stbi_image_free(pixels);
  frame = out;
  return true;
}

}  // namespace kovrender
