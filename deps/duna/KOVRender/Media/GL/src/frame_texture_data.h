// One decoded time point on its way into the renderer: the media texture and
// sample of each image, and CPU side data that later stages of the frame add.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "asset/idx_timed.h"
#include "asset/media_sample.h"
#include "image_cpu_data.h"
#include "llog.h"

namespace kovrender {

class MediaTexture;

struct TextureData {
  std::shared_ptr<MediaTexture> mediaTexture;  // may be empty
  std::shared_ptr<zor::MediaSample> sample;    // may be empty
  int32_t subPart = 0;  // 0 whole image; 1, 2 the halves of one virtual texture
};

class FrameTextureData {
 public:
  explicit FrameTextureData(const std::vector<TextureData>& textureDatas) : textureDatas_(textureDatas) {}

  // The source's entries at the given indices, its side data, no quaternion.
  static std::shared_ptr<FrameTextureData> MakeWithSubParts(const std::shared_ptr<FrameTextureData>& source,
                                                            const std::vector<unsigned>& indices);

  int GetTextureDataCount() const { return static_cast<int>(textureDatas_.size()); }
  const TextureData& GetTextureData(int index) const;
  const std::vector<TextureData>& GetTextureDatas() const { return textureDatas_; }

  // Of the first entry's sample; segment 0 at 0 s (serial id -1) without one.
  zor::IdxTimed GetSrcIdxTimed() const;
  int GetSrcSerialId() const;
  // The media texture's size, else the sample frame's.
  int GetTextureWidth() const;
  int GetTextureHeight() const;

  std::shared_ptr<ImageCPUData> GetSideDataByUsage(ImageCPUData::Usage usage) const;
  // At most one per usage.
  void AddSideData(const std::shared_ptr<ImageCPUData>& sidedata);
  bool HasSideData(ImageCPUData::Usage usage) const;
  void RemoveAllSideData() { sideDatas_.clear(); }

  // The caller owns the copy.
  FrameTextureData* Clone() const { return new FrameTextureData(*this); }

  const glm::quat& GetStabQuatFromStillwake() const {
    CHECK(stabQuatFromStillwake_.has_value());
    return *stabQuatFromStillwake_;
  }
  std::optional<glm::quat> stabQuatFromStillwake_;

 private:
  const TextureData& first() const;

  std::vector<TextureData> textureDatas_;
  std::vector<std::shared_ptr<ImageCPUData>> sideDatas_;
};

}  // namespace kovrender
