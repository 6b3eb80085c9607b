// Readers of the oldest cameras' fixed-layout metadata: a photo's maker note
// and the 192-byte block of a video's data sample. They only read.
#pragma once

#include <string>

#include "metadata/metadata_serializer.h"

namespace extra_info {

// Sets "offset", "gyro" and "serial_number". False, with the map unchanged,
// for a payload shorter than its layout or a lens count beyond the record.
class PellV1PhotoSerializer : public MetadataSerializer {
 public:
  bool Deserialize(const std::string& payload, MetadataMap* map) override;
  bool Serialize(std::string* payload, const MetadataMap& map) override;
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override;
};

// Sets "offset", "gps" and "serial_number"; refuses like the photo reader.
class PellV1VideoSerializer : public MetadataSerializer {
 public:
  bool Deserialize(const std::string& payload, MetadataMap* map) override;
  bool Serialize(std::string* payload, const MetadataMap& map) override;
  bool DebugStringOfBuffer(const std::string& payload, std::string* text) override;
};

}  // namespace extra_info
