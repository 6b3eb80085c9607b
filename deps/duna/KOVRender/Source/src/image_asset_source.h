// The frame source of one image asset: the picture decoded, uploaded into
// one RGB or RGBA texture and presented as a group of one media texture,
// turned by the EXIF orientation.
#pragma once

#include <functional>
#include <memory>

#include "Gfx/Gfx.h"
#include "Gfx/TextureSetup.h"
#include "image_asset.h"
#include "source.h"
#include "texture_util.h"

namespace kovrender {

class ImageAssetSource : public Source {
 public:
  using UpdateCallback = std::function<void(const std::shared_ptr<MediaTextureGroup>&)>;

  explicit ImageAssetSource(const std::shared_ptr<ImageAsset>& asset) : asset_(asset) {}

  bool Init() override;
  void Destroy() override;
  // True between a successful Init and the first Update.
  bool PrepareAndCheckUpdate(int* out) override;
  // On the thread that owns appContext_.
  void Update() override;
  std::shared_ptr<MediaTextureGroup> GetPresentingFrameGroup() override { return presentingFrameGroup_; }
  void SetExtraFlag(bool) override {}

  // Called at the end of every Update.
  UpdateCallback updateCallback_;

 private:
  std::shared_ptr<ImageAsset> asset_;
  bool initialized_ = false;
  std::shared_ptr<MediaTextureGroup> presentingFrameGroup_;
};

// Rotation in degrees of an EXIF orientation text: 3, 6 and 8 turn; anything
// else, a text that is no number included, does not.
double RotationOfExifOrientation(const std::string& text);

// A texture of the asset's picture; the hint must be RGBA8 or RGB8. Loads
// the asset's bytes when it holds none. Invalid on failure.
Torvik::Id CreateTextureWithAsset(Torvik::Gfx& gfx, ImageAsset* asset, const Torvik::TextureSetup& hint,
                                  Torvik::TextureSetup& outSetup, ReverseUpsideDown reverse);

}  // namespace kovrender
