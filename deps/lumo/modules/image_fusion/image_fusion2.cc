/*
 * Selects a CPU fusion back-end once, at construction, and passes later calls to it through a
 * shared base pointer. Construction reports no error itself: a compute type without a back-end
 * leaves the pointer empty, and Init and GetRatioMapFast then fail with -11. Exceptions thrown
 * inside the back-end are caught at this boundary.
 */
#include "image_fusion2.h"

#include "image_fusion_mgp_cpu.h"
#include "image_fusion_mlp_cpu.h"
#include "image_fusion_mvc_cpu.h"
#include "exception_guard.h"
#include "llog.h"
#include "lumo_check.h"

namespace lumo {

const char* FusionAlgoWord(int algo) {
  switch (algo) {
    case ImageFusion2::ALGO_MLP: return "mlp";
    case ImageFusion2::ALGO_MGP: return "mgp";
    case ImageFusion2::ALGO_MVC: return "mvc";
    default: return "unknown";
  }
}

ImageFusion2::ImageFusion2(eComputeType type, Algo algo) {
  impl_.reset();
  LOG(1) << "image fusion compute type:" << type << " alg:" << FusionAlgoWord(int(algo));
  // Leaves impl_ empty, which the later calls test before they dereference it.
  if (type != eComputeType::CPU) return;
  if (int(algo) == ALGO_MGP)
    impl_ = std::make_shared<ImageFusionMGPCpu>();
  else if (int(algo) == ALGO_MLP)
    impl_ = std::make_shared<ImageFusionMLPCpu>();
  else
    impl_ = std::make_shared<ImageFusionMVCCpu>();
}

aError ImageFusion2::Init(int width, int height) {
  LUMO_FAIL_IF(!impl_, -11);
  return CatchExceptions([&] { return impl_->Init(width, height); });
}

aError ImageFusion2::GetRatioMapFast(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                                     cv::OutputArray second_ratio, const cv::Mat mask) {
  LUMO_FAIL_IF(!impl_, -11);
  return CatchExceptions([&] { return impl_->GetRatioMapFast(first, second, first_ratio, second_ratio, mask); });
}

}  // namespace lumo
