/*
 * Holds what the objects drawn on a sphere share: the stabiliser's orientation, the detection of
 * changes to it, and the box-filter size. Orientations are looked up at the time of the bound
 * frame, so they follow timed_. The filter size uses the same orientation to find how far the
 * camera is rolled against the picture, then compares the texture rows in view with the output
 * height.
 */
#include "spherical_render_object.h"

#include <cmath>

#include "Engine/Base/RectilinearCamera.h"
#include "llog.h"

namespace kovrender {

SphericalRenderObject::~SphericalRenderObject() = default;

glm::mat4 QuatToMatrix(const glm::quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  glm::mat4 m(1.0f);
  // Each m[i] is a column. A 90 degree turn about z (z = w = 0.7071) makes the first one (0, 1,
  // 0), so x goes to y.
  m[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0);
  m[1] = glm::vec4(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0);
  m[2] = glm::vec4(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0);
  return m;
}

// Tells whether a stabiliser is attached; the flag set by EnableStabilizer plays no part.
bool SphericalRenderObject::IsStabilizerEnabled() const { return stabilizer_ != nullptr; }

glm::quat SphericalRenderObject::GetStablizationQuat() {
  if (!stabilizer_) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return stabilizer_->StabilizationQuatAt(stabilizer_->GyroTimeMs(timed_, 0));
}

glm::quat SphericalRenderObject::GetDirectionalQuat() {
  if (!stabilizer_) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return stabilizer_->DirectionalQuatAt(stabilizer_->GyroTimeMs(timed_, 0));
}

glm::mat4 SphericalRenderObject::GetStablizationMatrix() { return QuatToMatrix(GetStablizationQuat()); }

// Half a turn, the height of an equirectangular picture; content covering another angle needs an
// override.
float SphericalRenderObject::GetContentMaxAngle() const { return 3.14159265f; }

// The first call reports a change whatever the state. After that, attaching, detaching or swapping
// counts only while stabilisation is on. The remembered pointer is compared here, never
// dereferenced.
bool SphericalRenderObject::CheckAndSyncStabilizerState() {
  // The stabilisers here have no change query: a state change is an attach,
  // a detach, another stabiliser or a switch of the enable flag.
  Stabilizer* current = stabilizer_.get();
  if (!stabilizerSynced_) {
    stabilizerSynced_ = true;
    syncedEnabled_ = stabilizerEnabled_;
    syncedStabilizer_ = current;
    return true;
  }
  if (!syncedStabilizer_) {
    if (current && stabilizerEnabled_) {
      syncedEnabled_ = true;
      syncedStabilizer_ = current;
      return true;
    }
    return false;
  }
  if (!current) {
    if (syncedEnabled_) {
      syncedEnabled_ = stabilizerEnabled_;
      syncedStabilizer_ = nullptr;
      return true;
    }
    return false;
  }
  if (stabilizerEnabled_ != syncedEnabled_) {
    syncedEnabled_ = stabilizerEnabled_;
    syncedStabilizer_ = current;
    return true;
  }
  if (!stabilizerEnabled_) return false;
  if (current != syncedStabilizer_) {
    syncedStabilizer_ = current;
    return true;
  }
  return false;
}

glm::vec2 SphericalRenderObject::GetFilteringBoxSize(int width, int height) {
  if (fixedBoxFilteringSize_ != 0.0f) return glm::vec2(fixedBoxFilteringSize_);
  Torvik::Camera* camera = CurrentCamera();
  CHECK(camera != nullptr);
  auto* perspective = dynamic_cast<Torvik::PerspectiveCamera*>(camera);
  if (!perspective) return TextureRenderObject::GetFilteringBoxSize(width, height);
  const float dist = glm::length(perspective->GetPosition());
  float fov = perspective->GetEffectFov();
  const glm::quat q = glm::inverse(GetStablizationQuat()) * perspective->GetQuaternion();
  const float t = q.x * q.y + q.z * q.w;
  // Roll about the viewing axis. A 30 degree roll has t = 0.25 and gives atan2(0.5, 0.866); near t
  // = 0.5 or -0.5 it is pinned to a quarter turn.
  const float roll = t > 0.4999999f    ? 1.5707964f
                     : t < -0.4999999f ? -1.5707964f
                                       : std::atan2(2.0f * t, 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
  float h = float(height);
  // Integer division, so 3840 x 1920 gives 2 and skips this, while 1920 x 1080 gives 1 and enters.
  // The zero test must come first.
  if (height != 0 && width / height != 2 && width / height != 4) {
    const float d = std::fabs(roll * 57.29578f);
    if (std::fabs(d - 90.0f) < 5.0f || std::fabs(d - 270.0f) < 5.0f) {
      // With the camera on its side, the picture's width runs along the view's height. The field
      // of view is widened by the aspect: 60 degrees at 16:9 becomes about 91.5.
      fov = float(2.0 * std::atan(std::tan(double(fov) / 2.0) * double(perspective->GetAspect())));
      h = float(width);
    }
  }
  const float half = fov * 0.5f;
  // Angle at the sphere's centre reached by the view's edge when the camera stands dist away from
  // it. Half a view of 30 degrees at distance 0.5 gives 14.5 + 30 = 44.5 degrees.
  const float angle = dist < 0.01f ? half : std::asin(std::sin(half) * dist) + half;
  float H = povMode_ ? povHeight_ : GetViewport().w;
  float n;
  // asin has no answer when the edge ray misses the sphere. The visible part then ends at the
  // tangent, acos(1 / dist), and H shrinks to the height of the sphere's disc: about 0.61 of it at
  // distance 3 and 30 degrees.
  if (std::isnan(angle)) {
    const float a = std::acos(1.0f / dist);
    H = H * std::tan(1.5707964f - a) / std::tan(half);
    n = h * a;
  } else {
    n = angle * h;
  }
  if (H == 0.0f) return glm::vec2(0.0f);
  // Texture rows per output row. From the centre, 30 degrees of 90 on a 1920-row texture is 640
  // rows; over 1080 output rows that gives 0.59.
  return glm::vec2(n / (GetContentMaxAngle() * 0.5f) / H);
}

}  // namespace kovrender
