/*
 * Reads the processor's feature bits through CPUID into one shared set of flags, prints them, and
 * answers queries from that set.
 */
#include "simd_feature.h"

#include <cpuid.h>

#include <cstdio>
#include <mutex>

namespace lumo {
namespace simd_feature {

namespace {

struct CpuFlags {
  bool mmx = false, sse = false, sse2 = false, sse3 = false;
  bool sse41 = false, sse42 = false, avx = false, avx2 = false;
};

CpuFlags g_flags;
std::once_flag g_once;

void Probe() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 0 returns the highest basic leaf in eax. It is saved because the next query overwrites
  // eax, and leaves above it must not be asked for.
  __cpuid(0, eax, ebx, ecx, edx);
  const unsigned highest = eax;
  if (highest > 0) {
    __cpuid(1, eax, ebx, ecx, edx);
    g_flags.mmx = (edx >> 23) & 1;
    g_flags.sse = (edx >> 25) & 1;
    g_flags.sse2 = (edx >> 26) & 1;
    g_flags.sse3 = ecx & 1;
    g_flags.sse41 = (ecx >> 19) & 1;
    g_flags.sse42 = (ecx >> 20) & 1;
    g_flags.avx = (ecx >> 28) & 1;
    if (highest >= 7) {
      // Leaf 7 has subleaves chosen by ecx, which still holds leaf 1's output, so subleaf 0 is
      // given explicitly.
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      g_flags.avx2 = (ebx >> 5) & 1;
    }
  }
  const struct {
    const char* label;
    bool value;
  } report[] = {
      {"LUMO_SIMD_CHECK =====> mmx:", g_flags.mmx},     {"LUMO_SIMD_CHECK =====> sse:", g_flags.sse},
      {"LUMO_SIMD_CHECK =====> sse2:", g_flags.sse2},   {"LUMO_SIMD_CHECK =====> sse3:", g_flags.sse3},
      {"LUMO_SIMD_CHECK =====> sse41:", g_flags.sse41}, {"LUMO_SIMD_CHECK =====> sse42:", g_flags.sse42},
      {"LUMO_SIMD_CHECK =====> avx:", g_flags.avx},     {"LUMO_SIMD_CHECK =====> avx2:", g_flags.avx2},
  };
  for (const auto& line : report) {
    std::printf("%s%d\n", line.label, line.value ? 1 : 0);
    std::fflush(stdout);
  }
}

}  // namespace

bool SSE41Support() {
  // Concurrent first callers wait here until Probe has returned, so g_flags can be read afterwards
  // without a lock.
  std::call_once(g_once, Probe);
  return g_flags.sse41;
}

}  // namespace simd_feature
}  // namespace lumo
