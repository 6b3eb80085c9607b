/*
 * Draws the sphere as a flat map. The sphere rotation and the default facing are held here and
 * multiplied into one matrix for both stream objects; the logo gets the same product extended by
 * the stabilizer's matrices. Whatever changes one of these inputs must therefore refresh the logo
 * transform too. The conversions between view points and sphere directions read the rotation back
 * from the active object, so they need OnInit first.
 */
#include "plane_stitching_render_model.h"

#include <cmath>

#include "llog.h"

namespace kovrender {

namespace {
constexpr float kFlatPi = 3.1415927f;
}

PlaneStitchingRenderModel::PlaneStitchingRenderModel(const RenderModelType& type)
    : FeatureRenderModel(type, kPlaneStickerMesh),
      camera_(std::make_shared<Torvik::OrthographicCamera>()),
      defaultFacing_(ZorvaCamera::Facing(type.GetDefaultFacing())),
      rotateController_(std::make_unique<SphereRotateController>(this)) {
  LOG(1) << "create plane stitch render model " << this << ", type info: ";
  modelType_.PrintInfo();
  CHECK(SupportModel(type));
  // The controller starts switched off, so dragging does not turn the sphere until it is activated
  // through RotateController().
  rotateController_->DeActivate();
  camera_->SetPosition(glm::vec3(0.0f, 0.0f, 100.0f));
}

PlaneStitchingRenderModel::~PlaneStitchingRenderModel() {
  LOG(1) << "destroy plane stitch render model";
  rotateController_.reset();
}

bool PlaneStitchingRenderModel::SupportModel(const RenderModelType& type) {
  const int t = type.GetType();
  // A range test, so it relies on the numeric order of the type constants.
  return t >= RenderModelType::PLANE_STITCHING && t <= RenderModelType::PLANE_MERCATOR;
}

void PlaneStitchingRenderModel::EnableInteraction(Torvik::InteractionDispatcher* dispatcher) {
  // The dispatcher gets a raw pointer to a controller that dies with this model, so
  // DisableInteraction has to come before destruction.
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
  // Uses the stored type; both build paths have it equal to the argument by now.
  const int t = modelType_.GetType();
  return CreateStreamObject(type, stabilizerEnabled, stream,
                            t == RenderModelType::PLANE_EQUIRECTANGULAR || t == RenderModelType::PLANE_MERCATOR);
}

void PlaneStitchingRenderModel::OnInit() {
  PerformanceTrackingObj timing("Init");
  // The group must exist before BuildObjects adds to it, and the objects before ApplyStateToObject
  // turns them.
  objectGroup_ = std::make_shared<Torvik::RenderObjectGroup>("PlaneStitchObjectGroup", glm::vec3(0, 1, 0));
  BuildObjects(modelType_, GetStabilizerFeatureState().enabled);
  scene_.AddChild(objectGroup_);
  ApplyStateToObject();
}

void PlaneStitchingRenderModel::applyObjectRotation() {
  // The facing acts on a direction first, then the sphere rotation.
  const glm::mat4 r = sphereRotation_ * RenderModelType::GetFacingRoationOf(defaultFacing_);
  if (mainObject_) mainObject_->SetSphereRotation(r);
  if (secondaryObject_) secondaryObject_->SetSphereRotation(r);
}

void PlaneStitchingRenderModel::ApplyStateToObject() {
  // The rotation goes in before the replay, so frames shown again meet objects that are already
  // turned.
  applyObjectRotation();
  AttachFeaturesAndReplay();
}

glm::mat4 PlaneStitchingRenderModel::GetLogoTransform() const {
  const zor::IdxTimed t = GetCurrentMediaTextureIdxTimed();
  // Read from right to left: stabilizer rotation, its directional matrix, facing, then sphere
  // rotation.
  return sphereRotation_ * RenderModelType::GetFacingRoationOf(defaultFacing_) *
         stabilizerFeature_->GetStabDirectionalMat(t) * stabilizerFeature_->GetStabRotateMatrix(t);
}

bool PlaneStitchingRenderModel::OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                                     zor::IdxTimed time) {
  started_ = true;
  ShowActiveObject(frames, time);
  // The stabilizer's part depends on the frame time, so the logo is placed anew with each update.
  logoFeature_->SetLogoTransform(GetLogoTransform());
  return true;
}

