// Sensor items of the trailer records, as the asset layer reads them
// (little-endian, packed; each begins with its time stamp).
#pragma once

#include <cstdint>
#include <cstring>

namespace kovrender {

#pragma pack(push, 1)
struct RawExposureItem {
  int64_t timestamp;  // camera ms x time scale
  double exposureTime;
};

struct RawTimelapseItem {
  int64_t timestamp;  // camera ms x time scale
};

struct RawThreeAItem {
  uint32_t timestamp;  // ms
  uint8_t fields[12];
  uint32_t isoWord;  // ISO in bits 19 to 31
  uint8_t rest[28];
  uint32_t Iso() const { return isoWord >> 19; }
};

struct RawTimeMapItem {
  double mediaTimeMs;
  double originTimeMs;
};

struct RawTimeMapRangeItem {
  uint8_t bytes[32];
};

struct RawTimeMapHeader {
  uint32_t rangeSize;
  uint32_t rangeCount;
  uint32_t mapSize;
  uint32_t mapCount;
  uint8_t reserved[8];
};
#pragma pack(pop)

static_assert(sizeof(RawExposureItem) == 16, "exposure item layout");
static_assert(sizeof(RawTimelapseItem) == 8, "timelapse item layout");
static_assert(sizeof(RawThreeAItem) == 48, "3A item layout");
static_assert(sizeof(RawTimeMapItem) == 16, "time map item layout");
static_assert(sizeof(RawTimeMapHeader) == 24, "time map header layout");

constexpr size_t kGyroItemSize = 56;
constexpr size_t kRawGyroItemSize = 20;
constexpr size_t kGpsItemSize = 53;
constexpr size_t kStarNumItemSize = 11;

inline int64_t ItemI64(const uint8_t* item) {
  int64_t v;
  std::memcpy(&v, item, sizeof v);
  return v;
}
inline uint32_t ItemU32(const uint8_t* item) {
  uint32_t v;
  std::memcpy(&v, item, sizeof v);
  return v;
}
inline uint16_t ItemU16(const uint8_t* item) {
  uint16_t v;
  std::memcpy(&v, item, sizeof v);
  return v;
}

// A time as a 64-bit item stamp, toward zero; beyond the range it saturates, NaN to the largest.
inline int64_t SaturatedStamp(double t) {
  if (!(t < 9223372036854775808.0)) return INT64_MAX;
  if (t <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(t);
}

}  // namespace kovrender
