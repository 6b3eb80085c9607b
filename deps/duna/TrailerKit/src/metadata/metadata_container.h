// A metadata map together with the serializer that reads and writes it.
#pragma once

#include <memory>
#include <string>

#include "metadata_serializer.h"
#include "metadata_value.h"

namespace extra_info {

class MetadataContainer {
 public:
  explicit MetadataContainer(std::shared_ptr<MetadataSerializer> serializer);
  virtual ~MetadataContainer();

  bool Has(const std::string& key) const;
  // Throws std::out_of_range for a missing key; test with Has first.
  const MetadataValue& Get(const std::string& key) const;
  void Set(const std::string& key, const MetadataValue& value);
  void Delete(const std::string& key);

  // Reads a record payload into the map; keys it does not set keep their values.
  bool Update(const std::string& payload);
  // Writes the map into a record payload.
  bool Serialize(std::string* payload) const;

 private:
  MetadataMap map_;
  std::shared_ptr<MetadataSerializer> serializer_;
};

}  // namespace extra_info
