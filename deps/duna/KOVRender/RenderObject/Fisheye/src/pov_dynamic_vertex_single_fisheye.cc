/*
 * Runs the lens object's normal texture drawing inside pov_'s pass during OnBeforeRender, so that
 * OnRender has just a quad left to draw. When Begin refuses the camera or mode, nothing is drawn
 * offscreen.
 */
#include "pov_dynamic_vertex_single_fisheye.h"

#include "render_programs.h"

namespace kovrender {

PovDynamicVertexSingleFisheyeRenderObject::PovDynamicVertexSingleFisheyeRenderObject(const FisheyeObjectSetup& setup, uint64_t lensIndex, std::string name)
    : DynamicVertexSingleFisheyeRenderObject(setup, lensIndex, std::move(name)) {}

void PovDynamicVertexSingleFisheyeRenderObject::ReleaseRenderResource() {
  // The borrowed pass goes back first, while the context behind its pool still lives.
  pov_.Release();
  DynamicVertexSingleFisheyeRenderObject::ReleaseRenderResource();
}

int32_t PovDynamicVertexSingleFisheyeRenderObject::InitRenderResource() {
  DynamicVertexSingleFisheyeRenderObject::InitRenderResource();
  return pov_.Init(appContext_, gfx(), SingleFisheyeMeshLayout());
}

void PovDynamicVertexSingleFisheyeRenderObject::OnBeforeRender(Torvik::Camera* camera, const glm::vec4& viewport) {
  TextureRenderObject::OnBeforeRender(camera, viewport);
  glm::vec2 size;
  if (!pov_.Begin(gfx(), camera, GetViewport(), setup_.povMode, &size)) return;
  // Truncated in the same way as Begin truncates the pass height, so both use the same whole
  // number.
  SetPovHeight(float(int32_t(size.y)));
  TextureRenderObject::OnRender(camera);
  pov_.End(gfx(), size);
}

int32_t PovDynamicVertexSingleFisheyeRenderObject::OnRender(Torvik::Camera*) { return pov_.Draw(gfx()); }

}  // namespace kovrender
