// Moves of pictures between FFmpeg frames, RGBA and I420 matrices, RGBA bytes
// and pixel buffers, with the YUV matrix (BT.601 / BT.709, limited / full range)
// taken from the frame; the colour space and range forced onto rendered frames.
#pragma once

#include <CoreVideo/CoreVideo.h>

#include <memory>
#include <optional>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace wrex {

bool IsBt709(AVColorSpace colorSpace);

// Buffers aligned to 32; null when they cannot be allocated.
std::shared_ptr<AVFrame> NewAVFrame2(int width, int height, AVPixelFormat format, AVColorSpace colorSpace,
                                     AVColorRange colorRange);

// width x height RGBA pixels (bytes R, G, B, A) into dst.
bool AVFrameToRGBA(const std::shared_ptr<AVFrame>& frame, uint8_t* dst, int dstStride);
// dst becomes a new RGBA frame of the source's size.
void AVFrameToRGBA(const std::shared_ptr<AVFrame>& frame, std::shared_ptr<AVFrame>& dst);
// Fills the planes the frame already has.
bool RGBADataToAVFrameData(const uint8_t* rgbaData, int stride, const std::shared_ptr<AVFrame>& frame);
// A VideoToolbox target gets a new BGRA pixel buffer.
bool RGBACVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame);
// mat becomes height * 3 / 2 rows of width bytes: Y, then packed U and V. Even sizes only.
bool AVFrameToCVMatI420(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat);
bool YUVI420CVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame);
// A VideoToolbox frame over a new bi-planar 4:2:0 pixel buffer tagged with the
// frame's YCbCr matrix; a VideoToolbox source is cloned.
std::shared_ptr<AVFrame> AVFrameToCVPixelBuffer(const std::shared_ptr<AVFrame>& frame);
// A memory copy of a VideoToolbox frame; null when it cannot be made.
std::shared_ptr<AVFrame> CVPixelBufferToAVFrame(const std::shared_ptr<AVFrame>& frame);

// Colour space and range stamped on every frame a renderer outputs.
class IFrameUtil {
 public:
  virtual ~IFrameUtil() = default;
  void SetFrameColorSpaceAndRange(AVColorSpace colorSpace, AVColorRange colorRange);
  // Only when both were set.
  void UpdateColorRangeAndSpace(const std::shared_ptr<AVFrame>& frame) const;

 private:
  std::optional<AVColorSpace> colorSpace_;
  std::optional<AVColorRange> colorRange_;
};

}  // namespace wrex
