/*
 * Builds the render object of a video stream and fits it with the stitcher and fusion it asks for.
 * These live in slots owned by the caller, so they can outlast the object: a filled slot is
 * reused, an empty one is filled, and one the new fisheye object has no use for is cleared. To
 * force a new stitcher or fusion, the caller must empty the slot first.
 */
#include "stream_objects.h"

#include "dynamic_stitcher.h"
#include "fisheye_render_object.h"
#include "llog.h"
#include "render_model_util.h"
#include "stitch_fusion.h"

namespace kovrender {

namespace {

void LogCreated(const void* model, VideoStream stream, const void* object) {
  LOG(1) << "render model: " << (model ? model : "null") << " create "
         << (stream == VideoStream::kMain ? "main" : "secondary") << " object: " << (object ? object : "null");
}

}  // namespace

// StreamSlots is passed by value but holds references, so filling or resetting a slot here changes
// the caller's own pointers.
std::shared_ptr<SphericalRenderObject> CreateStreamObject(const void* model, const RenderModelType& modelType,
                                                          const RenderModelType& config, bool stabilizerEnabled,
                                                          VideoStream stream, bool equi, Torvik::AppContext* context,
                                                          const std::shared_ptr<Stabilizer>& stabilizer,
                                                          StreamSlots slots) {
  // An equirectangular object needs neither stitcher nor fusion, so this path returns without
  // touching the slots.
  if (equi) {
    std::shared_ptr<SphericalRenderObject> object(EquiRenderObject::CreateObject(config, stream));
    LogCreated(model, stream, object.get());
    return object;
  }
  std::shared_ptr<FisheyeRenderObject> object = FisheyeRenderObject::CreateObject(config, stabilizerEnabled, stream);
  LogCreated(model, stream, object.get());
  // Returns before the slots are changed, so a failed creation leaves the existing stitcher and
  // fusion in place.
  if (!object) return nullptr;
  if (object->UsesDynamicStitcher()) {
    if (slots.stitcher)
      LOG(1) << "use existing stitcher";
    else
      slots.stitcher = RenderModelUtil::CreateStitcher(modelType, context);
  } else {
    slots.stitcher.reset();
  }
  if (object->UsesStitchFusion()) {
    if (slots.fusion)
      LOG(1) << "use existing fusion instance";
    else
      slots.fusion = std::make_shared<StitchFusion>(modelType.GetHWAccelFlags());
  } else {
    slots.fusion.reset();
  }
  // Done for a reused stitcher as well, since it may still carry the stabiliser and vertex
  // preference of the previous configuration.
  if (slots.stitcher) {
    slots.stitcher->SetStabilizer(stabilizer);
    slots.stitcher->SetEnableStillwake(modelType.GetPreferDynamicVertex());
  }
  // The object shares ownership with the slots; either pointer is null when the object does not
  // use that part.
  object->stitcher_ = slots.stitcher;
  object->fusion_ = slots.fusion;
  return object;
}

// glm's quaternion constructor takes w first, so (1, 0, 0, 0) is no rotation.
glm::quat RotationStateOf(const std::shared_ptr<SphericalRenderObject>& object) {
  return object ? object->rotationState : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace kovrender
