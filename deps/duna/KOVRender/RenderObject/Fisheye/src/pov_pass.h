// The offscreen pass of the point-of-view mode: the object is drawn with the
// scene's 4:3 camera into a pooled pass, then stretched onto the 16:9 viewport
// through the compress map of the Remap program.
#pragma once

#include <memory>

#include "Engine/Render/RenderPassPool.h"
#include "Gfx/Gfx.h"
#include "render_model_type.h"

namespace kovrender {

// Size of the offscreen pass for a viewport and camera aspect.
glm::vec2 PovPassSize(float viewportWidth, float viewportHeight, float aspect);

class PovPass {
 public:
  ~PovPass();

  // Makes the pass pool, the quad in the object's vertex layout and the remap pipeline; -1 without the shader.
  int32_t Init(Torvik::AppContext* context, Torvik::Gfx* g, const Torvik::VertexLayout& layout);
  // Opens a pass sized for the viewport; false (nothing opened) when the camera or mode is not 4:3 → 16:9.
  bool Begin(Torvik::Gfx* g, Torvik::Camera* camera, const glm::vec4& viewport, RenderModelType::PovMode mode,
             glm::vec2* size);
  void End(Torvik::Gfx* g, const glm::vec2& size);
  // Draws the last pass through the remap program into the current target.
  int32_t Draw(Torvik::Gfx* g);
  // Returns the pass and drops the pool while their context lives.
  void Release();

  const Torvik::RenderPassItem& PassItem() const { return passItem_; }
  glm::vec4 QuadFsParams() const { return quadFsParams_; }

 private:
  std::unique_ptr<Torvik::RenderPassPool> passPool_;
  Torvik::RenderPassItem passItem_;
  glm::mat4 quadVsParams_{1.0f};
  glm::vec4 quadFsParams_{0.0f};
  Torvik::DrawState quadDrawState_;
  float lastPassWidth_ = 0.0f;
  float lastPassHeight_ = 0.0f;
};

}  // namespace kovrender
