// The render object of one video stream of a sphere or plane stitching
// model, with the stitcher and stitch fusion slots the model keeps for it.
#pragma once

#include <memory>

#include "Core/AppContext.h"
#include "equi_render_object.h"
#include "render_model_type.h"
#include "spherical_render_object.h"
#include "stabilizer.h"

namespace kovrender {

class DynamicStitcher;
class StitchFusion;

struct StreamSlots {
  std::shared_ptr<DynamicStitcher>& stitcher;
  std::shared_ptr<StitchFusion>& fusion;
};

// Makes the object (equirectangular when `equi`, else the fisheye factory's)
// and lends it the slots' stitcher and fusion, making them when missing.
std::shared_ptr<SphericalRenderObject> CreateStreamObject(const void* model, const RenderModelType& modelType,
                                                          const RenderModelType& config, bool stabilizerEnabled,
                                                          VideoStream stream, bool equi, Torvik::AppContext* context,
                                                          const std::shared_ptr<Stabilizer>& stabilizer,
                                                          StreamSlots slots);

// The first orientation quaternion of an object, identity without one.
glm::quat RotationStateOf(const std::shared_ptr<SphericalRenderObject>& object);

}  // namespace kovrender
