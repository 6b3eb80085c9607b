/*
 * Splits a frame into two steps: OnBeforeRender draws the sphere between pov_.Begin and pov_.End,
 * and OnRender then only puts that finished pass on screen. The first must therefore run before
 * the second in each frame.
 */
#include "pov_dynamic_stitch_single_fisheye.h"

#include "equi_render_object.h"
#include "render_programs.h"

namespace kovrender {

PovDynamicStitchSingleFisheyeRenderObject::PovDynamicStitchSingleFisheyeRenderObject(const FisheyeObjectSetup& setup, std::string name)
    : DynamicStatichDoubleFisheyeRenderObject(setup, name) {}

void PovDynamicStitchSingleFisheyeRenderObject::ReleaseRenderResource() {
  pov_.Release();
  DynamicStatichDoubleFisheyeRenderObject::ReleaseRenderResource();
}

int32_t PovDynamicStitchSingleFisheyeRenderObject::InitRenderResource() {
  DynamicStatichDoubleFisheyeRenderObject::InitRenderResource();
  return pov_.Init(appContext_, gfx(), EquiRenderObject::VertexLayout());
}

void PovDynamicStitchSingleFisheyeRenderObject::OnBeforeRender(Torvik::Camera* camera, const glm::vec4& viewport) {
  TextureRenderObject::OnBeforeRender(camera, viewport);
  glm::vec2 size;
  if (!pov_.Begin(gfx(), camera, GetViewport(), setup_.povMode, &size)) return;
  SetPovHeight(float(int32_t(size.y)));
  // The qualified call matters: a plain OnRender would dispatch to this class's override, which
  // draws the pass's quad and not the sphere.
  TextureRenderObject::OnRender(camera);
  pov_.End(gfx(), size);
}

int32_t PovDynamicStitchSingleFisheyeRenderObject::OnRender(Torvik::Camera*) { return pov_.Draw(gfx()); }

}  // namespace kovrender