void PlaneStitchingRenderModel::OnBeforeRender(const glm::vec4& viewport) {
  SetObjectOutputSize(viewport);
  // Catches a stabilizer change that arrives without a new frame.
  if (StabilizerChanged()) logoFeature_->SetLogoTransform(GetLogoTransform());
}

void PlaneStitchingRenderModel::SetSphereRotation(const glm::mat4& rotation) {
  sphereRotation_ = rotation;
  // Before OnInit there are no objects to turn; the stored rotation is applied once they are
  // built.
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
  // x runs once around the sphere and y from the +y pole down to the -y pole. For (0.75, 0.5),
  // theta is 1.5 pi and phi is pi/2, which gives (1, 0, 0) before the rotation is undone.
  const float theta = viewPoint.x * 2.0f * kFlatPi;
  const float phi = viewPoint.y * kFlatPi;
  const glm::vec4 p(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta), 0.0f);
  spherePos = glm::vec3(glm::inverse(ActiveObject()->GetSphereRotation()) * p);
  return true;
}

bool PlaneStitchingRenderModel::SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) {
  CHECK(ActiveObject() != nullptr) << "Init MUST be called before.";
  const glm::vec4 q = ActiveObject()->GetSphereRotation() * glm::vec4(spherePos, 0.0f);
  // Working from ratios, the angles do not depend on the vector's length.
  const float phi = std::atan2(std::sqrt(q.x * q.x + q.z * q.z), q.y);
  float theta = std::atan2(-q.x, q.z);
  // atan2 yields -pi to pi, while the map runs from 0 to 2 pi: (1, 0, 0) gives -pi/2, which
  // becomes 1.5 pi and so x = 0.75.
  if (theta < 0.0f) theta += 2.0f * kFlatPi;
  viewPoint = glm::vec2(theta / (2.0f * kFlatPi), phi / kFlatPi);
  return true;
}

float PlaneStitchingRenderModel::PreferredContentAspectRatio() const {
  const Torvik::OrthographicCamera& c = *camera_;
  // Changed camera bounds take precedence over the type: a window of -0.5 to 0.5 across at full
  // height gives 2 * 1 / 2 = 1.
  if (c.GetBottom() != -1.0f || c.GetTop() != 1.0f || c.GetLeft() != -1.0f || c.GetRight() != 1.0f)
    return 2.0f * std::fabs(c.GetRight() - c.GetLeft()) / std::fabs(c.GetTop() - c.GetBottom());
  const bool halfIn = modelType_.GetInputEquiType() == EquirectangularType::HALF;
  switch (modelType_.GetType()) {
    case RenderModelType::PLANE_EQUIRECTANGULAR:
      return halfIn ? 1.0f : 2.0f;
    case RenderModelType::PLANE_MERCATOR:
      // The width covers pi or 2 pi of longitude, while the height follows from the largest
      // vertical angle.
      return MercatorPlaneRenderObject::GetXSize(halfIn ? kFlatPi : 2.0f * kFlatPi) /
             MercatorPlaneRenderObject::GetYSize(modelType_.GetMaxVerticalAngle());
    default:
      return modelType_.GetOutputEquiType() == EquirectangularType::HALF ? 1.0f : 2.0f;
  }
}

void PlaneStitchingRenderModel::UpdateModel(const RenderModelType& type) {
  // Comes first because CreateObject and BuildObjects read the stored type.
  TakeNewModelType(type, false);
  {
    PerformanceTrackingObj timing("RebuildObject");
    RemoveObjects();
    BuildObjects(type, GetStabilizerFeatureState().enabled);
  }
  // New objects start without the model's rotation and features. Sphere rotation and facing live
  // in the model, so they carry over the rebuild.
  ApplyStateToObject();
}

}  // namespace kovrender
