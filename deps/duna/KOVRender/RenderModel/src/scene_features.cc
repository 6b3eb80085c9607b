/*
 * Keeps a logo, a stabilizer and stickers as plain state and mirrors them into render objects
 * whenever a scene node is attached. Setters store the value first and then touch the live
 * objects, so settings made before a node exists take effect once it is set. Stickers are tied to
 * their objects by a name built from the id. Hit tests and view frames are computed from the state
 * and the scene feature's mapping between view and sphere, without the render objects.
 */
#include "scene_features.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "spherical_render_object.h"

namespace kovrender {

namespace {

constexpr float kStickerPi = 3.1415927f;

// Visits direct children only and skips those of another class. The group must not be null.
template <typename Fn>
void ForEachSpherical(Torvik::RenderObjectGroup* group, Fn fn) {
  for (const auto& child : group->Children())
    if (auto* object = dynamic_cast<SphericalRenderObject*>(child.get())) fn(object);
}

glm::mat4 QuatMatrix(const glm::quat& q) { return glm::mat4_cast(q); }

}  // namespace

void LogoFeatureImpl::SetSphereObject(Torvik::RenderObjectGroup* group) {
  sphereObject_ = group;
  RebuildLogo();
}

void LogoFeatureImpl::EnableLogoFeature(bool enabled) {
  state_.enabled = enabled;
  if (sphereObject_) RebuildLogo();
}

// A new size needs a new object, as the size goes in at construction; position, image and
// transform are changed in place.
void LogoFeatureImpl::SetLogoSize(float size) {
  state_.size = size;
  if (sphereObject_) RebuildLogo();
}

void LogoFeatureImpl::SetLogoPosition(const glm::vec3& position) {
  state_.position = position;
  if (logoObject_) logoObject_->SetStickerPosition(position);
}

void LogoFeatureImpl::UpdateLogoImage(const std::shared_ptr<ImageAsset>& image) {
  state_.image = image;
  if (logoObject_) logoObject_->SetAsset(image);
}

// Kept as well as applied, because RebuildLogo has to give it to each new object.
void LogoFeatureImpl::SetLogoTransform(const glm::mat4& transform) {
  logoTransform_ = transform;
  if (logoObject_) logoObject_->ApplyStabilizerMatrix(transform);
}

void LogoFeatureImpl::RebuildLogo() {
  if (logoObject_) {
    if (sphereObject_) sphereObject_->RemoveChild(logoObject_);
    logoObject_.reset();
  }
  if (!state_.enabled || !sphereObject_) return;
  StickerFeature::StickerSetup setup;
  setup.size = state_.size;
  setup.position = state_.position;
  setup.image = state_.image;
  // Facing 1 turns the logo by half a turn.
  setup.rotation = facing_ == 1 ? kStickerPi : 0.0f;
  setup.horizontalFlip = false;
  setup.shortestArcOrientation = true;
  setup.id = -1;
  logoObject_ = std::make_shared<StickerRenderObject>(1.0f, setup, meshType_, "LogoObject");
  sphereObject_->AddChild(logoObject_);
  logoObject_->ApplyStabilizerMatrix(logoTransform_);
}

// The objects of a new group receive the stabilizer and the switch already stored. Null only
// detaches the group.
void StabilizerFeatureImpl::SetStabObject(Torvik::RenderObjectGroup* group) {
  stabObject_ = group;
  if (!group) return;
  ForEachSpherical(group, [&](SphericalRenderObject* object) {
    object->SetStabilizer(state_.stabilizer);
    object->EnableStabilizer(state_.enabled);
  });
}

void StabilizerFeatureImpl::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  state_.stabilizer = stabilizer;
  if (stabObject_) ForEachSpherical(stabObject_, [&](SphericalRenderObject* object) { object->SetStabilizer(stabilizer); });
  // Called after the objects have received the stabilizer. Null is allowed and takes it away from
  // them.
  if (stabilizer) stabilizer->OnStabilizerSet();
}

// Gives the identity while stabilization is off or has no source. Otherwise the frame time is
// first converted to gyro time, at which the rotation is looked up.
glm::mat4 StabilizerFeatureImpl::GetStabRotateMatrix(zor::IdxTimed frameTime) const {
  if (!state_.enabled || !state_.stabilizer) return glm::mat4(1.0f);
  Stabilizer& s = *state_.stabilizer;
  return QuatMatrix(s.StabilizationQuatAt(s.GyroTimeMs(frameTime, 0)));
}

glm::mat4 StabilizerFeatureImpl::GetStabDirectionalMat(const zor::IdxTimed& frameTime) const {
  if (!state_.enabled || !state_.stabilizer) return glm::mat4(1.0f);
  Stabilizer& s = *state_.stabilizer;
  return QuatMatrix(s.DirectionalQuatAt(s.GyroTimeMs(frameTime, 0)));
}

// Needs sphereObject_ to be set. The name made from the id is how later updates and removals find
// the object.
std::shared_ptr<StickerRenderObject> StickerFeatureImpl::makeObject(const StickerSetup& setup) {
  auto object = std::make_shared<StickerRenderObject>(1.0f, setup, meshType_, ObjectName(setup.id));
  sphereObject_->AddChild(object);
  return object;
}

