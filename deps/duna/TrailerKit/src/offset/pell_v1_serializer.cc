/*
 * Reads two fixed-layout payloads into metadata map entries. Both readers first have ReadRecord
 * check the payload length and lens count, then take the offset record at 16, the sensor bytes at
 * 96 and the serial number, which starts at 136 for photos and 160 for videos. The map isn't
 * touched until that check has passed. Serialize and DebugStringOfBuffer return false in both
 * classes.
 */
#include "offset/pell_v1_serializer.h"

#include <cstring>

#include "metadata/gyro_items.h"
#include "metadata/metadata_keys.h"
#include "offset/camera_offset.h"
#include "offset/offset_serializer.h"

namespace extra_info {
namespace {

constexpr size_t kRecordAt = 16;
constexpr size_t kSensorsAt = 96;
constexpr size_t kPhotoSerialAt = 136;
constexpr size_t kVideoSerialAt = 160;

// The offset record of a payload long enough to hold the serial number at
// serial_at; false when the payload is shorter or names more lenses than
// the record holds.
bool ReadRecord(const std::string& payload, size_t serial_at, media_offset_s* record) {
  // Being longer than serial_at also covers the reads in front of it: the record spans bytes 16 to
  // 95 and the 24 sensor bytes end at 119, below both 136 and 160.
  if (payload.size() <= serial_at) return false;
  std::memcpy(record, payload.data() + kRecordAt, sizeof(*record));
  return record->lens_count <= media_offset_s::kMaxLenses;
}

// Bytes from `at` up to the first zero byte or the end of the payload.
MetadataValue TextAt(const std::string& payload, size_t at) {
  // Needs at to be no greater than the payload size, or the subtraction below would wrap;
  // ReadRecord has established that for both callers. A zero byte right at the start gives an
  // empty value.
  const size_t end = payload.find('\0', at);
  return MetadataValue(payload.data() + at, (end == std::string::npos ? payload.size() : end) - at);
}

// Copies with memcpy because the position in the payload need not be aligned for T. The caller
// must make sure sizeof(T) bytes are there.
template <typename T>
T ReadAt(const std::string& payload, size_t at) {
  T v;
  std::memcpy(&v, payload.data() + at, sizeof(v));
  return v;
}

}  // namespace

bool PellV1PhotoSerializer::Deserialize(const std::string& payload, MetadataMap* map) {
  media_offset_s record;
  if (!ReadRecord(payload, kPhotoSerialAt, &record)) return false;
  MotionItem item{};
  item.timestamp = 0;
  item.gx = ReadAt<float>(payload, kSensorsAt);
  item.gy = ReadAt<float>(payload, kSensorsAt + 4);
  item.gz = ReadAt<float>(payload, kSensorsAt + 8);
  item.ax = ReadAt<float>(payload, kSensorsAt + 12);
  item.ay = ReadAt<float>(payload, kSensorsAt + 16);
  item.az = ReadAt<float>(payload, kSensorsAt + 20);
  (*map)[metadata::kOffset] = MetadataValue(SerializeMediaOffset(record));
  (*map)[metadata::kGyro] = MetadataValue(&item, sizeof(item));
  (*map)[metadata::kSerialNumber] = TextAt(payload, kPhotoSerialAt);
  return true;
}

bool PellV1PhotoSerializer::Serialize(std::string*, const MetadataMap&) { return false; }
bool PellV1PhotoSerializer::DebugStringOfBuffer(const std::string&, std::string*) { return false; }

bool PellV1VideoSerializer::Deserialize(const std::string& payload, MetadataMap* map) {
  media_offset_s record;
  if (!ReadRecord(payload, kVideoSerialAt, &record)) return false;
  (*map)[metadata::kOffset] = MetadataValue(SerializeMediaOffset(record));
  (*map)[metadata::kGps] = MetadataValue(payload.data() + kSensorsAt, 24);
  (*map)[metadata::kSerialNumber] = TextAt(payload, kVideoSerialAt);
  return true;
}

bool PellV1VideoSerializer::Serialize(std::string*, const MetadataMap&) { return false; }
bool PellV1VideoSerializer::DebugStringOfBuffer(const std::string&, std::string*) { return false; }

}  // namespace extra_info
