/*
 * Keeps one render object per video stream inside a shared group and switches which of them is
 * visible as frames arrive. A type change runs through TakeNewModelType, RemoveObjects,
 * BuildObjects and AttachFeaturesAndReplay, in that order. The stitcher and fusion slots belong to
 * the model rather than to the objects, so they can outlast a rebuild. The derived class has to
 * create the group before BuildObjects adds to it.
 */
#include "feature_render_model.h"

#include "dynamic_stitcher.h"
#include "llog.h"
#include "render_model_util.h"
#include "stitch_fusion.h"

namespace kovrender {

// The three features exist from construction on, so the forwarding methods dereference them
// without a check. The object group is still null here.
FeatureRenderModel::FeatureRenderModel(const RenderModelType& type, StickerMeshType meshType)
    : RenderModel(type),
      stabilizerFeature_(std::make_unique<StabilizerFeatureImpl>()),
      logoFeature_(std::make_unique<LogoFeatureImpl>(meshType, ZorvaCamera::Facing(type.GetDefaultFacing()))),
      stickerFeature_(std::make_unique<StickerFeatureImpl>(this, meshType)) {}

// The sticker feature was given a pointer to this model, so it goes first, while the group and the
// render objects are still alive.
FeatureRenderModel::~FeatureRenderModel() {
  stickerFeature_.reset();
  logoFeature_.reset();
  stabilizerFeature_.reset();
}

int FeatureRenderModel::RequiredTextureCount(VideoStream stream) const {
  // A secondary stream without an object of its own falls back to the main object's count, and to
  // 1 before any object is built.
  if (stream != VideoStream::kMain && secondaryObject_) return secondaryObject_->RequiredTextureCount();
  return mainObject_ ? mainObject_->RequiredTextureCount() : 1;
}

std::shared_ptr<SphericalRenderObject> FeatureRenderModel::CreateStreamObject(const RenderModelType& type,
                                                                              bool stabilizerEnabled,
                                                                              VideoStream stream, bool equi) {
  // Any stream other than kMain takes the secondary slots, which keeps the stitcher and fusion of
  // the two streams apart.
  const bool main = stream == VideoStream::kMain;
  return kovrender::CreateStreamObject(this, modelType_, type, stabilizerEnabled, stream, equi, appContext_,
                                       GetStabilizerFeatureState().stabilizer,
                                       {main ? mainStitcher_ : secondaryStitcher_, main ? mainFusion_ : secondaryFusion_});
}

void FeatureRenderModel::BuildObjects(const RenderModelType& type, bool stabilizerEnabled) {
  mainObject_ = CreateObject(type, stabilizerEnabled, VideoStream::kMain);
  if (mainObject_) objectGroup_->AddChild(mainObject_);
  // Read from modelType_, not from the argument, so an update has to store the new type before it
  // builds.
  if (modelType_.IsBuiltinSecondaryStreamSupportEnabled()) {
    secondaryObject_ = CreateObject(type, stabilizerEnabled, VideoStream::kSecondary);
    if (secondaryObject_) objectGroup_->AddChild(secondaryObject_);
  }
}

void FeatureRenderModel::RemoveObjects() {
  // Each object leaves the group before its reference is dropped; otherwise the group would go on
  // holding it. The stitchers and fusions stay.
  if (mainObject_) objectGroup_->RemoveChild(mainObject_);
  mainObject_.reset();
  if (secondaryObject_) objectGroup_->RemoveChild(secondaryObject_);
  secondaryObject_.reset();
}

void FeatureRenderModel::TakeNewModelType(const RenderModelType& type, bool typeInCheckMessage) {
  CHECK(IsInited());
  CHECK(SupportModel(type)) << (typeInCheckMessage ? type.ToString() : std::string());
  CHECK(type.GetImageLayout() == modelType_.GetImageLayout())
      << " ImageLayout cannot be updated via UpdateModel()! Create new RenderModel instead.";
  LOG(1) << "update model " << this << ", info:\n ";
  type.PrintInfo();
  // The comparisons here and below need the old type, which is why modelType_ is overwritten last.
  // A stitcher that still fits the new type stays in its slot for the rebuilt object.
  if (RenderModelUtil::IsNewStitcherRequired(modelType_, type)) {
    mainStitcher_.reset();
    secondaryStitcher_.reset();
  }
  // The fusions depend on the acceleration flags instead, so they can be dropped while the
  // stitchers stay, or the reverse.
  if (type.GetHWAccelFlags() != modelType_.GetHWAccelFlags()) {
    mainFusion_.reset();
    secondaryFusion_.reset();
  }
  modelType_ = type;
}

void FeatureRenderModel::AttachFeaturesAndReplay() {
  if (GetStabilizerFeatureState().enabled) stabilizerFeature_->SetStabObject(objectGroup_.get());
  logoFeature_->SetSphereObject(objectGroup_.get());
  stickerFeature_->SetSphereObject(objectGroup_.get());
  std::vector<std::shared_ptr<FrameTextureData>> frames = GetCurrentMediaTextures();
  // Before the first frame there is nothing to replay; the new objects wait for the next update.
  if (frames.empty()) return;
  for (const auto& frame : frames) frame->RemoveAllSideData();
  OnUpdateMediaTexture(frames, GetCurrentMediaTextureIdxTimed());
}

bool FeatureRenderModel::ShowActiveObject(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                          zor::IdxTimed time) {
  // The list must not be empty, since its first frame picks the stream. Without a secondary object
  // every frame counts as main.
  activeStream_ = secondaryObject_ ? StreamOfFrame(*frames.front()) : VideoStream::kMain;
  const std::shared_ptr<SphericalRenderObject>& active = ActiveObject();
  bool result = false;
  if (active) {
    result = active->UpdateMediaTextures(frames.front(), time);
    active->visible_ = true;
  }
  const std::shared_ptr<SphericalRenderObject>& other =
      activeStream_ != VideoStream::kMain ? mainObject_ : secondaryObject_;
  // With a secondary frame the main object is hidden, and the other way round, so the two never
  // draw over each other.
  if (other) other->visible_ = false;
  return result;
}

void FeatureRenderModel::SetObjectOutputSize(const glm::vec4& viewport) {
  const std::pair<int, int> size(int(viewport.z), int(viewport.w));
  // The hidden object is resized too, so it already has the right size when the stream switches.
  if (mainObject_) mainObject_->SetOutputSize(size);
  if (secondaryObject_) secondaryObject_->SetOutputSize(size);
}

bool FeatureRenderModel::StabilizerChanged() {
  const auto& stabilizer = GetStabilizerFeatureState().stabilizer;
  if (!stabilizer) return false;
  // Starts from the last seen version, so the stored value survives if CheckChanged writes
  // nothing. Storing the result uses up the change for the next caller.
  int version = stabilizerVersion_;
  const bool changed = stabilizer->CheckChanged(stabilizerVersion_, &version);
  stabilizerVersion_ = version;
  return changed;
}

void FeatureRenderModel::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  if (started_ && stabilizer != GetStabilizerFeatureState().stabilizer)
    LOG(1) << "tip:usually,shouldn't set stabilizer after render model started,only if you generate video based on "
              "pictures";
  LOG(1) << "model: " << this << ", set stabilizer: " << (stabilizer ? (const void*)stabilizer.get() : "null");
  stabilizerFeature_->SetStablizer(stabilizer);
  // Stitchers that already exist need the new stabilizer directly; CreateStreamObject passes on
  // the feature's current one when it builds an object later.
  if (mainStitcher_) mainStitcher_->SetStabilizer(stabilizer);
  if (secondaryStitcher_) secondaryStitcher_->SetStabilizer(stabilizer);
}

}  // namespace kovrender
