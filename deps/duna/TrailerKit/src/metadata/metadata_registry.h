// The key registry: one getter (message -> map entries) and one setter
// (map value -> message) per metadata key.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "extra_info.pb.h"
#include "metadata_value.h"

namespace extra_info {

using MetadataGetter = std::function<void(const zorvalen::messages::ExtraMetadata&, MetadataMap*)>;
using MetadataSetter = std::function<void(const MetadataValue&, zorvalen::messages::ExtraMetadata*)>;
using MetadataItems = std::map<std::string, std::pair<MetadataGetter, MetadataSetter>>;

// The process-wide registry. Filled on the first call (concurrent first
// callers wait for it), read-only afterwards.
const MetadataItems& GetMetadataItems();

}  // namespace extra_info
