// The shapes in which asset code reads metadata values (little-endian).
#pragma once

#include <cstdint>
#include <string>

#include "metadata/metadata_value.h"

namespace kovrender {

// The first up to 4 bytes over a zeroed 32-bit integer.
inline int32_t MetaInt(const extra_info::MetadataValue& v) { return v.As<int32_t>(); }
// The first up to 8 bytes over a zeroed 64-bit integer.
inline int64_t MetaLong(const extra_info::MetadataValue& v) { return v.As<int64_t>(); }
// Bit 0 of the first byte; empty is false.
inline bool MetaBool(const extra_info::MetadataValue& v) { return v.length() > 0 && (v.data()[0] & 1); }
inline std::string MetaText(const extra_info::MetadataValue& v) { return v.ToString(); }
// n consecutive 32-bit integers; words beyond the value read as 0.
void MetaInts(const extra_info::MetadataValue& v, int32_t* out, int n);
// Two 32-bit integers, only when at least 8 bytes are present.
bool MetaPair(const extra_info::MetadataValue& v, int32_t& first, int32_t& second);

}  // namespace kovrender
