#pragma once

#include <cstdint>

namespace repair {

// The picture sides a camera records: a 16-pixel block is the least a video
// codec codes, and the widest recording (6080 x 3040) fits with more than
// twice the room. A recorded size outside them is no size at all.
constexpr int32_t kMinRecordedSide = 16;
constexpr int32_t kMaxRecordedSide = 16384;

inline bool IsRecordedSide(int64_t side) { return side >= kMinRecordedSide && side <= kMaxRecordedSide; }

struct Resolution {
  int32_t width = 0;
  int32_t height = 0;
  bool isRotated = false;  // width and height exchanged for a 90-degree turn
};

}  // namespace repair
