/*
 * Holds the images of one time point and answers for source time, serial id and size from the
 * first entry alone. Side data sits beside the entries and is looked up by usage. Both are held
 * through shared pointers, so derived objects refer to the same textures, samples and side data.
 */
#include "frame_texture_data.h"

#include "media_texture.h"

namespace kovrender {

// Indices may reorder or repeat entries: {1, 1} gives two entries that both refer to the source's
// second image. The side data list is copied, so adding to one object later does not show in the
// other.
std::shared_ptr<FrameTextureData> FrameTextureData::MakeWithSubParts(const std::shared_ptr<FrameTextureData>& source,
                                                                     const std::vector<unsigned>& indices) {
  CHECK(source != nullptr);
  const size_t count = source->textureDatas_.size();
  std::vector<TextureData> entries;
  for (unsigned index : indices) {
    CHECK(index < count);
    entries.push_back(source->textureDatas_[index]);
  }
  auto out = std::make_shared<FrameTextureData>(entries);
  out->sideDatas_ = source->sideDatas_;
  return out;
}

const TextureData& FrameTextureData::GetTextureData(int index) const {
  CHECK(index >= 0 && index < static_cast<int>(textureDatas_.size())) << "bad index: " << index;
  return textureDatas_[index];
}

const TextureData& FrameTextureData::first() const {
  CHECK(!textureDatas_.empty()) << "frame texture data without entries";
  return textureDatas_[0];
}

// The fallback covers a missing sample or missing metadata. An empty entry list still fails the
// check in first().
zor::IdxTimed FrameTextureData::GetSrcIdxTimed() const {
  const TextureData& entry = first();
  if (!entry.sample || !entry.sample->meta) return zor::IdxTimed(0, 0.0);
  return entry.sample->meta->srcIdxTimed;
}

int FrameTextureData::GetSrcSerialId() const {
  const TextureData& entry = first();
  if (!entry.sample || !entry.sample->meta) return -1;
  return entry.sample->meta->repeatKeyC;
}

int FrameTextureData::GetTextureWidth() const {
  const TextureData& entry = first();
  if (entry.mediaTexture) return entry.mediaTexture->GetWidth();
  if (entry.sample && entry.sample->GetFrame()) return entry.sample->GetFrame()->width;
  CHECK(false) << "get texture width fail, FrameTextureData both no MediaTexture and no MediaSample";
  return 0;
}

int FrameTextureData::GetTextureHeight() const {
  const TextureData& entry = first();
  if (entry.mediaTexture) return entry.mediaTexture->GetHeight();
  if (entry.sample && entry.sample->GetFrame()) return entry.sample->GetFrame()->height;
  CHECK(false) << "get texture height fail, FrameTextureData both no MediaTexture and no MediaSample";
  return 0;
}

std::shared_ptr<ImageCPUData> FrameTextureData::GetSideDataByUsage(ImageCPUData::Usage usage) const {
  for (const auto& side : sideDatas_) {
    if (side->GetUsage() == usage) return side;
  }
  return nullptr;
}

void FrameTextureData::AddSideData(const std::shared_ptr<ImageCPUData>& sidedata) {
  CHECK(sidedata != nullptr);
  // A second item of the same usage fails here instead of replacing the first. Only
  // RemoveAllSideData() makes room, and it clears every usage.
  CHECK(!HasSideData(sidedata->GetUsage())) << "sidedata with usage: " << static_cast<int>(sidedata->GetUsage());
  sideDatas_.push_back(sidedata);
}

bool FrameTextureData::HasSideData(ImageCPUData::Usage usage) const { return GetSideDataByUsage(usage) != nullptr; }

}  // namespace kovrender
