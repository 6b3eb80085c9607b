// Four-lane loads the flow kernels share. Internal to flow_common.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace lumo {
namespace flow {

// Four bytes side by side as floats.
inline __m128 Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  const __m128i z = _mm_setzero_si128();
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), z), z));
}

}  // namespace flow
}  // namespace lumo
