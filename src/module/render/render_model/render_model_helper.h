// Which render configuration a camera file is rendered with, and which kind
// of rendering a repair entry needs.
#pragma once

#include <memory>

#include "model/meta_data/base_meta_data.h"
#include "model/repair_unit/base_repair_unit.h"
#include "render_model_type.h"

namespace repair {

class RenderModelHelper {
 public:
  // PLANE for null metadata; with an asset description the offsets are
  // resolved and the type may be lowered to PLANE.
  static kovrender::RenderModelType ResolveRenderModelType(const std::shared_ptr<BaseMetaData>& meta,
                                                           bool useExternalMap);
  static BaseRepairUnit::RenderType ResolveRenderType(const std::shared_ptr<BaseRepairUnit>& unit);
};

}  // namespace repair
