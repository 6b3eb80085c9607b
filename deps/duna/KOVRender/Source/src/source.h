// The base of the frame sources that hand texture groups to a render model,
// and the decision that maps an asset's information to its render configuration.
#pragma once

#include <memory>

#include "asset_info.h"
#include "offset_util.h"
#include "render_model_type.h"

namespace Torvik {
class AppContext;
}

namespace kovrender {

class MediaTextureGroup;

class Source {
 public:
  virtual ~Source() = default;

  virtual bool Init() = 0;
  virtual void Destroy() = 0;
  // True when a new frame group can be presented.
  virtual bool PrepareAndCheckUpdate(int* out) = 0;
  virtual void Update() = 0;
  virtual std::shared_ptr<MediaTextureGroup> GetPresentingFrameGroup() = 0;
  virtual void SetExtraFlag(bool) {}

  // The requested configuration with its AUTO type, offsets and camera
  // switches resolved for the asset.
  static RenderModelType ResolveRenderModelType(const AssetInfo& info, const OffsetConvertOptions& options,
                                                const RenderModelType& requested);

  // The render thread's engine context; set by the owner before Init.
  Torvik::AppContext* appContext_ = nullptr;

 protected:
  bool flag_ = false;
};

}  // namespace kovrender
