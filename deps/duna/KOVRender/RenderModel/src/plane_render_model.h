// An ordinary flat frame (a photo, a video without projection) drawn by a
// plane object through an orthographic camera turned by the plane rotation.
#pragma once

#include <memory>

#include "Engine/Base/OrthographicCamera.h"
#include "render_model.h"
#include "texture_render_object.h"

namespace kovrender {

class PlaneRenderModel : public RenderModel {
 public:
  explicit PlaneRenderModel(RenderModelType type);
  ~PlaneRenderModel() override;

  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) override { return type.GetType() == RenderModelType::PLANE; }
  int RequiredTextureCount(VideoStream stream) const override;
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera_; }
  float PreferredContentAspectRatio() const override;

  const std::shared_ptr<TextureRenderObject>& PlaneObject() const { return planeObject_; }
  const std::shared_ptr<Torvik::OrthographicCamera>& Camera() const { return camera_; }

 protected:
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                            zor::IdxTimed time) override;
  void OnInit() override;
  void OnBeforeRender(const glm::vec4& viewport) override;

 private:
  void applyBoxFiltering();

  std::shared_ptr<TextureRenderObject> planeObject_;
  std::shared_ptr<Torvik::OrthographicCamera> camera_;
};

}  // namespace kovrender
