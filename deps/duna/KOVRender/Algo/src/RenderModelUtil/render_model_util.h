// The stitcher of a render configuration: whether a new one is needed, and
// making one from the configuration.
#pragma once

#include <memory>

#include "dynamic_stitcher.h"
#include "render_model_type.h"

namespace Torvik {
class AppContext;
}

namespace kovrender {

class RenderModelUtil {
 public:
  static bool IsNewStitcherRequired(const RenderModelType& oldType, const RenderModelType& newType);
  static std::shared_ptr<DynamicStitcher> CreateStitcher(const RenderModelType& type, Torvik::AppContext* context);
};

}  // namespace kovrender
