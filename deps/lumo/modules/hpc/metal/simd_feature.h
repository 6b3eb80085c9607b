// Processor feature probe (CPUID), run once per process.
#pragma once

namespace lumo {
namespace simd_feature {

// The first call prints the eight "LUMO_SIMD_CHECK" lines on standard output.
bool SSE41Support();

}  // namespace simd_feature
}  // namespace lumo
