/*
 * Answers which compute back ends can be used and derives the shading-language version from the
 * system version. MetalSupport does the costly probe, building the default context, and keeps the
 * answer in one atomic; MpsSupport adds a stricter version test on top. The CUDA, OpenCL and
 * Vulkan probes are constant false.
 */
#include "metal_feature.h"

#include <Metal/Metal.h>

#include <atomic>

#include "llog.h"
#include "metal_context.h"

namespace lumo {

namespace {
// -1 means not probed yet, 0 no, 1 yes.
std::atomic<int> g_metal_answer{-1};
}

int AppleSystemInfo::EncodedSystemVersion() {
  long major = 0, minor = 0, patch = 0;
  if (!NSProcessInfoOperatingSystemVersion(&major, &minor, &patch)) major = minor = patch = 0;
  // Two decimal digits each for minor and patch keep versions in order: 10.15.4 gives 101504,
  // below 110000 for 11.0.0.
  return static_cast<int>(major * 10000 + minor * 100 + patch);
}

std::string AppleSystemInfo::SystemVersionString() {
  long major = 0, minor = 0, patch = 0;
  if (!NSProcessInfoOperatingSystemVersion(&major, &minor, &patch)) major = minor = patch = 0;
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool AppleSystemInfo::AvailableSystemVersion(int macos_version, int /*ios_version*/) {
  return EncodedSystemVersion() >= macos_version;
}

int AppleSystemInfo::MSLVersionOf(int v) {
  // Tested from newest to oldest, so the first match wins: 101504 fails the first test, passes the
  // second and gives 220, which MSLVersionStringOf prints as 2.2. Systems before 10.11 give 0.
  if (v > 101599) return 230;
  if (v > 101499) return 220;
  if (v > 101399) return 210;
  if (v > 101299) return 200;
  if (v > 101199) return 120;
  if (v >= 101100) return 110;
  return 0;
}

std::string AppleSystemInfo::MSLVersionStringOf(int msl) {
  return std::to_string(msl / 100) + "." + std::to_string((msl / 10) % 10);
}

int AppleSystemInfo::MSLVersion() { return MSLVersionOf(EncodedSystemVersion()); }

std::string AppleSystemInfo::MSLVersionString() { return MSLVersionStringOf(MSLVersion()); }

namespace metal_feature {

bool MetalSupport() {
  int answer = g_metal_answer.load();
  if (answer == 0 || answer == 1) return answer == 1;
  std::shared_ptr<MetalContext> context = MetalContext::GetDefaultContext();
  if (!context) {
    // A missing context is remembered as well, so later calls answer false without trying the
    // set-up again.
    g_metal_answer.store(0);
    return false;
  }
  context.reset();
  LOG(1) << "system version:" << AppleSystemInfo::SystemVersionString()
         << " metal version:" << AppleSystemInfo::MSLVersionString();
  // Threads that arrive together may each get this far, but they work out the same value, so the
  // last store changes nothing.
  int value = AppleSystemInfo::AvailableSystemVersion(101200, 100000) ? 1 : 0;
  g_metal_answer.exchange(value);
  return value == 1;
}

bool MpsSupport() { return MetalSupport() && AppleSystemInfo::AvailableSystemVersion(101300, 100000); }

}  // namespace metal_feature

namespace cud_feature {
bool CudaSupport() { return false; }
}  // namespace cud_feature
namespace ocl_feature {
bool Cl2Support() { return false; }
}  // namespace ocl_feature
namespace vulkan_feature {
bool VulkanSupport() { return false; }
bool VulkanSupportGlShare() { return false; }
bool VulkanSupportYCrCbSampler() { return false; }
}  // namespace vulkan_feature

}  // namespace lumo
