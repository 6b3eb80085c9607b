/*
 * Asks the feature probes what they find on a platform without Metal, and checks their answers as
 * well as their silence. Version queries must fall back to zero, while the mapping from system
 * version to shading language is tested with versions passed in, independent of the machine. The
 * SSE4.1 probe is compared with /proc/cpuinfo. Because it prints at its first call in a process,
 * that test runs in a child process.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "metal_context.h"
#include "metal_feature.h"
#include "simd_feature.h"

namespace lumo {
namespace {

// MetalSupport and GetDefaultContext are asked twice, so a repeated call must give the same answer
// and stay as silent as the first. The probes below the two log checks run outside the capture.
TEST(Probes, NoMetalOnThisPlatform) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(metal_feature::MetalSupport());
  EXPECT_FALSE(metal_feature::MetalSupport());
  EXPECT_FALSE(metal_feature::MpsSupport());
  EXPECT_EQ(MetalContext::GetDefaultContext(), nullptr);
  EXPECT_EQ(MetalContext::GetDefaultContext(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(cud_feature::CudaSupport());
  EXPECT_FALSE(ocl_feature::Cl2Support());
  EXPECT_FALSE(vulkan_feature::VulkanSupport());
  EXPECT_FALSE(vulkan_feature::VulkanSupportGlShare());
  EXPECT_FALSE(vulkan_feature::VulkanSupportYCrCbSampler());
}

TEST(Probes, SystemVersionCannotBeHad) {
  EXPECT_EQ(AppleSystemInfo::EncodedSystemVersion(), 0);
  EXPECT_EQ(AppleSystemInfo::SystemVersionString(), "0.0.0");
  EXPECT_EQ(AppleSystemInfo::MSLVersion(), 0);
  EXPECT_EQ(AppleSystemInfo::MSLVersionString(), "0.0");
  // With the system version at 0 this demand cannot be met, while a demand of 0 is met.
  EXPECT_FALSE(AppleSystemInfo::AvailableSystemVersion(101200, 100000));
  EXPECT_TRUE(AppleSystemInfo::AvailableSystemVersion(0, 0));
}

// Neighbouring values pin the steps: 101199 still gives 110 and 101200 gives 120; 101599 gives 220
// and 101600 gives 230. The value 101005 lies below the first step and gives 0.
TEST(Probes, ShadingLanguageByEncodedVersion) {
  const struct {
    int version, msl;
    const char* text;
  } cases[] = {{101100, 110, "1.1"}, {101005, 0, "0.0"},   {101507, 220, "2.2"}, {110001, 230, "2.3"},
               {101200, 120, "1.2"}, {101300, 200, "2.0"}, {101400, 210, "2.1"}, {101599, 220, "2.2"},
               {101600, 230, "2.3"}, {101199, 110, "1.1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppleSystemInfo::MSLVersionOf(c.version), c.msl) << c.version;
    EXPECT_EQ(AppleSystemInfo::MSLVersionStringOf(c.msl), c.text);
  }
}

// Reads the first line that starts with "flags". The added space lets the flag match at the end of
// the line too, and the spaces around the name keep longer names from matching. A missing file or
// line counts as no support.
bool CpuInfoHasSse41() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("flags", 0) == 0) return (line + " ").find(" sse4_1 ") != std::string::npos;
  return false;
}

// Exit status 0 when the first call printed the eight lines and the second nothing.
int Sse41ReportStatus(bool expected) {
  testing::internal::CaptureStdout();
  const bool first = simd_feature::SSE41Support();
  const std::string out_first = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  const bool second = simd_feature::SSE41Support();
  const std::string out_second = testing::internal::GetCapturedStdout();
  std::istringstream lines(out_first);
  const char* labels[] = {"mmx", "sse", "sse2", "sse3", "sse41", "sse42", "avx", "avx2"};
  std::string line;
  int n = 0;
  bool ok = first == second && first == expected && out_second.empty();
  while (std::getline(lines, line) && n < 9) {
    // There are eight labels, so a ninth line must end the check before it is used as an index.
    if (n == 8) return 1;
    const std::string head = std::string("LUMO_SIMD_CHECK =====> ") + labels[n] + ":";
    // A line is its label followed by exactly one character. Only the one for sse41, at index 4,
    // has its value compared; the others depend on the machine.
    ok = ok && line.rfind(head, 0) == 0 && line.size() == head.size() + 1;
    if (n == 4) ok = ok && line.back() == (expected ? '1' : '0');
    ++n;
  }
  return ok && n == 8 ? 0 : 1;
}

// Run in a fresh process, so that this call is the first of the process.
TEST(ProbesDeathTest, Sse41ReportPrintedOnceAndAgreesWithCpuInfo) {
  // This style starts the test binary anew for the child instead of forking the running process,
  // which may already have made the first call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool expected = CpuInfoHasSse41();
  EXPECT_EXIT(std::exit(Sse41ReportStatus(expected)), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lumo
