/*
 * Asks the processor what it supports, one CPUID leaf after another, and sorts the answer bits
 * into the flags of the struct. All queries share one register array, so each group of flags has
 * to be read before the next query overwrites it. A flag whose leaf is not reported keeps its
 * former value, false in a fresh struct.
 */
#include "cpu.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace bowvoc {

namespace {

void Cpuid(unsigned leaf, unsigned sub, unsigned regs[4]) { __cpuid_count(leaf, sub, regs[0], regs[1], regs[2], regs[3]); }

bool Bit(unsigned reg, int bit) { return (reg >> bit) & 1u; }

}  // namespace

void cpu::detect_host() {
  OS_x64 = true;
  unsigned r[4];  // eax, ebx, ecx, edx
  Cpuid(1, 0, r);
  // Bit 27 says the system has enabled xgetbv; executing it without that raises an
  // invalid-instruction fault.
  if (Bit(r[2], 27) && Bit(r[2], 28)) {
    const uint64_t xcr0 = _xgetbv(0);
    OS_AVX = (xcr0 & 0x6) == 0x6;
    // This mask contains the one above, so OS_AVX512 implies OS_AVX.
    OS_AVX512 = (xcr0 & 0xE6) == 0xE6;
  }
  Cpuid(0, 0, r);
  // Saved now because the later queries overwrite r[0].
  const unsigned highest = r[0];
  char vendor[13];
  // The vendor text comes in the order ebx, edx, ecx, hence r[1], r[3], r[2].
  std::memcpy(vendor, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  vendor[12] = 0;
  Vendor_Intel = std::strcmp(vendor, "GenuineIntel") == 0;
  Vendor_AMD = std::strcmp(vendor, "AuthenticAMD") == 0;
  if (highest >= 1) {
    Cpuid(1, 0, r);
    HW_MMX = Bit(r[3], 23);
    HW_SSE = Bit(r[3], 25);
    HW_SSE2 = Bit(r[3], 26);
    HW_SSE3 = Bit(r[2], 0);
    HW_SSSE3 = Bit(r[2], 9);
    HW_FMA3 = Bit(r[2], 12);
    HW_SSE41 = Bit(r[2], 19);
    HW_SSE42 = Bit(r[2], 20);
    HW_AES = Bit(r[2], 25);
    HW_AVX = Bit(r[2], 28);
    HW_RDRAND = Bit(r[2], 30);
  }
  if (highest >= 7) {
    Cpuid(7, 0, r);
    HW_BMI1 = Bit(r[1], 3);
    HW_AVX2 = Bit(r[1], 5);
    HW_BMI2 = Bit(r[1], 8);
    HW_MPX = Bit(r[1], 14);
    HW_AVX512F = Bit(r[1], 16);
    HW_AVX512DQ = Bit(r[1], 17);
    HW_ADX = Bit(r[1], 19);
    HW_AVX512IFMA = Bit(r[1], 21);
    HW_AVX512PF = Bit(r[1], 26);
    HW_AVX512ER = Bit(r[1], 27);
    HW_AVX512CD = Bit(r[1], 28);
    HW_SHA = Bit(r[1], 29);
    HW_AVX512BW = Bit(r[1], 30);
    HW_AVX512VL = Bit(r[1], 31);
    HW_PREFETCHWT1 = Bit(r[2], 0);
    HW_AVX512VBMI = Bit(r[2], 1);
  }
  Cpuid(0x80000000u, 0, r);
  // Extended leaves have their own upper limit, tested just like the basic ones.
  if (r[0] >= 0x80000001u) {
    Cpuid(0x80000001u, 0, r);
    HW_x64 = Bit(r[3], 29);
    HW_ABM = Bit(r[2], 5);
    HW_SSE4a = Bit(r[2], 6);
    HW_XOP = Bit(r[2], 11);
    HW_FMA4 = Bit(r[2], 16);
  }
}

}  // namespace bowvoc