void StickerFeatureImpl::SetSphereObject(Torvik::Object3D* node) {
  sphereObject_ = node;
  if (!node) return;
  // Looking for the name first avoids a second object for a sticker when the same node is set
  // again.
  for (const StickerSetup& setup : state_.stickers)
    if (!node->FindChild(ObjectName(setup.id))) makeObject(setup);
}

// The id in the setup is ignored and replaced by the next number, which the caller needs for
// updates and removal. Removing a sticker does not free its number.
int StickerFeatureImpl::AddSticker(const StickerSetup& setup) {
  StickerSetup copy = setup;
  copy.id = state_.nextId++;
  state_.stickers.push_back(copy);
  if (sphereObject_) makeObject(copy);
  return copy.id;
}

void StickerFeatureImpl::UpdateSticker(const StickerSetup& setup) {
  auto it = std::find_if(state_.stickers.begin(), state_.stickers.end(),
                         [&](const StickerSetup& s) { return s.id == setup.id; });
  if (it == state_.stickers.end()) return;
  // Copied before the entry is overwritten, since the comparisons below need the old values.
  const StickerSetup old = *it;
  *it = setup;
  if (!sphereObject_) return;
  std::shared_ptr<StickerRenderObject> object =
      std::dynamic_pointer_cast<StickerRenderObject>(sphereObject_->FindChild(ObjectName(setup.id)));
  // The size is fixed when the object is made, so a change replaces the object, or creates it if
  // it was missing.
  if (!(setup.size == old.size)) {
    if (object) sphereObject_->RemoveChild(object);
    makeObject(setup);
    return;
  }
  if (!object) return;
  if (setup.image != old.image) object->SetAsset(setup.image);
  if (setup.position != old.position) object->SetStickerPosition(setup.position);
  if (setup.rotation != old.rotation) object->SetStickerRotation(setup.rotation);
  if (setup.horizontalFlip != old.horizontalFlip) object->SetHorizontalFlip(setup.horizontalFlip);
}

void StickerFeatureImpl::RemoveSticker(int id) {
  auto it = std::find_if(state_.stickers.begin(), state_.stickers.end(),
                         [&](const StickerSetup& s) { return s.id == id; });
  if (it == state_.stickers.end()) return;
  state_.stickers.erase(it);
  if (!sphereObject_) return;
  if (auto object = sphereObject_->FindChild(ObjectName(id))) sphereObject_->RemoveChild(object);
}

// Picks the sticker whose centre is nearest among those that contain the point; on a tie the
// earlier one stays. Sizes are angles across, in radians: with sizes 0.4 and 1.0 and distances
// 0.15 and 0.1, both contain the point and the second wins. Positions must have unit length, and
// out is untouched on a miss.
bool StickerFeatureImpl::HitTest(const glm::vec2& viewPoint, StickerSetup& out) {
  glm::vec3 s;
  if (!sceneFeature_->ViewPointToSpherePos(viewPoint, s)) return false;
  // Larger than any result of acos, which ends at pi.
  float best = 2.0f * kStickerPi;
  bool hit = false;
  for (const StickerSetup& sticker : state_.stickers) {
    // Two unit directions' dot product may round past 1: no NaN for a point on the centre.
    const float d = std::fabs(std::acos(std::clamp(glm::dot(sticker.position, s), -1.0f, 1.0f)));
    if (d <= sticker.size * 0.5f && d < best) {
      out = sticker;
      best = d;
      hit = true;
    }
  }
  return hit;
}

bool StickerFeatureImpl::MapStickerToViewFrame(const StickerSetup& setup, glm::vec4& out) {
  glm::vec2 c;
  if (!sceneFeature_->SpherePosToViewPoint(setup.position, c)) return false;
  const glm::vec3 p = setup.position;
  // The angle above the horizon: 0 for (0, 0, -1) and pi / 2 for (0, 1, 0). Together with the
  // heading b it makes the rotation that carries (0, 0, -1) onto the sticker's centre.
  const float a = std::atan2(std::sqrt(p.x * p.x + p.z * p.z), -p.y) - kStickerPi / 2.0f;
  const float b = std::atan2(p.x, -p.z);
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), -b, glm::vec3(0, 1, 0)) *
                      glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0));
  const glm::quat q = glm::normalize(glm::quat_cast(r));
  const float h = setup.size * 0.5f;
  const float corners[4][2] = {{h, h}, {h, -h}, {-h, h}, {-h, -h}};
  glm::vec2 e(0.0f);
  for (const auto& corner : corners) {
    const float s0 = std::sin(corner[0]);
    const glm::vec3 d = q * glm::vec3(s0, std::sin(corner[1]), -std::sqrt(1.0f - s0 * s0));
    glm::vec2 v;
    // A corner that has no view point is left out; if none has one, the frame has zero size at the
    // centre.
    if (!sceneFeature_->SpherePosToViewPoint(d, v)) continue;
    // Twice the largest distance per axis keeps the frame centred on c: with c at (0.5, 0.5) and
    // the farthest corner off by (0.1, 0.2), out is (0.4, 0.3, 0.2, 0.4).
    e = glm::max(e, 2.0f * glm::abs(v - c));
  }
  out = glm::vec4(c.x - e.x * 0.5f, c.y - e.y * 0.5f, e.x, e.y);
  return true;
}

}  // namespace kovrender
