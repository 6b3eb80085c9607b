#include "plane_stitching_render_model.h"

#include <cmath>

#include "dynamic_stitcher.h"
#include "llog.h"
#include "render_model_util.h"
#include "stitch_fusion.h"

namespace kovrender {

namespace {
constexpr float kFlatPi = 3.1415927f;
}

PlaneStitchingRenderModel::PlaneStitchingRenderModel(const RenderModelType& type)
    : RenderModel(type),
      camera_(std::make_shared<Torvik::OrthographicCamera>()),
      defaultFacing_(ZorvaCamera::Facing(type.GetDefaultFacing())),
      stabilizerFeature_(std::make_unique<StabilizerFeatureImpl>()),
      logoFeature_(std::make_unique<LogoFeatureImpl>(kPlaneStickerMesh, ZorvaCamera::Facing(type.GetDefaultFacing()))),
      stickerFeature_(std::make_unique<StickerFeatureImpl>(this, kPlaneStickerMesh)),
      rotateController_(std::make_unique<SphereRotateController>(this)) {
  LOG(1) << "create plane stitch render model " << this << ", type info: ";
  modelType_.PrintInfo();
  CHECK(SupportModel(type));
  rotateController_->DeActivate();
  camera_->SetPosition(glm::vec3(0.0f, 0.0f, 100.0f));
}

PlaneStitchingRenderModel::~PlaneStitchingRenderModel() {
  LOG(1) << "destroy plane stitch render model";
  rotateController_.reset();
  stickerFeature_.reset();
  logoFeature_.reset();
  stabilizerFeature_.reset();
}

bool PlaneStitchingRenderModel::SupportModel(const RenderModelType& type) {
  const int t = type.GetType();
  return t >= RenderModelType::PLANE_STITCHING && t <= RenderModelType::PLANE_MERCATOR;
}

int PlaneStitchingRenderModel::RequiredTextureCount(VideoStream stream) const {
  if (stream != VideoStream::kMain && secondaryObject_) return secondaryObject_->RequiredTextureCount();
  return mainObject_ ? mainObject_->RequiredTextureCount() : 1;
}

void PlaneStitchingRenderModel::EnableInteraction(Torvik::InteractionDispatcher* dispatcher) {
  dispatcher->AddDefaultInteractionArea(rotateController_.get());
}

void PlaneStitchingRenderModel::DisableInteraction(Torvik::InteractionDispatcher* dispatcher) {
  dispatcher->RemoveInteractionArea(rotateController_.get());
}

void PlaneStitchingRenderModel::UpdateInteractionArea(Torvik::InteractionDispatcher* dispatcher,
                                                      const glm::vec4& rect, int order) {
  rotateController_->updateInteractionArea(rect);
  dispatcher->AdjustInteractionArea(rotateController_.get(), rect, order);
}

std::shared_ptr<SphericalRenderObject> PlaneStitchingRenderModel::CreateObject(const RenderModelType& type,
                                                                               bool stabilizerEnabled,
                                                                               VideoStream stream) {
  const int t = modelType_.GetType();
  const bool main = stream == VideoStream::kMain;
  return CreateStreamObject(this, modelType_, type, stabilizerEnabled, stream,
                            t == RenderModelType::PLANE_EQUIRECTANGULAR || t == RenderModelType::PLANE_MERCATOR,
                            appContext_, GetStabilizerFeatureState().stabilizer,
                            {main ? mainStitcher_ : secondaryStitcher_, main ? mainFusion_ : secondaryFusion_});
}

void PlaneStitchingRenderModel::OnInit() {
  PerformanceTrackingObj timing("Init");
  objectGroup_ = std::make_shared<Torvik::RenderObjectGroup>("PlaneStitchObjectGroup", glm::vec3(0, 1, 0));
  const bool enabled = GetStabilizerFeatureState().enabled;
  mainObject_ = CreateObject(modelType_, enabled, VideoStream::kMain);
  if (mainObject_) objectGroup_->AddChild(mainObject_);
  if (modelType_.IsBuiltinSecondaryStreamSupportEnabled()) {
    secondaryObject_ = CreateObject(modelType_, enabled, VideoStream::kSecondary);
    if (secondaryObject_) objectGroup_->AddChild(secondaryObject_);
  }
  scene_.AddChild(objectGroup_);
  ApplyStateToObject();
}

void PlaneStitchingRenderModel::applyObjectRotation() {
  const glm::mat4 r = sphereRotation_ * RenderModelType::GetFacingRoationOf(defaultFacing_);
  if (mainObject_) mainObject_->SetSphereRotation(r);
  if (secondaryObject_) secondaryObject_->SetSphereRotation(r);
}

void PlaneStitchingRenderModel::ApplyStateToObject() {
  applyObjectRotation();
  if (GetStabilizerFeatureState().enabled) stabilizerFeature_->SetStabObject(objectGroup_.get());
  logoFeature_->SetSphereObject(objectGroup_.get());
  stickerFeature_->SetSphereObject(objectGroup_.get());
  std::vector<std::shared_ptr<FrameTextureData>> frames = GetCurrentMediaTextures();
  if (frames.empty()) return;
  for (const auto& frame : frames) frame->RemoveAllSideData();
  OnUpdateMediaTexture(frames, GetCurrentMediaTextureIdxTimed());
}

glm::mat4 PlaneStitchingRenderModel::GetLogoTransform() const {
  const zor::IdxTimed t = GetCurrentMediaTextureIdxTimed();
  return sphereRotation_ * RenderModelType::GetFacingRoationOf(defaultFacing_) *
         stabilizerFeature_->GetStabDirectionalMat(t) * stabilizerFeature_->GetStabRotateMatrix(t);
}

bool PlaneStitchingRenderModel::OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                                     zor::IdxTimed time) {
  started_ = true;
  activeStream_ = secondaryObject_ ? StreamOfFrame(*frames.front()) : VideoStream::kMain;
  const std::shared_ptr<SphericalRenderObject>& active = ActiveObject();
  if (active) {
    active->UpdateMediaTextures(frames.front(), time);
    active->visible_ = true;
  }
  const std::shared_ptr<SphericalRenderObject>& other =
      activeStream_ != VideoStream::kMain ? mainObject_ : secondaryObject_;
  if (other) other->visible_ = false;
  logoFeature_->SetLogoTransform(GetLogoTransform());
  return true;
}

