/*
 * Forwards each call to one implementation chosen by Open. Until then impl_ is null: setters do
 * nothing and the processing calls return -11. compute_type_ records which class impl_ holds, and
 * the pixel-buffer call depends on it for its cast.
 */
#include "underwater_correction.h"

#include "exception_guard.h"
#include "llog.h"
#include "lumo_check.h"
#include "metal_feature.h"
#include "underwater_correction_base.h"
#include "underwater_correction_cpu_v2.h"
#include "underwater_correction_metal_v2.h"

namespace lumo {

// Reports what the platform offers, not what Open accepts: VULKAN can be true here, but Open
// returns -3 for it.
bool UnderwaterCorrection::IsComputeTypeSupport(eComputeType type) {
  switch (type) {
    case eComputeType::CPU: return true;
    case eComputeType::METAL: return metal_feature::MetalSupport();
    case eComputeType::VULKAN: return vulkan_feature::VulkanSupport();
    default: return false;
  }
}

aError UnderwaterCorrection::Open(int width, int height, eComputeType type) {
  // Tested before the already-open case, so a width of 31 fails even on an open object, while 32
  // passes.
  LUMO_FAIL_IF(width < 32 || height < 32, -10);
  // A second Open ignores its size and type; changing them takes a fresh object.
  if (impl_) return aError(0, "");
  LOG(1) << "underwater correction compute type:" << type;
  std::shared_ptr<UnderwaterCorrectionBase> impl;
  if (type == eComputeType::CPU) {
    impl = std::make_shared<UnderwaterCorrectionCpuV2>(width, height);
  } else if (type == eComputeType::METAL) {
    impl = std::make_shared<UnderwaterCorrectionMetalV2>(width, height);
  } else {
    return aError(-3, "");
  }
  // Stored before Init runs, so the implementation stays after a failed Init and a later Open
  // returns 0 without running Init again.
  impl_ = impl;
  compute_type_ = type;
  return CatchExceptions([&] { return impl_->Init(); });
}

// A format given before Open is dropped, not remembered, so call this after Open.
void UnderwaterCorrection::SetPixelFormat(ePixelFormat format) {
  if (impl_) impl_->SetPixelFormat(format);
}

aError UnderwaterCorrection::SetLutFilePath(std::string path) {
  if (!impl_) return aError(-11, "");
  return CatchExceptions([&] { return impl_->SetLutFilePath(path); });
}

void UnderwaterCorrection::SetParams(underwater::UnderWaterCorrectionParams params) {
  if (impl_) impl_->SetParams(params);
}

// Before Open both references keep the caller's values, so initialise them first.
void UnderwaterCorrection::GetVideoModeParams(float& exponent, cv::Vec3f& light) {
  if (!impl_) return;
  exponent = impl_->brighten_exponent_;
  light = impl_->atmospheric_light_;
}

// Puts back values read by GetVideoModeParams, for example to carry them from one object to
// another.
void UnderwaterCorrection::SetVideoModeParams(float exponent, const cv::Vec3f& light) {
  if (!impl_) return;
  impl_->brighten_exponent_ = exponent;
  impl_->atmospheric_light_ = light;
}

// Clears the frame count and the end flag so a new stream can begin; the carried exponent and
// light stay as they are.
void UnderwaterCorrection::ResetEOF() {
  if (!impl_) return;
  impl_->frame_count_ = 0;
  impl_->eof_ = false;
}

aError UnderwaterCorrection::ProcessVideoFrame(const cv::Mat& in, cv::Mat& out) {
  if (!impl_) return aError(-11, "");
  return CatchExceptions([&] { return impl_->ProcessVideoFrame(in, out); });
}

aError UnderwaterCorrection::ProcessVideoFrame(CVPixelBufferRef in, CVPixelBufferRef out) {
  if (!impl_) return aError(-11, "");
  // The cast below is valid only because Open sets METAL together with an
  // UnderwaterCorrectionMetalV2 object.
  if (compute_type_ != eComputeType::METAL) return aError(-3, "");
  // A second owner keeps the implementation alive for the whole call, even if this object is
  // reassigned meanwhile.
  std::shared_ptr<UnderwaterCorrectionBase> hold = impl_;
  return CatchExceptions(
      [&] { return static_cast<UnderwaterCorrectionMetalV2*>(hold.get())->ProcessVideoFrame(in, out); });
}

}  // namespace lumo
