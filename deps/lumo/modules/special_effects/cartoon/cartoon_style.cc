#include "cartoon_style.h"

#include "metal_feature.h"

namespace lumo {

// Bodies until the effect's implementations are in.
bool CartoonStyle::IsComputeTypeSupport(eComputeType type) {
  switch (type) {
    case eComputeType::CPU: return true;
    case eComputeType::METAL: return metal_feature::MpsSupport();
    case eComputeType::VULKAN: return vulkan_feature::VulkanSupport();
    default: return false;
  }
}

aError CartoonStyle::open(eComputeType) { return aError(-3, "cartoon effect not available in this build"); }

void CartoonStyle::SetPixelFormat(ePixelFormat) {}

aError CartoonStyle::CartoonFrame(cv::Mat, cv::Mat&) { return aError(-11, ""); }

aError CartoonStyle::CartoonFrame(CVPixelBufferRef, CVPixelBufferRef) { return aError(-11, ""); }

}  // namespace lumo
