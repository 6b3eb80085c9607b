/*
 * Holds a metadata map and passes it to the serializer for reading and writing. Without a
 * serializer, Update and Serialize return false while the other methods still work.
 */
#include "metadata_container.h"

#include <utility>

namespace extra_info {

MetadataContainer::MetadataContainer(std::shared_ptr<MetadataSerializer> serializer)
    : serializer_(std::move(serializer)) {}

MetadataContainer::~MetadataContainer() = default;

bool MetadataContainer::Has(const std::string& key) const { return map_.count(key) != 0; }

// The reference points into the map, so it must not be used after the key is deleted.
const MetadataValue& MetadataContainer::Get(const std::string& key) const { return map_.at(key); }

void MetadataContainer::Set(const std::string& key, const MetadataValue& value) { map_[key] = value; }

void MetadataContainer::Delete(const std::string& key) { map_.erase(key); }

bool MetadataContainer::Update(const std::string& payload) {
  if (!serializer_) return false;
  return serializer_->Deserialize(payload, &map_);
}

bool MetadataContainer::Serialize(std::string* payload) const {
  // Cleared first, so that no old bytes remain when there is no serializer.
  payload->clear();
  if (!serializer_) return false;
  return serializer_->Serialize(payload, map_);
}

}  // namespace extra_info
