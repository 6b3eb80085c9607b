// Processor features, probed once per vocabulary.
#pragma once

namespace bowvoc {

// HW_ flags hold what the processor reports, and OS_AVX and OS_AVX512 what the system has enabled,
// so code that wants AVX has to test both groups.
struct cpu {
  bool Vendor_AMD = false, Vendor_Intel = false;
  // detect_host sets OS_x64 without a probe; the other two come from XCR0.
  bool OS_x64 = false, OS_AVX = false, OS_AVX512 = false;
  bool HW_MMX = false, HW_x64 = false, HW_ABM = false, HW_RDRAND = false, HW_BMI1 = false, HW_BMI2 = false,
       HW_ADX = false, HW_PREFETCHWT1 = false, HW_MPX = false;
  bool HW_SSE = false, HW_SSE2 = false, HW_SSE3 = false, HW_SSSE3 = false, HW_SSE41 = false, HW_SSE42 = false,
       HW_SSE4a = false, HW_AES = false, HW_SHA = false;
  bool HW_AVX = false, HW_XOP = false, HW_FMA3 = false, HW_FMA4 = false, HW_AVX2 = false;
  bool HW_AVX512F = false, HW_AVX512PF = false, HW_AVX512ER = false, HW_AVX512CD = false, HW_AVX512VL = false,
       HW_AVX512BW = false, HW_AVX512DQ = false, HW_AVX512IFMA = false, HW_AVX512VBMI = false;

  // Fills the flags from CPUID and XCR0.
  void detect_host();
};

}  // namespace bowvoc
