// Helpers shared by the frame conversions.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
}

namespace wrex {

struct YuvMatrix {
  bool fullRange = false;
  bool bt709 = false;
};

// Full range for the JPEG-range formats or a full colour range; BT.709 for that colour space.
YuvMatrix YuvMatrixOf(const AVFrame* frame);
void I420ToRgba(YuvMatrix m, const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                int vStride, uint8_t* dst, int dstStride, int width, int height);
void RgbaToI420(YuvMatrix m, const uint8_t* src, int srcStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                uint8_t* v, int vStride, int width, int height);
// FFmpeg's name, or "null".
const char* PixelFormatName(int format);
// The frame becomes a VideoToolbox frame over a new 32BGRA pixel buffer holding the image.
bool FillPixelBufferFrame(const cv::Mat& bgra, const std::shared_ptr<AVFrame>& frame);

}  // namespace wrex
