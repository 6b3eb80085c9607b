/*
 * Binds the first frame of each update to a single plane object and views it through an
 * orthographic camera. The plane exists only after OnInit, so methods that can run earlier check
 * for it. Rotation goes to the camera and the filter sizes go to the plane, both at init and again
 * on a type change.
 */
#include "plane_render_model.h"

#include <cmath>

#include "llog.h"
#include "media_texture.h"
#include "plane_render_object.h"

namespace kovrender {

namespace {
constexpr float kDegToRad = 0.017453292f;
}

PlaneRenderModel::PlaneRenderModel(RenderModelType type)
    : RenderModel(type), camera_(std::make_shared<Torvik::OrthographicCamera>()) {
  LOG(1) << "create PlaneRenderModel: " << this << ", type info: ";
  modelType_.PrintInfo();
  camera_->SetPosition(glm::vec3(0.0f, 0.0f, 100.0f));
}

PlaneRenderModel::~PlaneRenderModel() { LOG(1) << "destroy PlaneRenderModel: " << this; }

// Needs the plane object; both callers make sure it exists.
void PlaneRenderModel::applyBoxFiltering() {
  planeObject_->fixedBoxFilteringSize_ = modelType_.fixedBoxFilteringSize_;
  planeObject_->fractionalBoxFiltering_ = modelType_.fractionalBoxFilteringSize_;
}

void PlaneRenderModel::OnInit() {
  // The plane class is chosen once; UpdateModel keeps the object made here.
  if (modelType_.GetType() == 21)
    planeObject_ = std::make_shared<ReMapPlaneRenderObject>(1.0f, 1.0f, ImageLayout(), "ReMapPlaneRenderObject");
  else
    planeObject_ = std::make_shared<PlaneRenderObject>(1.0f, 1.0f, ImageLayout(), "PlaneRenderObject");
  applyBoxFiltering();
  camera_->RotateZ(float(modelType_.planeRotationDegree_) * kDegToRad);
  scene_.AddChild(planeObject_);
}

void PlaneRenderModel::UpdateModel(const RenderModelType& type) {
  LOG(1) << "update model: " << this << ", type info: ";
  type.PrintInfo();
  CHECK(SupportModel(type));
  if (type.IsSameModel(modelType_)) return;
  modelType_ = type;
  // Before init, storing the type is enough, because OnInit reads the rotation and filter sizes
  // from it.
  if (!planeObject_) return;
  // Cleared first so that the new angle replaces the old one: going from 90 to 180 degrees must
  // not end at 270.
  camera_->ResetRotate();
  camera_->RotateZ(float(modelType_.planeRotationDegree_) * kDegToRad);
  applyBoxFiltering();
}

int PlaneRenderModel::RequiredTextureCount(VideoStream) const {
  return planeObject_ ? planeObject_->RequiredTextureCount() : 1;
}

bool PlaneRenderModel::OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                            zor::IdxTimed time) {
  if (!planeObject_) return false;
  return planeObject_->UpdateMediaTextures(frames.front(), time);
}

void PlaneRenderModel::OnBeforeRender(const glm::vec4& viewport) {
  if (planeObject_) planeObject_->SetOutputSize({int(viewport.z), int(viewport.w)});
}

float PlaneRenderModel::PreferredContentAspectRatio() const {
  const auto& frames = GetCurrentMediaTextures();
  // A frame without entries, or an entry still without a texture, has no aspect yet.
  if (frames.empty() || frames.front()->GetTextureDataCount() == 0) return 0.0f;
  const auto& texture = frames.front()->GetTextureData(0).mediaTexture;
  if (!texture || texture->GetWidth() == 0 || texture->GetHeight() == 0) return 0.0f;
  // The picture as shown: its pixels' own shape, then its rotation.
  float num = float(texture->GetWidth()) * texture->GetPixelAspect();
  float den = float(texture->GetHeight());
  const float rotation = texture->GetRotation();
  // A quarter turn swaps the sides: 1920x1080 with square pixels becomes 1080/1920, or 0.5625. A
  // quarter turn of the plane as well swaps them back.
  if (std::fabs(rotation - 90.0f) <= 1e-4f || std::fabs(rotation - 270.0f) <= 1e-4f) std::swap(num, den);
  if (modelType_.planeRotationDegree_ == 90 || modelType_.planeRotationDegree_ == 270) std::swap(num, den);
  const Torvik::OrthographicCamera& c = *camera_;
  // The default bounds span 2 both ways, which would cancel out. Bounds of -0.5 to 0.5 in width
  // alone multiply by 1 and 2, halving the ratio.
  if (c.GetBottom() != -1.0f || c.GetTop() != 1.0f || c.GetLeft() != -1.0f || c.GetRight() != 1.0f) {
    num *= std::fabs(c.GetRight() - c.GetLeft());
    den *= std::fabs(c.GetTop() - c.GetBottom());
  }
  return num / den;
}

}  // namespace kovrender
