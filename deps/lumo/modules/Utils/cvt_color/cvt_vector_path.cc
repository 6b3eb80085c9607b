/*
 * Decides how many leading pixels of a row the converters handle with SSE4.1, from a process-wide
 * atomic switch, processor support and the row width; the converters finish the remainder in
 * scalar code.
 */
#include <atomic>

#include "cvt_converters.h"
#include "simd_feature.h"

namespace lumo {
namespace cvt_internal {

namespace {
std::atomic<bool> g_vector_path{true};
}

void SetVectorPathEnabled(bool enabled) { g_vector_path.store(enabled); }

int VectorWidth(int width) {
  if (!g_vector_path.load() || !simd_feature::SSE41Support() || width < 16) return 0;
  return width & ~15;
}

}  // namespace cvt_internal
}  // namespace lumo
