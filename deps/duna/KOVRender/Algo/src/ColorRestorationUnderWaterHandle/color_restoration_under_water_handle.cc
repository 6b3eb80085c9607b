/*
 * Corrects the colours of frames taken from a queue and writes them to one output buffer, either
 * on pixel buffers directly or through CPU images in processCpu. Init builds the queue, the
 * buffers and the correction for one size and padding, and Process needs that to have succeeded.
 * After each good frame Process saves the video-mode values, and a later init hands them to the
 * newly opened correction, so they carry over a size change. On a reset, one extra frame from
 * resetBuffer_ is pushed through before the real one.
 */
#include "color_restoration_under_water_handle.h"

#include "handle_kinds.h"
#include "llog.h"

namespace kovrender {

ColorRestorationUnderWaterHandle::ColorRestorationUnderWaterHandle(CopyMode copyMode, ImageTransferType transferType,
                                                                   AlgoAccelType accelType)
    : copyMode_(copyMode), transferType_(transferType), accelType_(accelType) {}

ColorRestorationUnderWaterHandle::~ColorRestorationUnderWaterHandle() = default;

bool ColorRestorationUnderWaterHandle::Init(Torvik::AppContext* appContext, int width, int height,
                                            const std::string& lutPath, PaddingType padding) {
  // lutPath is not compared, so a new path is loaded only along with a new size or padding.
  const bool same = width == width_ && height == height_ && padding == paddingType_;
  if (same && (inited_ || failed_)) return inited_;
  width_ = width;
  height_ = height;
  paddingType_ = padding;
  hasResult_ = false;
  inited_ = init(appContext, lutPath);
  failed_ = !inited_;
  return inited_;
}

bool ColorRestorationUnderWaterHandle::init(Torvik::AppContext* appContext, const std::string& lutPath) {
  const HandleKinds kinds = ResolveHandleKinds(
      accelType_, transferType_, lumo::UnderwaterCorrection::IsComputeTypeSupport, kInputWording);
  accelType_ = kinds.accel;
  transferType_ = kinds.transfer;
  const AccelerationBuffer::Type bufferType = AlgoUtil::InferAcceBufferType(transferType_);

  if (!InitBufferQueue(bufferQueue_, copyMode_, width_, height_, 9, bufferType, appContext, paddingType_))
    return false;
  // Holds the frame that is fed in on a reset; stream frames are copied into the queue, not here.
  resetBuffer_ = std::make_shared<AccelerationBuffer>(width_, height_, 9, ColorFormat::RGBA, bufferType);
  if (!resetBuffer_->Init(appContext)) {
    LOG(2) << "resetBuffer_ init failed.";
    return false;
  }
  if (!InitOutputBuffer(outputBuffer_, transferType_, width_, height_, 14, bufferType, appContext, inputImage_,
                        outputImage_))
    return false;
  LOG(1) << "image transfer type:" << transferType_ << " copy mode:" << copyMode_ << " algo accel type:" << accelType_;

  // Opening works on a fresh object, which knows nothing of earlier settings; format, LUT,
  // parameters and video-mode values are therefore applied again below.
  underWaterCorrection_ = lumo::UnderwaterCorrection();
  const lumo::aError opened = underWaterCorrection_.Open(width_, height_, kinds.compute);
  if (!opened.ok()) {
    LOG(3) << "UnderwaterCorrection Open failed. Width:" << width_ << " Height:" << height_
           << " ComputeType:" << kinds.compute;
    return false;
  }
  // processCpu relies on this choice: it skips the red-blue swap for VULKAN, so both tests must
  // change together.
  underWaterCorrection_.SetPixelFormat(accelType_ == AlgoAccelType::VULKAN ? lumo::ePixelFormat::RGBA32
                                                                           : lumo::ePixelFormat::BGRA32);
  if (!lutPath.empty() && !underWaterCorrection_.SetLutFilePath(lutPath).ok()) {
    LOG(3) << "UnderwaterCorrection load lut failed: " << lutPath;
    return false;
  }
  underWaterCorrection_.SetParams(params_);
  // Skipped until a first frame has succeeded, as the members still hold their zero defaults then.
  if (hasVideoModeParams_) underWaterCorrection_.SetVideoModeParams(videoModeParam_, videoModeVec_);
  return true;
}

bool ColorRestorationUnderWaterHandle::Process(Torvik::Gfx& gfx, const Torvik::Id& texture, const Torvik::Id& pass,
                                               bool reset) {
  CHECK(inited_) << "Process before a successful Init";
  // Emptied before the refill, so the Fetch below does not return a frame from before the restart.
  if (reset) bufferQueue_->Clear();
  while (bufferQueue_->FreeSize() > 0) bufferQueue_->Blit(texture, pass, gfx, false, 0.0);
  std::shared_ptr<BufferItem> item = bufferQueue_->Fetch();
  if (!item) return false;
  underWaterCorrection_.SetParams(params_);
  bool ok = false;
  if (transferType_ == ImageTransferType::CVPIXELBUFFER) {
    // The outcome of this extra run is ignored, and its picture in outputBuffer_ is overwritten
    // when the real frame that follows succeeds.
    if (reset) {
      RepeatWhileAgain([&] {
        return underWaterCorrection_.ProcessVideoFrame(resetBuffer_->GetPixelBufferRef(),
                                                       outputBuffer_->GetPixelBufferRef());
      });
      underWaterCorrection_.ResetEOF();
    }
    const lumo::aError err = RepeatWhileAgain([&] {
      return underWaterCorrection_.ProcessVideoFrame(item->buffer->GetPixelBufferRef(),
                                                     outputBuffer_->GetPixelBufferRef());
    });
    ok = err.ok();
    if (!ok) LOG(3) << "underWaterCorrection_.ProcessVideoFrame failed. errorString:" << err.toString();
  } else {
    CHECK(transferType_ != ImageTransferType::AHARDWAREBUFFER);
    ok = processCpu(*item, reset);
  }
  if (ok) {
    outputBuffer_->MakeToShaderSampled();
    // Read back after success only, so a failed frame leaves the last good values for the next
    // init.
    underWaterCorrection_.GetVideoModeParams(videoModeParam_, videoModeVec_);
    hasVideoModeParams_ = true;
    hasResult_ = true;
  }
  bufferQueue_->Release(item);
  return ok;
}

bool ColorRestorationUnderWaterHandle::processCpu(BufferItem& item, bool reset) {
  if (reset) {
    DownloadInto(*resetBuffer_, inputImage_);
    RepeatWhileAgain([&] { return underWaterCorrection_.ProcessVideoFrame(inputImage_, outputImage_); });
    underWaterCorrection_.ResetEOF();
  }
  const bool swap = accelType_ != AlgoAccelType::VULKAN;
  DownloadInto(*item.buffer, inputImage_);
  if (swap) SwapRedBlue(inputImage_);
  lumo::aError err = RepeatWhileAgain([&] { return underWaterCorrection_.ProcessVideoFrame(inputImage_, outputImage_); });
  // Checked before the upload, which reads width_ * height_ * 4 bytes: a 1280x720 frame needs
  // 3686400.
  if (err.ok() && !SameShape(outputImage_, inputImage_)) err = lumo::aError(-10, "output size differs from input");
  if (!err.ok()) {
    LOG(3) << "underWaterCorrection_.ProcessVideoFrame failed. errorString:" << err.toString();
    return false;
  }
  if (swap) SwapRedBlue(outputImage_);
  outputBuffer_->UploadData(outputImage_.data, width_ * height_ * 4);
  return true;
}

}  // namespace kovrender
