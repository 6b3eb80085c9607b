// A 360-degree recording shown as the inside of a sphere through a
// perspective camera that a camera controller steers; one object per video
// stream, with the stitchers and fusion instances they use.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "Engine/Base/RectilinearCamera.h"
#include "base_camera_controller.h"
#include "render_model.h"
#include "scene_features.h"
#include "sphere_rotate_controller.h"
#include "spherical_render_object.h"
#include "stream_objects.h"

namespace kovrender {

class DynamicStitcher;
class StitchFusion;

class SphereRenderModel : public RenderModel,
                          public LogoFeature,
                          public StabilizerFeature,
                          public StickerFeature,
                          public SphereSceneFeature,
                          public FacingControlFeature {
 public:
  explicit SphereRenderModel(const RenderModelType& type);
  SphereRenderModel(const RenderModelType& type, const std::shared_ptr<BaseCameraController>& controller,
                    bool controllerInteraction);
  ~SphereRenderModel() override;

  void UpdateModel(const RenderModelType& type) override;
  bool SupportModel(const RenderModelType& type) override;
  int RequiredTextureCount(VideoStream stream) const override;
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera_; }
  void EnableInteraction(Torvik::InteractionDispatcher* dispatcher) override;
  void DisableInteraction(Torvik::InteractionDispatcher* dispatcher) override;
  void UpdateInteractionArea(Torvik::InteractionDispatcher* dispatcher, const glm::vec4& rect, int order) override;
  RenderModelType::ContentMode GetDefaultContentMode() const override { return RenderModelType::SPHERE_SCALE_TO_FILL; }
  float PreferredContentAspectRatio() const override;
  glm::quat GetRotationStateOfMainObject() const override { return RotationStateOf(ActiveObject()); }

  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override;
  const StabilizerFeatureState& GetStabilizerFeatureState() const override {
    return stabilizerFeature_->GetStabilizerFeatureState();
  }
  void EnableLogoFeature(bool enabled) override { logoFeature_->EnableLogoFeature(enabled); }
  void SetLogoSize(float size) override { logoFeature_->SetLogoSize(size); }
  void SetLogoPosition(const glm::vec3& position) override { logoFeature_->SetLogoPosition(position); }
  void UpdateLogoImage(const std::shared_ptr<ImageAsset>& image) override { logoFeature_->UpdateLogoImage(image); }
  const LogoFeatureState& GetLogoFeatureState() const override { return logoFeature_->GetLogoFeatureState(); }
  int AddSticker(const StickerSetup& setup) override { return stickerFeature_->AddSticker(setup); }
  void UpdateSticker(const StickerSetup& setup) override { stickerFeature_->UpdateSticker(setup); }
  void RemoveSticker(int id) override { stickerFeature_->RemoveSticker(id); }
  bool HitTest(const glm::vec2& viewPoint, StickerSetup& out) override {
    return stickerFeature_->HitTest(viewPoint, out);
  }
  bool MapStickerToViewFrame(const StickerSetup& setup, glm::vec4& out) override {
    return stickerFeature_->MapStickerToViewFrame(setup, out);
  }
  const StickerFeatureState& GetStickerFeatureState() const override {
    return stickerFeature_->GetStickerFeatureState();
  }
  bool ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) override;
  bool SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) override;
  void UpdateDefaultFacing(ZorvaCamera::Facing facing) override;
  ZorvaCamera::Facing GetCurrentDefaultFacing() const override { return defaultFacing_; }


  std::shared_ptr<BaseCameraController>& GetCameraController() { return cameraController_; }
  const std::shared_ptr<SphericalRenderObject>& ActiveObject() const {
    return activeStream_ != VideoStream::kMain ? secondaryObject_ : mainObject_;
  }
  const std::shared_ptr<SphericalRenderObject>& MainObject() const { return mainObject_; }
  const std::shared_ptr<SphericalRenderObject>& SecondaryObject() const { return secondaryObject_; }
  const std::shared_ptr<DynamicStitcher>& MainStitcher() const { return mainStitcher_; }
  const std::shared_ptr<StitchFusion>& MainFusion() const { return mainFusion_; }
  const std::shared_ptr<Torvik::PerspectiveCamera>& Camera() const { return camera_; }
  const std::shared_ptr<Torvik::RenderObjectGroup>& ObjectGroup() const { return objectGroup_; }
  LogoFeatureImpl& Logo() { return *logoFeature_; }

 protected:
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                            zor::IdxTimed time) override;
  void OnInit() override;
  void OnBeforeRender(const glm::vec4& viewport) override;

 private:
  std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                      VideoStream stream);
  void ApplyStateToObject();
  void RebuildObject(const RenderModelType& type, bool stabilizerEnabled);

  std::shared_ptr<Torvik::PerspectiveCamera> camera_;
  std::shared_ptr<BaseCameraController> cameraController_;
  bool controllerInteraction_;
  VideoStream activeStream_ = VideoStream::kMain;
  std::shared_ptr<SphericalRenderObject> mainObject_;
  std::shared_ptr<DynamicStitcher> mainStitcher_;
  std::shared_ptr<StitchFusion> mainFusion_;
  std::shared_ptr<SphericalRenderObject> secondaryObject_;
  std::shared_ptr<DynamicStitcher> secondaryStitcher_;
  std::shared_ptr<StitchFusion> secondaryFusion_;
  std::shared_ptr<Torvik::RenderObjectGroup> objectGroup_;
  std::unique_ptr<StabilizerFeatureImpl> stabilizerFeature_;
  std::unique_ptr<LogoFeatureImpl> logoFeature_;
  std::unique_ptr<StickerFeatureImpl> stickerFeature_;
  std::shared_ptr<SphericalObjectController> objectController_;
  ZorvaCamera::Facing defaultFacing_;
  bool newFrame_ = false;
  bool started_ = false;
  int stabilizerVersion_ = -1;
  std::optional<std::thread::id> stabilizerThread_;
};

}  // namespace kovrender
