// Which render configuration a camera file is rendered with, the model that
// draws it, which kind of rendering a repair entry needs, and the default
// view of half-fisheye pictures.
#pragma once

#include <memory>

#include "model/meta_data/base_meta_data.h"
#include "model/repair_unit/base_repair_unit.h"
#include "render_model_type.h"

namespace kovrender {
class RenderModel;
class BaseCameraController;
}  // namespace kovrender

namespace repair {

class RenderModelHelper {
 public:
  // PLANE for null metadata; with an asset description the offsets are
  // resolved and the type may be lowered to PLANE.
  static kovrender::RenderModelType ResolveRenderModelType(const std::shared_ptr<BaseMetaData>& meta,
                                                           bool useExternalMap);
  // Null for a configuration without a model kind; AUTO gives a plane model.
  static std::shared_ptr<kovrender::RenderModel> CreateRenderModel(const kovrender::RenderModelType& type);
  static BaseRepairUnit::RenderType ResolveRenderType(const std::shared_ptr<BaseRepairUnit>& unit);
  // Whether the recording's camera wrote the offset of two lenses to be stitched, but that offset
  // cannot be used (refused when read, or by the stitching), so that it renders flat.
  static bool LensDataUnusable(const std::shared_ptr<BaseMetaData>& meta);
  // Looks straight down, turned upright.
  static void SetupHalfFisheyeDefaultCameraController(const std::shared_ptr<kovrender::BaseCameraController>& controller);
};

}  // namespace repair
