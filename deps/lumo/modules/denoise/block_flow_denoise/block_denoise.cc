/*
 * Chooses a back end in Open and passes each frame to it by the mode fixed there. The frame and
 * format calls return -11 until Open has succeeded, and a further Open is then refused with -5.
 */
#include "block_denoise.h"

#include "block_denoise_cpu.h"
#include "block_denoise_metal.h"
#include "llog.h"
#include "lumo_check.h"
#include "metal_feature.h"

namespace lumo {

BlockDenoise::BlockDenoise() = default;
// Defined here because deleting through the unique_ptr needs the complete back-end type, which the
// header only forward declares.
BlockDenoise::~BlockDenoise() = default;

bool BlockDenoise::IsComputeTypeSupport(eComputeType type) {
  switch (type) {
    case eComputeType::CPU:
      return true;
    case eComputeType::METAL:
      return metal_feature::MetalSupport();
    case eComputeType::VULKAN:
      return vulkan_feature::VulkanSupport();
    default:
      return false;
  }
}

aError BlockDenoise::Open(eComputeType type, int width, int height, Mode mode, int max_ref_num) {
  if (initialized_) {
    LOG(3) << "lumo: " << __func__ << ": " << "initialized_";
    return aError(-5, "duplicated init");
  }
  if (max_ref_num < 0) {
    LOG(3) << "lumo: " << __func__ << ": " << "max_ref_num < 0";
    return aError(-10, "");
  }
  if (type == eComputeType::METAL)
    impl_ = std::make_unique<BlockDenoiseMetal>();
  else if (type == eComputeType::CPU)
    impl_ = std::make_unique<BlockDenoiseCpu>();
  else
    return aError(-3, "");
  // Must come before Init, which sizes the window from it: with max_ref_num 2, both sides give 4
  // references and 5 frames, one side gives 2 and 3.
  impl_->set_ref_dir(mode == MODE_BOTH_SIDES ? 2 : 1);
  mode_ = mode;
  aError err = impl_->Init(width, height, true, 16, max_ref_num);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return err;
  }
  // Set only after Init succeeds, so a failed Open can be tried again and then replaces impl_.
  initialized_ = true;
  return aError();
}

aError BlockDenoise::SetPixelFormat(ePixelFormat format) {
  LUMO_FAIL_IF(!initialized_, -11);
  return impl_->SetPixelFormat(format);
}

aError BlockDenoise::DenoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                       int noise_level) {
  LUMO_FAIL_IF(!initialized_, -11);
  if (mode_ == MODE_PREVIOUS_FRAMES) return impl_->DenoiseVideoWithPreFrames(frame, out, ref_radius, noise_level);
  if (mode_ == MODE_BOTH_SIDES) return impl_->DenoiseVideoFrame(frame, out, ref_radius, noise_level);
  return aError(-10, "");
}

}  // namespace lumo
