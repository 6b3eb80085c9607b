// Runs the cartoon effect on the frames of a render pipeline: each input
// texture is copied into an exchange buffer, the effect writes the output
// buffer, which is then sampled as a texture.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "accleration_buffer_queue.h"
#include "algo_types.h"
#include "cartoon_style.h"

namespace kovrender {

class CartoonHandle {
 public:
  CartoonHandle(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType);
  ~CartoonHandle();

  // Before every Process with the frame size; at once when nothing changed. A
  // size that failed once fails again at once, without new log lines.
  bool Init(Torvik::AppContext* appContext, int width, int height);
  bool Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass);

  // Whether a frame has reached the output buffer since the last Init.
  bool HasResult() const { return hasResult_; }
  const std::shared_ptr<AccelerationBuffer>& OutputBuffer() const { return outputBuffer_; }
  ImageTransferType TransferType() const { return transferType_; }
  AlgoAccelType AccelType() const { return accelType_; }

 private:
  bool init(Torvik::AppContext* appContext, int width, int height);

  std::unique_ptr<lumo::CartoonStyle> cartoonType_;
  std::shared_ptr<AccelerationBuffer> outputBuffer_;
  cv::Mat inputImage_;
  cv::Mat outputImage_;
  bool initialized_ = false;
  int width_ = 0;
  int height_ = 0;
  CopyMode copyMode_;
  std::shared_ptr<AcclerationBufferQueue> bufferQueue_;
  ImageTransferType transferType_;
  AlgoAccelType accelType_;
  bool hasResult_ = false;
  bool failed_ = false;
};

}  // namespace kovrender