void PlaneStitchingRenderModel::OnBeforeRender(const glm::vec4& viewport) {
  const std::pair<int, int> size(int(viewport.z), int(viewport.w));
  if (mainObject_) mainObject_->SetOutputSize(size);
  if (secondaryObject_) secondaryObject_->SetOutputSize(size);
  const auto& stabilizer = GetStabilizerFeatureState().stabilizer;
  if (!stabilizer) return;
  int version = stabilizerVersion_;
  const bool changed = stabilizer->CheckChanged(stabilizerVersion_, &version);
  stabilizerVersion_ = version;
  if (changed) logoFeature_->SetLogoTransform(GetLogoTransform());
}

void PlaneStitchingRenderModel::SetSphereRotation(const glm::mat4& rotation) {
  sphereRotation_ = rotation;
  applyObjectRotation();
  logoFeature_->SetLogoTransform(GetLogoTransform());
}

void PlaneStitchingRenderModel::UpdateDefaultFacing(ZorvaCamera::Facing facing) {
  defaultFacing_ = facing;
  applyObjectRotation();
  logoFeature_->SetLogoTransform(GetLogoTransform());
}

bool PlaneStitchingRenderModel::ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) {
  CHECK(ActiveObject() != nullptr) << "Init MUST be called before.";
  const float theta = viewPoint.x * 2.0f * kFlatPi;
  const float phi = viewPoint.y * kFlatPi;
  const glm::vec4 p(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta), 0.0f);
  spherePos = glm::vec3(glm::inverse(ActiveObject()->GetSphereRotation()) * p);
  return true;
}

bool PlaneStitchingRenderModel::SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) {
  CHECK(ActiveObject() != nullptr) << "Init MUST be called before.";
  const glm::vec4 q = ActiveObject()->GetSphereRotation() * glm::vec4(spherePos, 0.0f);
  const float phi = std::atan2(std::sqrt(q.x * q.x + q.z * q.z), q.y);
  float theta = std::atan2(-q.x, q.z);
  if (theta < 0.0f) theta += 2.0f * kFlatPi;
  viewPoint = glm::vec2(theta / (2.0f * kFlatPi), phi / kFlatPi);
  return true;
}

float PlaneStitchingRenderModel::PreferredContentAspectRatio() const {
  const Torvik::OrthographicCamera& c = *camera_;
  if (c.GetBottom() != -1.0f || c.GetTop() != 1.0f || c.GetLeft() != -1.0f || c.GetRight() != 1.0f)
    return 2.0f * std::fabs(c.GetRight() - c.GetLeft()) / std::fabs(c.GetTop() - c.GetBottom());
  const bool halfIn = modelType_.GetInputEquiType() == EquirectangularType::HALF;
  switch (modelType_.GetType()) {
    case RenderModelType::PLANE_EQUIRECTANGULAR:
      return halfIn ? 1.0f : 2.0f;
    case RenderModelType::PLANE_MERCATOR:
      return MercatorPlaneRenderObject::GetXSize(halfIn ? kFlatPi : 2.0f * kFlatPi) /
             MercatorPlaneRenderObject::GetYSize(modelType_.GetMaxVerticalAngle());
    default:
      return modelType_.GetOutputEquiType() == EquirectangularType::HALF ? 1.0f : 2.0f;
  }
}

void PlaneStitchingRenderModel::UpdateModel(const RenderModelType& type) {
  CHECK(IsInited());
  CHECK(SupportModel(type));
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

void PlaneStitchingRenderModel::RebuildObject(const RenderModelType& type, bool stabilizerEnabled) {
  PerformanceTrackingObj timing("RebuildObject");
  if (mainObject_) objectGroup_->RemoveChild(mainObject_);
  mainObject_.reset();
  if (secondaryObject_) objectGroup_->RemoveChild(secondaryObject_);
  secondaryObject_.reset();
  mainObject_ = CreateObject(type, stabilizerEnabled, VideoStream::kMain);
  if (mainObject_) objectGroup_->AddChild(mainObject_);
  if (modelType_.IsBuiltinSecondaryStreamSupportEnabled()) {
    secondaryObject_ = CreateObject(type, stabilizerEnabled, VideoStream::kSecondary);
    if (secondaryObject_) objectGroup_->AddChild(secondaryObject_);
  }
}

void PlaneStitchingRenderModel::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  LOG(1) << "model: " << this << ", set stabilizer: " << (stabilizer ? (const void*)stabilizer.get() : "null");
  if (started_ && stabilizer != GetStabilizerFeatureState().stabilizer)
    LOG(1) << "tip:usually,shouldn't set stabilizer after render model started,only if you generate video based on "
              "pictures";
  stabilizerFeature_->SetStablizer(stabilizer);
  if (mainStitcher_) mainStitcher_->SetStabilizer(stabilizer);
  if (secondaryStitcher_) secondaryStitcher_->SetStabilizer(stabilizer);
}

}  // namespace kovrender
