// A 360-degree recording shown as the inside of a sphere through a
// perspective camera that a camera controller steers; one object per video
// stream, with the stitchers and fusion instances they use.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "Engine/Base/RectilinearCamera.h"
#include "base_camera_controller.h"
#include "feature_render_model.h"
#include "sphere_rotate_controller.h"

namespace kovrender {

class SphereRenderModel : public FeatureRenderModel {
 public:
  explicit SphereRenderModel(const RenderModelType& type);
  // The controller must not be null and may be shared with the caller. With controllerInteraction
  // false, the three interaction methods leave the dispatcher alone.
  SphereRenderModel(const RenderModelType& type, const std::shared_ptr<BaseCameraController>& controller,
                    bool controllerInteraction);
  ~SphereRenderModel() override;

  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) override;
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera_; }
  void EnableInteraction(Torvik::InteractionDispatcher* dispatcher) override;
  void DisableInteraction(Torvik::InteractionDispatcher* dispatcher) override;
  void UpdateInteractionArea(Torvik::InteractionDispatcher* dispatcher, const glm::vec4& rect, int order) override;
  // This is what the DEFAULT content mode resolves to, so the controller's aspect follows the
  // viewport unless another mode is chosen.
  RenderModelType::ContentMode GetDefaultContentMode() const override { return RenderModelType::SPHERE_SCALE_TO_FILL; }
  float PreferredContentAspectRatio() const override;

  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override;
  bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) override;
  bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) override;
  void UpdateDefaultFacing(ZorvaCamera::Facing facing) override;
  ZorvaCamera::Facing GetCurrentDefaultFacing() const override { return defaultFacing_; }

  // Returns the member itself, so a caller can replace the controller. A replacement must not be
  // null, and it has to bring its own facing rotation and gyro filter, which are otherwise set
  // only by the constructor, UpdateDefaultFacing and SetStablizer.
  std::shared_ptr<BaseCameraController>& GetCameraController() { return cameraController_; }
  const std::shared_ptr<Torvik::PerspectiveCamera>& Camera() const { return camera_; }

 protected:
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                            zor::IdxTimed time) override;
  void OnInit() override;
  void OnBeforeRender(const glm::vec4& viewport) override;
  std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                      VideoStream stream) override;

 private:
  // Leaves the features detached; UpdateModel attaches them again after this call.
  void RebuildObject(const RenderModelType& type, bool stabilizerEnabled);

  std::shared_ptr<Torvik::PerspectiveCamera> camera_;
  std::shared_ptr<BaseCameraController> cameraController_;
  bool controllerInteraction_;
  // Made for the current main object, so it has to be renewed whenever that object is rebuilt.
  std::shared_ptr<SphericalObjectController> objectController_;
  // Kept in step with the controller's facingRotation.
  ZorvaCamera::Facing defaultFacing_;
  // Set by a texture update and cleared by the next OnBeforeRender, so several renders of one
  // frame count it as new only once.
  bool newFrame_ = false;
  // Empty until SetStablizer is first called, then fixed to that caller's thread.
  std::optional<std::thread::id> stabilizerThread_;
};

}  // namespace kovrender
