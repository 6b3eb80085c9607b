#include "sphere_render_model.h"

#include <cmath>

#include "camera_controller.h"
#include "dynamic_stitcher.h"
#include "llog.h"
#include "render_model_util.h"
#include "sequence_stabilizer.h"
#include "stitch_fusion.h"

namespace kovrender {

SphereRenderModel::SphereRenderModel(const RenderModelType& type)
    : SphereRenderModel(type, std::make_shared<CameraController>(SphereViewMode::Fisheye(false)), true) {}

SphereRenderModel::SphereRenderModel(const RenderModelType& type,
                                     const std::shared_ptr<BaseCameraController>& controller,
                                     bool controllerInteraction)
    : RenderModel(type),
      camera_(std::make_shared<Torvik::PerspectiveCamera>(1.5707964f, 1.33333f, "PerspectiveCamera",
                                                          glm::vec3(0, 1, 0))),
      cameraController_(controller),
      controllerInteraction_(controllerInteraction),
      stabilizerFeature_(std::make_unique<StabilizerFeatureImpl>()),
      logoFeature_(std::make_unique<LogoFeatureImpl>(kSphereStickerMesh, ZorvaCamera::Facing(type.GetDefaultFacing()))),
      stickerFeature_(std::make_unique<StickerFeatureImpl>(this, kSphereStickerMesh)),
      defaultFacing_(ZorvaCamera::Facing(type.GetDefaultFacing())) {
  LOG(1) << "create SphereRenderModel: " << this << ", type info: ";
  modelType_.PrintInfo();
  CHECK(cameraController_ != nullptr);
  CHECK(SupportModel(type));
  cameraController_->facingRotation = RenderModelType::GetFacingRoationQuatOf(defaultFacing_);
}

SphereRenderModel::~SphereRenderModel() {
  LOG(1) << "destroy SphereRenderModel: " << this;
  objectController_.reset();
  stickerFeature_.reset();
  logoFeature_.reset();
  stabilizerFeature_.reset();
}

bool SphereRenderModel::SupportModel(const RenderModelType& type) {
  const int t = type.GetType();
  return t >= RenderModelType::SPHERE_STITCHING && t <= RenderModelType::SPHERE_FISHEYE_DEWARP;
}

int SphereRenderModel::RequiredTextureCount(VideoStream stream) const {
  if (stream != VideoStream::kMain && secondaryObject_) return secondaryObject_->RequiredTextureCount();
  return mainObject_ ? mainObject_->RequiredTextureCount() : 1;
}

void SphereRenderModel::EnableInteraction(Torvik::InteractionDispatcher* dispatcher) {
  auto* area = dynamic_cast<Torvik::InteractionArea*>(cameraController_.get());
  if (controllerInteraction_ && area) dispatcher->AddDefaultInteractionArea(area);
}

void SphereRenderModel::DisableInteraction(Torvik::InteractionDispatcher* dispatcher) {
  auto* area = dynamic_cast<Torvik::InteractionArea*>(cameraController_.get());
  if (controllerInteraction_ && area) dispatcher->RemoveInteractionArea(area);
}

void SphereRenderModel::UpdateInteractionArea(Torvik::InteractionDispatcher* dispatcher, const glm::vec4& rect,
                                              int order) {
  auto* area = dynamic_cast<Torvik::InteractionArea*>(cameraController_.get());
  if (controllerInteraction_ && area) dispatcher->AdjustInteractionArea(area, rect, order);
}

std::shared_ptr<SphericalRenderObject> SphereRenderModel::CreateObject(const RenderModelType& type,
                                                                       bool stabilizerEnabled, VideoStream stream) {
  CHECK(SupportModel(type));
  const bool main = stream == VideoStream::kMain;
  return CreateStreamObject(this, modelType_, type, stabilizerEnabled, stream,
                            modelType_.GetType() == RenderModelType::SPHERE_EQUIRECTANGULAR, appContext_,
                            GetStabilizerFeatureState().stabilizer,
                            {main ? mainStitcher_ : secondaryStitcher_, main ? mainFusion_ : secondaryFusion_});
}

void SphereRenderModel::OnInit() {
  PerformanceTrackingObj timing("SphereRenderModel::OnInit");
  objectGroup_ = std::make_shared<Torvik::RenderObjectGroup>("SphereRenderObjectGroup", glm::vec3(0, 1, 0));
  const bool enabled = GetStabilizerFeatureState().enabled;
  mainObject_ = CreateObject(modelType_, enabled, VideoStream::kMain);
  if (mainObject_) objectGroup_->AddChild(mainObject_);
  objectController_ = std::make_shared<SphericalObjectController>(mainObject_);
  if (modelType_.IsBuiltinSecondaryStreamSupportEnabled()) {
    secondaryObject_ = CreateObject(modelType_, enabled, VideoStream::kSecondary);
    if (secondaryObject_) objectGroup_->AddChild(secondaryObject_);
  }
  scene_.AddChild(objectGroup_);
  ApplyStateToObject();
}

void SphereRenderModel::ApplyStateToObject() {
  if (GetStabilizerFeatureState().enabled) stabilizerFeature_->SetStabObject(objectGroup_.get());
  logoFeature_->SetSphereObject(objectGroup_.get());
  stickerFeature_->SetSphereObject(objectGroup_.get());
  std::vector<std::shared_ptr<FrameTextureData>> frames = GetCurrentMediaTextures();
  if (frames.empty()) return;
  for (const auto& frame : frames) frame->RemoveAllSideData();
  OnUpdateMediaTexture(frames, GetCurrentMediaTextureIdxTimed());
}

bool SphereRenderModel::OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                             zor::IdxTimed time) {
  newFrame_ = true;
  started_ = true;
  CHECK(IsInited());
  if (frames.empty()) return false;
  activeStream_ = secondaryObject_ ? StreamOfFrame(*frames.front()) : VideoStream::kMain;
  const std::shared_ptr<SphericalRenderObject>& active = ActiveObject();
  bool result = false;
  if (active) {
    result = active->UpdateMediaTextures(frames.front(), time);
    active->visible_ = true;
  }
  const std::shared_ptr<SphericalRenderObject>& other =
      activeStream_ != VideoStream::kMain ? mainObject_ : secondaryObject_;
  if (other) other->visible_ = false;
  logoFeature_->SetLogoTransform(stabilizerFeature_->GetStabRotateMatrix(GetCurrentMediaTextureIdxTimed()));
  return result;
}

