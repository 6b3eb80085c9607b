// Asset information fields that every asset kind fills the same way.
#pragma once

#include "asset.h"
#include "asset_info.h"
#include "metadata/metadata_value.h"

namespace kovrender {

// The kind flags, picture size and path, asked of the asset itself.
void FillAssetShape(const Asset& asset, AssetInfo& info);
// The six words of a window-crop value: source size, target size, offset;
// a value shorter than six words, sides outside 16..16384 or an offset
// beyond 16384 either way set none of them.
void FillWindowCrop(const extra_info::MetadataValue& value, AssetInfo& info);
// The two words of a resolution-size value; none when shorter than 8 bytes
// or a side is outside 16..16384.
void FillResolutionSize(const extra_info::MetadataValue& value, AssetInfo& info);
// The fields read from one metadata key each (original offsets, firmware,
// crop, selfie and posture flags, resolution, field of view, gyro types,
// newer offsets, sensor and capture codes), each when its key is present.
void FillKeyedFields(const Asset& asset, AssetInfo& info);

}  // namespace kovrender
