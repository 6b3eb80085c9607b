// The whole sphere flattened into one equirectangular or Mercator image
// through an orthographic camera, turned by a sphere rotation the client or
// the rotation controller sets; one object per video stream.
#pragma once

#include <memory>

#include "Engine/Base/OrthographicCamera.h"
#include "feature_render_model.h"
#include "sphere_rotate_controller.h"

namespace kovrender {

// Acts as the rotation target of its own controller: the controller is built with this model and
// can turn the sphere through SetSphereRotation, the same entry a client uses.
class PlaneStitchingRenderModel : public FeatureRenderModel, public SphereRotationTarget {
 public:
  explicit PlaneStitchingRenderModel(const RenderModelType& type);
  ~PlaneStitchingRenderModel() override;

  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) override;
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera_; }
  void EnableInteraction(Torvik::InteractionDispatcher* dispatcher) override;
  void DisableInteraction(Torvik::InteractionDispatcher* dispatcher) override;
  void UpdateInteractionArea(Torvik::InteractionDispatcher* dispatcher, const glm::vec4& rect, int order) override;
  float PreferredContentAspectRatio() const override;

  // View points are fractions of the full map, with y growing downwards. Both conversions stop on
  // a failed check if there is no active object.
  bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) override;
  bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) override;
  // Replaces the facing but leaves the sphere rotation alone.
  void UpdateDefaultFacing(ZorvaCamera::Facing facing) override;
  ZorvaCamera::Facing GetCurrentDefaultFacing() const override { return defaultFacing_; }

  // Sets the whole rotation and does not add to the previous one; a caller wanting a relative turn
  // has to start from GetSphereRotation().
  void SetSphereRotation(const glm::mat4& rotation) override;
  glm::mat4 GetSphereRotation() const override { return sphereRotation_; }
  // Computed afresh for the current frame's time, so the result should not be kept across frames.
  glm::mat4 GetLogoTransform() const;
  SphereRotateController& RotateController() { return *rotateController_; }

 protected:
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                            zor::IdxTimed time) override;
  void OnInit() override;
  void OnBeforeRender(const glm::vec4& viewport) override;
  std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                      VideoStream stream) override;

 private:
  // Needed after every build of the objects, because it also attaches the features.
  void ApplyStateToObject();
  void applyObjectRotation();

  std::shared_ptr<Torvik::OrthographicCamera> camera_;
  // Taken from the type at construction; a later UpdateModel does not change it.
  ZorvaCamera::Facing defaultFacing_;
  // Identity until set, so at first the facing alone turns the objects.
  glm::mat4 sphereRotation_{1.0f};
  // Created in the constructor and held until destruction, so RotateController() can dereference
  // it throughout.
  std::unique_ptr<SphereRotateController> rotateController_;
};

}  // namespace kovrender
