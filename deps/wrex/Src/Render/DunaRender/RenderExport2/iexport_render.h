// Base of the export's renderers: the colour stamp of output frames and the
// callback that takes every finished output sample.
#pragma once

#include <functional>
#include <memory>

#include "asset/media_sample.h"
#include "wrex_frame_util.h"

namespace wrex::frender {

class IExportRender : public IFrameUtil {
 public:
  using RenderOutputCallback = std::function<void(const std::shared_ptr<zor::MediaSample>&, bool isCutscene)>;
  ~IExportRender() override = default;

  RenderOutputCallback renderOutputCallback_;
};

}  // namespace wrex::frender
