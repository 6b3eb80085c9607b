// JSON form of the metadata record (older files).
#pragma once

#include "metadata_serializer.h"

namespace extra_info {

class CppJsonSerializer : public MetadataSerializer {
 public:
  bool Deserialize(const std::string& payload, MetadataMap* map) override;
  // Compact JSON, members of every object in ascending name order.
  bool Serialize(std::string* payload, const MetadataMap& map) override;
  // The payload is its own text.
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override;
};

}  // namespace extra_info
