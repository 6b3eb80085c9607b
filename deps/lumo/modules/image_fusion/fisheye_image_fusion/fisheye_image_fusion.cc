/*
 * Checks each call and passes it to the CPU back-end that Open creates. Open has to come first,
 * then Init, then SetFish2SphereMap, since each works on what the one before set up. The setters
 * write straight into the back-end's fields, which are read anew for each frame. The
 * GetColorRatioMap overloads share one path, Forward, where the argument types pick the back-end's
 * overload.
 */
#include "fisheye_image_fusion.h"

#include "exception_guard.h"
#include "fisheye_image_fusion_cpu.h"
#include "lumo_check.h"
#include "metal_feature.h"

namespace lumo {

// A true result for CUDA or VULKAN does not mean that Open takes the type: it creates a back-end
// for CPU alone.
bool FisheyeImageFusion::IsComputeTypeSupport(eComputeType type) {
  switch (type) {
    case eComputeType::CPU: return true;
    case eComputeType::CUDA: return cud_feature::CudaSupport();
    case eComputeType::VULKAN:
      return vulkan_feature::VulkanSupportGlShare() && vulkan_feature::VulkanSupportYCrCbSampler();
    default: return false;
  }
}

aError FisheyeImageFusion::Open(ImageFusion2::Algo fusion_algo, eComputeType type) {
  LUMO_FAIL_IF(ImageFusion2::Algo::ALGO_MGP != fusion_algo, -10);
  // With a back-end in place the call succeeds and keeps it, so its formats and lens maps survive
  // a repeated Open.
  if (impl_) return aError(0, "");
  if (type != eComputeType::CPU) return aError(-3, "");
  impl_ = std::make_shared<FisheyeImageFusionCpu>(fusion_algo);
  compute_type_ = eComputeType::CPU;
  return aError(0, "");
}

void FisheyeImageFusion::SetPixelFormat(ePixelFormat format) {
  // There is no result to return, so without a back-end the failed check is only reported and the
  // value is dropped.
  if (!impl_) {
    FailedCheck(-11, __func__, "!impl_");
    return;
  }
  impl_->pixel_format_ = format;
}

void FisheyeImageFusion::SetColorRange(eColorRange range) {
  if (!impl_) {
    FailedCheck(-11, __func__, "!impl_");
    return;
  }
  impl_->color_range_ = range;
}

void FisheyeImageFusion::SetYuvEncode(eYuvEnc enc) {
  if (!impl_) {
    FailedCheck(-11, __func__, "!impl_");
    return;
  }
  impl_->yuv_enc_ = enc;
}

aError FisheyeImageFusion::Init(int width, int height) {
  LUMO_FAIL_IF(!impl_, -11);
  return impl_->Init(width, height);
}

aError FisheyeImageFusion::SetFish2SphereMap(const cv::Mat& left_map, const cv::Mat& right_map) {
  LUMO_FAIL_IF(!impl_, -11);
  return impl_->SetFish2SphereMap(left_map, right_map);
}

template <typename... Args>
aError FisheyeImageFusion::Forward(Args&&... args) {
  // Named by hand because __func__ would give Forward here.
  const char* fn = "GetColorRatioMap";
  if (!impl_) return FailedCheck(-11, fn, "!impl_");
  if (eComputeType::CPU != compute_type_) return FailedCheck(-3, fn, "eComputeType::CPU != compute_type_");
  // The copy keeps the back-end alive until the call ends. The cast below holds because Open
  // creates nothing but a FisheyeImageFusionCpu.
  std::shared_ptr<FisheyeImageFusionBase> keep = impl_;
  return CatchExceptions([&] {
    return static_cast<FisheyeImageFusionCpu*>(keep.get())->GetColorRatioMap(std::forward<Args>(args)...);
  });
}

aError FisheyeImageFusion::GetColorRatioMap(const std::vector<cv::Mat>& left, const std::vector<cv::Mat>& right,
                                            cv::Mat& left_ratio, cv::Mat& right_ratio) {
  return Forward(left, right, left_ratio, right_ratio);
}

aError FisheyeImageFusion::GetColorRatioMap(const std::vector<cv::Mat>& frame, cv::Mat& left_ratio,
                                            cv::Mat& right_ratio) {
  return Forward(frame, left_ratio, right_ratio);
}

aError FisheyeImageFusion::GetColorRatioMap(CVPixelBufferRef left, CVPixelBufferRef right, cv::Mat& left_ratio,
                                            cv::Mat& right_ratio) {
  return Forward(left, right, left_ratio, right_ratio);
}

aError FisheyeImageFusion::GetColorRatioMap(CVPixelBufferRef frame, cv::Mat& left_ratio, cv::Mat& right_ratio) {
  return Forward(frame, left_ratio, right_ratio);
}

}  // namespace lumo
