// The oldest lens offset layout as numbers, and its binary record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace extra_info {

struct CameraOffset {
  // Six numbers per lens, in the order of the text.
  std::vector<std::array<float, 6>> lenses;
  int lens_type = 0;  // the last number of the text
  unsigned int width = 0;
  unsigned int height = 0;
};

#pragma pack(push, 1)
// Binary offset record of the oldest metadata (little-endian).
struct media_offset_s {
  static constexpr int kMaxLenses = 2;
  struct Lens {
    int32_t values[6];  // thousandths
    uint8_t unused[8];
  };
  uint16_t width;
  uint16_t height;
  uint32_t lens_type;
  uint8_t lens_count;
  uint8_t unused[7];
  Lens lenses[kMaxLenses];
};
#pragma pack(pop)

static_assert(sizeof(media_offset_s) == 80, "media offset record layout");

}  // namespace extra_info
