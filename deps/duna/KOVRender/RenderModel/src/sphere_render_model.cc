/*
 * Drives a sphere model from its media frames and from a camera controller. OnInit builds the
 * stream objects and attaches the features; each texture update then shows its frame on the active
 * object and turns the logo by the stabiliser's rotation. Before a render, the controller is
 * brought up to date with the viewport and the current frame, and its view is copied to the
 * camera. UpdateModel replaces the objects and attaches the features again. The controller holds
 * the viewing state, so facing changes and point conversions go to it and not to the camera.
 */
#include "sphere_render_model.h"

#include <cmath>

#include "camera_controller.h"
#include "llog.h"
#include "sequence_stabilizer.h"

namespace kovrender {

// Without a controller from the caller, the model makes its own and lets it receive interaction.
SphereRenderModel::SphereRenderModel(const RenderModelType& type)
    : SphereRenderModel(type, std::make_shared<CameraController>(SphereViewMode::Fisheye(false)), true) {}

// The controller gets the type's default facing here, so its rotation and defaultFacing_ agree
// before the first render. A null controller fails its CHECK before anything dereferences it.
// SupportModel is virtual, but inside a constructor the call reaches this class's version, so a
// subclass cannot widen the accepted types this way.
SphereRenderModel::SphereRenderModel(const RenderModelType& type,
                                     const std::shared_ptr<BaseCameraController>& controller,
                                     bool controllerInteraction)
    : FeatureRenderModel(type, kSphereStickerMesh),
      camera_(std::make_shared<Torvik::PerspectiveCamera>(1.5707964f, 1.33333f, "PerspectiveCamera",
                                                          glm::vec3(0, 1, 0))),
      cameraController_(controller),
      controllerInteraction_(controllerInteraction),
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
}

// Accepts the enum values from SPHERE_STITCHING through SPHERE_FISHEYE_DEWARP, both included. This
// relies on the sphere types lying side by side in the enum; SPHERE_AUTO falls outside and is
// refused.
bool SphereRenderModel::SupportModel(const RenderModelType& type) {
  const int t = type.GetType();
  return t >= RenderModelType::SPHERE_STITCHING && t <= RenderModelType::SPHERE_FISHEYE_DEWARP;
}

// A controller need not be an interaction area. The cast then gives null and nothing is
// registered, just as when controllerInteraction_ is false.
void SphereRenderModel::EnableInteraction(Torvik::InteractionDispatcher* dispatcher) {
  auto* area = dynamic_cast<Torvik::InteractionArea*>(cameraController_.get());
  if (controllerInteraction_ && area) dispatcher->AddDefaultInteractionArea(area);
}

// Looks up the area from the current controller, so the controller must be the one that was
// registered for its area to be removed.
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
  // The equirectangular choice reads modelType_ and not the argument, so both must agree on the
  // type when objects are built.
  return CreateStreamObject(type, stabilizerEnabled, stream,
                            modelType_.GetType() == RenderModelType::SPHERE_EQUIRECTANGULAR);
}

// The object controller takes mainObject_, so it can only be made after BuildObjects. The features
// come last, when the group is filled and part of the scene; settings recorded before this point
// take effect then.
void SphereRenderModel::OnInit() {
  PerformanceTrackingObj timing("SphereRenderModel::OnInit");
  objectGroup_ = std::make_shared<Torvik::RenderObjectGroup>("SphereRenderObjectGroup", glm::vec3(0, 1, 0));
  BuildObjects(modelType_, GetStabilizerFeatureState().enabled);
  objectController_ = std::make_shared<SphericalObjectController>(mainObject_);
  scene_.AddChild(objectGroup_);
  AttachFeaturesAndReplay();
}

bool SphereRenderModel::OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                             zor::IdxTimed time) {
  // Both flags are set ahead of the early return, so a call without frames still makes the next
  // OnBeforeRender run as for a new frame.
  newFrame_ = true;
  started_ = true;
  CHECK(IsInited());
  if (frames.empty()) return false;
  // The result is held back so that the logo is turned even when showing the frame fails. The
  // rotation is looked up after this call, with the time of the current texture and not with the
  // argument.
  const bool result = ShowActiveObject(frames, time);
  logoFeature_->SetLogoTransform(stabilizerFeature_->GetStabRotateMatrix(GetCurrentMediaTextureIdxTimed()));
  return result;
}

