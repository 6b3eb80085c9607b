// Serializer interfaces: metadata record payload <-> metadata map, and gyro
// record payload <-> gyro item bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metadata_value.h"

namespace extra_info {

class MetadataSerializer {
 public:
  virtual ~MetadataSerializer() = default;
  // Reads the payload into the map; keys the payload does not set stay.
  virtual bool Deserialize(const std::string& payload, MetadataMap* map) = 0;
  // Writes the map into the payload.
  virtual bool Serialize(std::string* payload, const MetadataMap& map) = 0;
  // A readable text of a payload.
  virtual bool DebugStringOfBuffer(const std::string& payload, std::string* text) = 0;
};

class GyroDataSerializer {
 public:
  virtual ~GyroDataSerializer() = default;
  virtual bool Deserialize(const std::vector<uint8_t>& payload, std::vector<uint8_t>* items,
                           int64_t* time_offset, int* gyro_data_type) = 0;
  virtual bool Serialize(const std::vector<uint8_t>& items, int64_t time_offset, int gyro_data_type,
                         std::string* payload) = 0;
};

}  // namespace extra_info
