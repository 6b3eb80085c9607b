// Back-end probes and the operating-system / shading-language versions.
#pragma once

#include <string>

namespace lumo {

class AppleSystemInfo {
 public:
  static std::string SystemVersionString();
  // Encoded version (major * 10000 + minor * 100 + patch) at least macos_version.
  static bool AvailableSystemVersion(int macos_version, int ios_version);
  static int MSLVersion();
  static std::string MSLVersionString();

  // major * 10000 + minor * 100 + patch; 0 when the version cannot be had.
  static int EncodedSystemVersion();
  // Shading-language version (major * 100 + minor * 10) of an encoded system version.
  static int MSLVersionOf(int encoded_version);
  static std::string MSLVersionStringOf(int msl_version);
};

namespace metal_feature {
bool MetalSupport();
bool MpsSupport();
}  // namespace metal_feature

namespace cud_feature {
bool CudaSupport();
}
namespace ocl_feature {
bool Cl2Support();
}
namespace vulkan_feature {
bool VulkanSupport();
bool VulkanSupportGlShare();
bool VulkanSupportYCrCbSampler();
}  // namespace vulkan_feature

}  // namespace lumo
