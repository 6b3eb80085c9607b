// Hands out the items of one gyro record payload, one by one or all at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gyro_items.h"
#include "metadata_serializer.h"

namespace extra_info {

class GyroDataParser {
 public:
  // The payload holds the items directly.
  GyroDataParser(bool raw, int64_t time_offset);
  // The payload is decoded by the serializer (version-2 gyro record).
  GyroDataParser(std::shared_ptr<GyroDataSerializer> serializer, bool raw);
  virtual ~GyroDataParser();

  bool ParseFromBuffer(std::vector<uint8_t>&& payload);
  // The item bytes; the caller may move them out.
  std::vector<uint8_t>& TakeGyroBuffer() { return items_; }
  bool ReadNext(MotionItem* item);
  bool ReadNext(RawGyroItem* item);

  int64_t item_count() const { return item_count_; }
  int64_t time_offset() const { return time_offset_; }
  int gyro_data_type() const { return gyro_data_type_; }
  int64_t last_timestamp() const { return last_timestamp_; }

 private:
  bool ReadItem(void* out, int size);

  std::vector<uint8_t> items_;
  int64_t item_count_ = 0;
  int64_t time_offset_ = 0;
  int gyro_data_type_ = -1;
  int read_position_ = 0;
  int64_t last_timestamp_ = 0;
  std::shared_ptr<GyroDataSerializer> serializer_;
  bool raw_ = false;
  int item_size_ = 0;
};

}  // namespace extra_info