void SphereRenderModel::OnBeforeRender(const glm::vec4& viewport) {
  SetObjectOutputSize(viewport);
  // Only in scale-to-fill does the controller follow the viewport: 64 by 32 gives an aspect of 2.
  // In the other modes its aspect stays, and PreferredContentAspectRatio may report it. The
  // tolerance avoids setting the same aspect again on each render.
  if (GetResolvedContentMode() == RenderModelType::SPHERE_SCALE_TO_FILL) {
    const float aspect = viewport.z / viewport.w;
    if (std::fabs(aspect - cameraController_->GetAspect()) > 1e-6f) cameraController_->SetAspect(aspect);
  }
  const StabilizerFeatureState& state = GetStabilizerFeatureState();
  bool update = newFrame_;
  // The logo was last turned with the former stabiliser, so it is turned again here without
  // waiting for a new frame. The controller's frame update below is forced for the same reason.
  if (StabilizerChanged()) {
    logoFeature_->SetLogoTransform(stabilizerFeature_->GetStabRotateMatrix(GetCurrentMediaTextureIdxTimed()));
    update = true;
  }
  // Only a sequence stabiliser leads to a frame update; it is also the kind whose gyro filter
  // SetStablizer hands to the controller.
  if (update && state.enabled && state.stabilizer && state.stabilizer->AsSequenceStabilizer())
    cameraController_->UpdateFrame(GetCurrentMediaTextureIdxTimed());
  // Rendering the same frame again skips the frame update, but the view is still copied, because
  // the controller may have moved between two renders.
  newFrame_ = false;
  cameraController_->ApplyToCamera(camera_.get());
}

// Without a point-of-view mode the controller's aspect decides. The only other mode accepted is
// ASPECT_4x3_TO_16x9, which gives 16/9; any further value fails the CHECK.
float SphereRenderModel::PreferredContentAspectRatio() const {
  switch (modelType_.GetPovMode()) {
    case RenderModelType::NONE:
      return cameraController_->GetAspect();
    default:
      CHECK(modelType_.GetPovMode() == RenderModelType::ASPECT_4x3_TO_16x9);
      return 1.777778f;
  }
}

// The new type is taken first, because CreateObject reads modelType_. The features must be
// attached again afterwards, since the objects they worked with have been replaced. A change of
// content mode alone still replaces the main object but keeps its stitcher and fusion.
void SphereRenderModel::UpdateModel(const RenderModelType& type) {
  TakeNewModelType(type, true);
  RebuildObject(type, GetStabilizerFeatureState().enabled);
  AttachFeaturesAndReplay();
}

// The old objects go before the new ones are built. The object controller is renewed too, as the
// former one was made for the removed main object.
void SphereRenderModel::RebuildObject(const RenderModelType& type, bool stabilizerEnabled) {
  PerformanceTrackingObj timing("RebuildObject for type: " + type.ToString());
  RemoveObjects();
  BuildObjects(type, stabilizerEnabled);
  objectController_ = std::make_shared<SphericalObjectController>(mainObject_);
}

// The first caller's thread is remembered, and a call from another thread is logged but still
// carried out.
void SphereRenderModel::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  if (!stabilizerThread_)
    stabilizerThread_ = std::this_thread::get_id();
  else if (*stabilizerThread_ != std::this_thread::get_id())
    LOG(2) << "set stabilizer in multi thread";
  FeatureRenderModel::SetStablizer(stabilizer);
  // A null stabiliser or one of another kind leaves the controller's gyro filter as it was.
  if (stabilizer && stabilizer->AsSequenceStabilizer())
    cameraController_->gyroFilter = stabilizer->AsSequenceStabilizer()->GetGyroFilter();
}

// Asks the controller and not camera_, which takes over the controller's view only in
// OnBeforeRender.
bool SphereRenderModel::ViewPointToSpherePos(const glm::vec2& viewPoint, glm::vec3& spherePos) {
  return cameraController_->ScreenToSpherePoint(viewPoint, spherePos);
}

bool SphereRenderModel::SpherePosToViewPoint(const glm::vec3& spherePos, glm::vec2& viewPoint) {
  return cameraController_->SphereToScreenPoint(spherePos, viewPoint);
}

// The stored facing and the controller's rotation have to change together. No object is rebuilt;
// the camera is next updated in OnBeforeRender.
void SphereRenderModel::UpdateDefaultFacing(ZorvaCamera::Facing facing) {
  defaultFacing_ = facing;
  cameraController_->facingRotation = RenderModelType::GetFacingRoationQuatOf(facing);
}

}  // namespace kovrender
