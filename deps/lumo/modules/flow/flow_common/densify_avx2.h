// The densification's AVX2 rows. Internal to flow_common.
#pragma once

#include <cstdint>
#include <vector>

#include "inverse_search.h"

namespace lumo {
namespace flow {

// Whether the processor runs AVX2.
bool DensifyAvx2Runs();

// Whether a level suits the AVX2 rows: at least 8 pixels wide and 2 rows high, sides of at most 16384 (there a
// clamped position's texel and the one after it stay inside the plane, and 8 lanes' texels within 10 bytes),
// the second image's rows less than 2^31 bytes from its first.
bool DensifyAvx2Fits(const DensifyLevel& D);

// What the rows of one stripe share, kept between rows.
struct DensifyAvx2Rows {
  std::vector<float> fy, gy;    // per patch of the row's patch rows: the vertical weights of its flow
  std::vector<int32_t> offset;  // and the offset of the upper second-image row it reads
  std::vector<int32_t> on;      // per patch column of 8 pixels: the lanes it covers (all bits set)
};

// Row y, 8 pixels at a time (with a mask from the next pixel it takes; the last 8 end at the row's end,
// overlapping pixels done before): every pixel where the mask, when given, is non-zero gets the scalar rule's
// mean over patch rows start_is .. end_is and patch columns first[x] .. last[x], each lane summing its patches in
// their order.
void DensifyRowAvx2(const DensifyLevel& D, int y, int start_is, int end_is, const int32_t* first,
                    const int32_t* last, DensifyAvx2Rows& t);

}  // namespace flow
}  // namespace lumo
