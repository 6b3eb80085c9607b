// Draws one render model into a target: converts frame textures the render
// objects cannot sample, renders composite models sub-model by sub-model
// into pooled passes and runs the model's post filters, inside the model's
// pass or as a chain of offscreen passes.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "Core/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "color_convert_cache.h"
#include "media_texture_group.h"
#include "render_model.h"

namespace kovrender {

class SceneRenderer {
 public:
  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  void Init(Torvik::AppContext* context, Torvik::RenderPassItem* target);
  void Destroy();
  void SetClearColor(const glm::vec4& color) { clearColor_ = color; }
  // The owner may replace the target at any time; null is the default frame buffer.
  void SetRenderTarget(Torvik::RenderPassItem* target) { renderPassItem_ = target; }
  void RenderClearColor();
  void Render(const glm::vec4& viewport, RenderModel* model);
  void Render(RenderModel* model, const glm::vec4& viewport, Torvik::TextureWrapMode::Code wrap,
              Torvik::RenderPassItem* target);
  void UpdateTextureGroup(RenderModel* model, std::shared_ptr<MediaTextureGroup> group);
  bool IsMediaTextureNeedsConvert(const std::shared_ptr<MediaTextureGroup>& group);
  std::shared_ptr<MediaTextureGroup> ConvertMediaTextureGroup(const std::shared_ptr<MediaTextureGroup>& group);
  // The rectangle (normalised, 0 to 1 over the output) inside the visible
  // disc of a sphere model seen from outside.
  static bool TryInscribeRecInSphere(RenderModel* model, const glm::vec2& size, glm::vec4& rect);

  Torvik::RenderPassPool* RenderPool() const { return renderPassPool_.get(); }
  Torvik::RenderPassPool* ConvertPool() const { return convertPassPool_.get(); }

 protected:
  Torvik::Gfx* gfx();

 private:
  // Renders the sub-models of a composite into passes of the render pool (kept in `used`).
  void renderSubModels(RenderModel* model, const glm::vec4& viewport, std::vector<Torvik::RenderPassItem>& used);
  Torvik::RenderPassItem fetch(int width, int height, Torvik::TextureWrapMode::Code wrap);

  glm::vec4 clearColor_{0.1f, 0.1f, 0.1f, 1.0f};
  std::unique_ptr<Torvik::RenderPassPool> convertPassPool_;
  std::unique_ptr<ColorConvertCache> colorConvertCache_;
  std::unique_ptr<Torvik::RenderPassPool> renderPassPool_;
  Torvik::RenderPassItem* renderPassItem_ = nullptr;
  Torvik::AppContext* appContext_ = nullptr;
};

}  // namespace kovrender
