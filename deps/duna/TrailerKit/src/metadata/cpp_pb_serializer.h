// Protobuf form of the metadata record (through the key registry) and of
// the version-2 gyro record.
#pragma once

#include "metadata_serializer.h"

namespace extra_info {

class CppPbSerializer : public MetadataSerializer, public GyroDataSerializer {
 public:
  CppPbSerializer();
  ~CppPbSerializer() override;

  bool Deserialize(const std::string& payload, MetadataMap* map) override;
  bool Serialize(std::string* payload, const MetadataMap& map) override;
  // The payload as indented JSON, every primitive field printed.
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override;

  bool Deserialize(const std::vector<uint8_t>& payload, std::vector<uint8_t>* items, int64_t* time_offset,
                   int* gyro_data_type) override;
  bool Serialize(const std::vector<uint8_t>& items, int64_t time_offset, int gyro_data_type,
                 std::string* payload) override;
};

}  // namespace extra_info
