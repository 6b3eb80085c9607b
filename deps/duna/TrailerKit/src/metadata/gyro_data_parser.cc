/*
 * Cuts a gyro payload into items of one size, fixed at construction: 20 bytes for raw items and 56
 * for motion items. ParseFromBuffer has to come first and takes the bytes as they are or through
 * the serializer. The ReadNext overloads then copy out one item per call until no whole item is
 * left.
 */
#include "gyro_data_parser.h"

#include <cstring>
#include <utility>

namespace extra_info {

GyroDataParser::GyroDataParser(bool raw, int64_t time_offset)
    : time_offset_(time_offset),
      raw_(raw),
      item_size_(raw ? static_cast<int>(sizeof(RawGyroItem)) : static_cast<int>(sizeof(MotionItem))) {}

GyroDataParser::GyroDataParser(std::shared_ptr<GyroDataSerializer> serializer, bool raw)
    : serializer_(std::move(serializer)),
      raw_(raw),
      item_size_(raw ? static_cast<int>(sizeof(RawGyroItem)) : static_cast<int>(sizeof(MotionItem))) {}

GyroDataParser::~GyroDataParser() = default;

bool GyroDataParser::ParseFromBuffer(std::vector<uint8_t>&& payload) {
  if (serializer_) {
    if (!serializer_->Deserialize(payload, &items_, &time_offset_, &gyro_data_type_)) return false;
    item_count_ = static_cast<int64_t>(items_.size() / item_size_);
    return true;
  }
  items_ = std::move(payload);
  item_count_ = static_cast<int64_t>(items_.size() / item_size_);
  // An offset of 0 counts as not given and is replaced by the time stamp of the first item.
  if (time_offset_ == 0 && item_count_ > 0) std::memcpy(&time_offset_, items_.data(), sizeof(int64_t));
  return true;
}

bool GyroDataParser::ReadItem(void* out, int size) {
  // Refuses the ReadNext overload that does not fit the raw flag.
  if (size != item_size_) return false;
  uint64_t end = (static_cast<uint64_t>(read_position_) + 1) * static_cast<uint64_t>(item_size_);
  // A partial item at the end is not handed out, and the position stays where it was.
  if (end > items_.size()) return false;
  const uint8_t* p = items_.data() + static_cast<uint64_t>(read_position_) * item_size_;
  std::memcpy(out, p, size);
  std::memcpy(&last_timestamp_, p, sizeof(int64_t));
  ++read_position_;
  return true;
}

bool GyroDataParser::ReadNext(MotionItem* item) { return ReadItem(item, sizeof(MotionItem)); }

bool GyroDataParser::ReadNext(RawGyroItem* item) { return ReadItem(item, sizeof(RawGyroItem)); }

}  // namespace extra_info
