// Runs the underwater colour correction on the frames of a render pipeline:
// frames are copied (padded when asked) into exchange buffers, corrected in
// CPU memory or a pixel buffer and brought back as a texture. The correction's
// carried video-mode state survives re-initialisation.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "accleration_buffer_queue.h"
#include "algo_types.h"
#include "buffer_padding.h"
#include "underwater_correction.h"

namespace kovrender {

class ColorRestorationUnderWaterHandle {
 public:
  ColorRestorationUnderWaterHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~ColorRestorationUnderWaterHandle();
  ColorRestorationUnderWaterHandle(const ColorRestorationUnderWaterHandle&) = delete;
  ColorRestorationUnderWaterHandle& operator=(const ColorRestorationUnderWaterHandle&) = delete;

  // At once when size and padding are unchanged; a failed Init leaves the
  // handle uninitialised.
  bool Init(Torvik::AppContext* appContext, int width, int height, const std::string& lutPath, PaddingType padding);
  // reset: the frame stream restarted (the queue is emptied and the
  // correction flushed first).
  bool Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass, bool reset);

  bool HasResult() const { return hasResult_; }
  const std::shared_ptr<AccelerationBuffer>& OutputBuffer() const { return outputBuffer_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  PaddingType Padding() const { return paddingType_; }
  ImageTransferType TransferType() const { return transferType_; }
  AlgoAccelType AccelType() const { return accelType_; }

 private:
  bool init(Torvik::AppContext* appContext, const std::string& lutPath);
  bool processCpu(BufferItem& item, bool reset);

  bool inited_ = false;
  int width_ = 0;
  int height_ = 0;
  PaddingType paddingType_ = PaddingType::NONE;
  cv::Mat inputImage_;
  cv::Mat outputImage_;
  float videoModeParam_ = 0.0f;
  cv::Vec3f videoModeVec_{0.0f, 0.0f, 0.0f};
  lumo::UnderwaterCorrection underWaterCorrection_;
  std::shared_ptr<AccelerationBuffer> outputBuffer_;
  CopyMode copyMode_;
  ImageTransferType transferType_;
  AlgoAccelType accelType_;
  std::shared_ptr<AcclerationBufferQueue> bufferQueue_;
  lumo::underwater::UnderWaterCorrectionParams params_{1.0f, 0.5f};
  bool hasVideoModeParams_ = false;
  std::shared_ptr<AccelerationBuffer> resetBuffer_;
  bool hasResult_ = false;
  bool failed_ = false;
};

}  // namespace kovrender