void SphereRenderModel::OnBeforeRender(const glm::vec4& viewport) {
  const std::pair<int, int> size(int(viewport.z), int(viewport.w));
  if (mainObject_) mainObject_->SetOutputSize(size);
  if (secondaryObject_) secondaryObject_->SetOutputSize(size);
  if (GetResolvedContentMode() == RenderModelType::SPHERE_SCALE_TO_FILL) {
    const float aspect = viewport.z / viewport.w;
    if (std::fabs(aspect - cameraController_->GetAspect()) > 1e-6f) cameraController_->SetAspect(aspect);
  }
  const StabilizerFeatureState& state = GetStabilizerFeatureState();
  bool update = newFrame_;
  if (state.stabilizer) {
    int version = stabilizerVersion_;
    const bool changed = state.stabilizer->CheckChanged(stabilizerVersion_, &version);
    stabilizerVersion_ = version;
    if (changed) {
      logoFeature_->SetLogoTransform(stabilizerFeature_->GetStabRotateMatrix(GetCurrentMediaTextureIdxTimed()));
      update = true;
    }
  }
  if (update && state.enabled && state.stabilizer && state.stabilizer->AsSequenceStabilizer())
    cameraController_->UpdateFrame(GetCurrentMediaTextureIdxTimed());
  newFrame_ = false;
  cameraController_->ApplyToCamera(camera_.get());
}

float SphereRenderModel::PreferredContentAspectRatio() const {
  switch (modelType_.GetPovMode()) {
    case RenderModelType::NONE:
      return cameraController_->GetAspect();
    default:
      CHECK(modelType_.GetPovMode() == RenderModelType::ASPECT_4x3_TO_16x9);
      return 1.777778f;
  }
}

void SphereRenderModel::UpdateModel(const RenderModelType& type) {
  CHECK(IsInited());
  CHECK(SupportModel(type)) << type.ToString();
  CHECK(type.GetImageLayout() == modelType_.GetImageLayout())
      << " ImageLayout cannot be updated via UpdateModel()! Create new RenderModel instead.";
  LOG(1) << "update model " << this << ", info:\n ";
  type.PrintInfo();
  if (RenderModelUtil::IsNewStitcherRequired(modelType_, type)) {
    mainStitcher_.reset();
    secondaryStitcher_.reset();
  }
  if (type.GetHWAccelFlags() != modelType_.GetHWAccelFlags()) {
    mainFusion_.reset();
    secondaryFusion_.reset();
  }
  modelType_ = type;
  RebuildObject(type, GetStabilizerFeatureState().enabled);
  ApplyStateToObject();
}

void SphereRenderModel::RebuildObject(const RenderModelType& type, bool stabilizerEnabled) {
  PerformanceTrackingObj timing("RebuildObject for type: " + type.ToString());
  if (mainObject_) objectGroup_->RemoveChild(mainObject_);
  mainObject_.reset();
  if (secondaryObject_) objectGroup_->RemoveChild(secondaryObject_);
  secondaryObject_.reset();
  mainObject_ = CreateObject(type, stabilizerEnabled, VideoStream::kMain);
  if (mainObject_) objectGroup_->AddChild(mainObject_);
  objectController_ = std::make_shared<SphericalObjectController>(mainObject_);
  if (modelType_.IsBuiltinSecondaryStreamSupportEnabled()) {
    secondaryObject_ = CreateObject(type, stabilizerEnabled, VideoStream::kSecondary);
    if (secondaryObject_) objectGroup_->AddChild(secondaryObject_);
  }
}

void SphereRenderModel::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  if (!stabilizerThread_)
    stabilizerThread_ = std::this_thread::get_id();
  else if (*stabilizerThread_ != std::this_thread::get_id())
    LOG(2) << "set stabilizer in multi thread";
  if (started_ && stabilizer != GetStabilizerFeatureState().stabilizer)
    LOG(1) << "tip:usually,shouldn't set stabilizer after render model started,only if you generate video based on "
              "pictures";
  LOG(1) << "model: " << this << ", set stabilizer: " << (stabilizer ? (const void*)stabilizer.get() : "null");
  stabilizerFeature_->SetStablizer(stabilizer);
  if (mainStitcher_) mainStitcher_->SetStabilizer(stabilizer);
  if (secondaryStitcher_) secondaryStitcher_->SetStabilizer(stabilizer);
  if (stabilizer && stabilizer->AsSequenceStabilizer())
    cameraController_->gyroFilter = stabilizer->AsSequenceStabilizer()->GetGyroFilter();
}

bool SphereRenderModel::ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) {
  return cameraController_->ScreenToSpherePoint(viewPoint, spherePos);
}

bool SphereRenderModel::SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) {
  return cameraController_->SphereToScreenPoint(spherePos, viewPoint);
}

void SphereRenderModel::UpdateDefaultFacing(ZorvaCamera::Facing facing) {
  defaultFacing_ = facing;
  cameraController_->facingRotation = RenderModelType::GetFacingRoationQuatOf(facing);
}

}  // namespace kovrender
