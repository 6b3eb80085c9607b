// The virtual camera looking at a spherical picture from inside: pose,
// projection, and the orientation composed from the picture's facing, the
// video's gyro data and the user's angles. Frame times come only from
// UpdateFrame, so the caller's clock drives the gyro orientation.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "asset/idx_timed.h"
#include "camera_projection.h"
#include "gyro_filter.h"

namespace Torvik {
class PerspectiveCamera;
}

namespace kovrender {

class BaseCameraController {
 public:
  BaseCameraController() = default;
  virtual ~BaseCameraController() = default;

  std::unique_lock<std::recursive_mutex> LockAuto() { return std::unique_lock<std::recursive_mutex>(stateMutex_); }

  void ApplyToCamera(Torvik::PerspectiveCamera* camera) const;
  glm::quat GetCameraRotation() const;
  // Rotation times the translation by (0, 0, distance).
  glm::mat4 ViewMatrix() const;

  bool UsingBuggyOldDirectional() const;
  void RefreshBuggyRotation();

  void SetTransformState(const CameraTransform& transform);
  void SetYaw(float yaw);
  void SetPitch(float pitch);
  void SetRoll(float roll);
  void MoveHorizontal(float delta);
  void MoveVertical(float delta);
  void SetDistance(float distance) { transform_.distance = distance; }
  void SetAspect(float aspect) { projection_.aspect = aspect; }
  void SetFov(float fov) { projection_.fov = fov; }

  float GetYaw() const { return transform_.yaw; }
  float GetPitch() const { return transform_.pitch; }
  float GetRoll() const { return transform_.roll; }
  float GetDistance() const { return transform_.distance; }
  float GetAspect() const { return projection_.aspect; }
  float GetFov() const { return projection_.fov; }
  float GetHorizontalAngle() const { return transform_.yaw; }
  float GetVerticalAngle() const { return transform_.pitch; }
  const CameraProjection& GetProjection() const { return projection_; }

  bool IsGyroFilterTrackOrientation(const GyroFilter::Lock& filterLock) const;
  void UpdateFrame(const zor::IdxTimed& frameTime);

  bool ScreenToSpherePoint(const glm::vec2& screen, glm::vec3& sphere) const;
  bool SphereToScreenPoint(const glm::vec3& sphere, glm::vec2& screen) const;

  // Set by the owning render model.
  glm::quat facingRotation{1.0f, 0.0f, 0.0f, 0.0f};
  std::shared_ptr<GyroFilter> gyroFilter;
  std::optional<bool> trackOrientation;
  bool trackUpdatesPaused = false;

  const glm::quat& GyroOrientation() const { return gyroOrientation_; }
  const zor::IdxTimed& LastFrameTime() const { return lastFrameTime_; }

 private:
  bool frameTimeGiven() const;
  void setAngle(float* angle, float value, const char* warning);

  zor::IdxTimed lastFrameTime_{-1, -1.0};
  CameraTransform transform_;
  float trackedYaw_ = 0.0f;
  float trackedPitch_ = 0.0f;
  zor::IdxTimed trackedTime_{-1, -1.0};
  CameraProjection projection_;
  glm::quat gyroOrientation_{1.0f, 0.0f, 0.0f, 0.0f};
  mutable std::recursive_mutex stateMutex_;
  glm::quat oldDirectional_{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace kovrender
