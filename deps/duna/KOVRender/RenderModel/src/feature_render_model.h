// What the sphere and plane stitching models share: one render object per
// video stream with its stitcher and stitch fusion slots, the object group,
// and the logo, stabiliser and sticker features they forward to.
#pragma once

#include <memory>

#include "render_model.h"
#include "scene_features.h"
#include "spherical_render_object.h"
#include "stream_objects.h"

namespace kovrender {

class DynamicStitcher;
class StitchFusion;

class FeatureRenderModel : public RenderModel,
                           public LogoFeature,
                           public StabilizerFeature,
                           public StickerFeature,
                           public SphereSceneFeature,
                           public FacingControlFeature {
 public:
  FeatureRenderModel(const RenderModelType& type, StickerMeshType meshType);
  ~FeatureRenderModel() override;

  int RequiredTextureCount(VideoStream stream) const override;
  glm::quat GetRotationStateOfMainObject() const override { return RotationStateOf(ActiveObject()); }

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
  // The model's own: logs, the feature, the stitchers.
  void SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) override;

  const std::shared_ptr<SphericalRenderObject>& ActiveObject() const {
    return activeStream_ != VideoStream::kMain ? secondaryObject_ : mainObject_;
  }
  const std::shared_ptr<SphericalRenderObject>& MainObject() const { return mainObject_; }
  const std::shared_ptr<SphericalRenderObject>& SecondaryObject() const { return secondaryObject_; }
  const std::shared_ptr<DynamicStitcher>& MainStitcher() const { return mainStitcher_; }
  const std::shared_ptr<StitchFusion>& MainFusion() const { return mainFusion_; }
  const std::shared_ptr<Torvik::RenderObjectGroup>& ObjectGroup() const { return objectGroup_; }
  LogoFeatureImpl& Logo() { return *logoFeature_; }

 protected:
  // The object of one stream, lent that stream's stitcher and fusion.
  std::shared_ptr<SphericalRenderObject> CreateStreamObject(const RenderModelType& type, bool stabilizerEnabled,
                                                            VideoStream stream, bool equi);
  virtual std::shared_ptr<SphericalRenderObject> CreateObject(const RenderModelType& type, bool stabilizerEnabled,
                                                              VideoStream stream) = 0;
  // Makes the main object and, when the configuration enables it, the secondary one; adds them to the group.
  void BuildObjects(const RenderModelType& type, bool stabilizerEnabled);
  void RemoveObjects();
  // The checks, the log and the stitcher and fusion drops of UpdateModel; then the new configuration.
  void TakeNewModelType(const RenderModelType& type, bool typeInCheckMessage);
  // Attaches the features to the group, then shows the current frames again without their side data.
  void AttachFeaturesAndReplay();
  // Picks the stream of the frames, binds the active object and shows only it; its binding result.
  bool ShowActiveObject(const std::vector<std::shared_ptr<FrameTextureData>>& frames, zor::IdxTimed time);
  void SetObjectOutputSize(const glm::vec4& viewport);
  // True when the stabiliser reports a change since the last call.
  bool StabilizerChanged();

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
  bool started_ = false;
  int stabilizerVersion_ = -1;
};

}  // namespace kovrender
