// Colour plus: single-image HDR, temporal denoise, or both, on the frames of
// a render pipeline through exchange buffers; the result is a buffer that can
// be sampled as a texture.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "accleration_buffer_queue.h"
#include "algo_types.h"
#include "sequence_denoise.h"
#include "singleImageHdr.h"

namespace kovrender {

class ColorPlusHandle {
 public:
  ColorPlusHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~ColorPlusHandle();

  // At once when size and version are unchanged; a mode NONE or a version
  // other than V1 and V2 fails a check. A size that failed fails again at
  // once, without new log lines.
  bool Init(Torvik::AppContext* appContext, int width, int height, ColorPlusVersion version, bool unused);
  bool Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass);

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  Torvik::Id ResultTexture();
  // Whether a frame has reached the result since the last Init.
  bool HasResult() const { return hasResult_; }

  ColorPlusMode mode_ = ColorPlusMode::HDR_DENOISE;

  // For tests.
  const std::shared_ptr<AccelerationBuffer>& HdrResultBuffer() const { return hdrResultBuffer_; }
  const std::shared_ptr<AccelerationBuffer>& FinalResultBuffer() const { return finalResultBuffer_; }
  ImageTransferType TransferType() const { return transferType_; }
  AlgoAccelType AccelType() const { return accelType_; }

 private:
  bool init(Torvik::AppContext* appContext);
  bool process(BufferItem& item);

  bool initialized_ = false;
  ColorPlusVersion version_ = ColorPlusVersion::V1;
  cv::Mat inputImage_;
  cv::Mat outputImage_;
  std::shared_ptr<AccelerationBuffer> hdrResultBuffer_;
  std::shared_ptr<AccelerationBuffer> finalResultBuffer_;
  lumo::singleImageHdr hdr_;
  lumo::sequenceDenoise denoise_;
  int width_ = 0;
  int height_ = 0;
  CopyMode copyMode_;
  ImageTransferType transferType_;
  AlgoAccelType accelType_;
  std::shared_ptr<AcclerationBufferQueue> bufferQueue_;
  bool hasResult_ = false;
  bool failed_ = false;
};

}  // namespace kovrender
