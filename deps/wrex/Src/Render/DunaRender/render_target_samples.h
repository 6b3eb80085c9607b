// The sample count of an offscreen target for what a model draws. Flat
// models fill the viewport with one quad (letterbox bars lie on pixel
// boundaries), so multisampling smooths nothing there and one sample without
// a depth buffer gives the same picture; meshes seen in perspective, logos,
// stickers, composites and planes turned off the right angles keep four
// samples and depth.
#pragma once

#include "feature_render_model.h"
#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "render_model.h"

namespace wrex::frender {

// Samples of the target when the model needs edge smoothing.
constexpr int kEdgeSamples = 4;

inline bool DrawsGeometryEdges(const kovrender::RenderModel& model) {
  auto& m = const_cast<kovrender::RenderModel&>(model);
  if (m.ToCompositeRenderModel()) return true;
  if (const auto* plane = dynamic_cast<const kovrender::PlaneRenderModel*>(&model))
    return plane->GetRenderModelType().planeRotationDegree_ % 90 != 0;
  if (const auto* stitching = dynamic_cast<const kovrender::PlaneStitchingRenderModel*>(&model))
    return stitching->GetLogoFeatureState().enabled || !stitching->GetStickerFeatureState().stickers.empty();
  return true;  // spheres and anything unknown
}

// 1 or kEdgeSamples; a null model (nothing drawn but the clear colour) needs one.
inline int TargetSamplesFor(const kovrender::RenderModel* model) {
  return model && DrawsGeometryEdges(*model) ? kEdgeSamples : 1;
}

}  // namespace wrex::frender
