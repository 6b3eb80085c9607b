/*
 * Combines gyro data, the picture's facing and the user's angles into the rotation handed to the
 * render camera. UpdateFrame either stores the filter's orientation in gyroOrientation_ or, in
 * tracking mode, writes the filter's yaw and pitch into transform_. The angle setters edit
 * transform_ and then refresh oldDirectional_, a cached rotation used in one special stabilizer
 * case. The filter has its own mutex; the controller's state is not locked here, so callers take
 * LockAuto first when threads share it.
 */
#include "base_camera_controller.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Base/RectilinearCamera.h"
#include "llog.h"
#include "offset_util.h"
#include "projection_util.h"
#include "stabilizer.h"

namespace kovrender {

namespace {

glm::quat Axis(float angle, const glm::vec3& axis) {
  // A unit quaternion holds half the angle: 90 degrees about y gives w = y = 0.707. The axis must
  // have length 1, and the angle is in radians.
  const float s = std::sin(angle / 2.0f);
  return glm::quat(std::cos(angle / 2.0f), axis.x * s, axis.y * s, axis.z * s);
}
glm::quat RX(float a) { return Axis(a, {1, 0, 0}); }
glm::quat RY(float a) { return Axis(a, {0, 1, 0}); }
glm::quat RZ(float a) { return Axis(a, {0, 0, 1}); }

const char* YesNo(bool v) { return v ? "yes" : "no"; }

constexpr float kTwoPi = 6.2831853f;

}  // namespace

// The start value of -1 ms means no frame yet; 0 ms counts as given, since |0 + 1| exceeds the
// tolerance.
bool BaseCameraController::frameTimeGiven() const { return std::abs(lastFrameTime_.timeMs + 1.0) > 1e-5; }

glm::mat4 BaseCameraController::ViewMatrix() const {
  return glm::mat4_cast(GetCameraRotation()) * glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, transform_.distance));
}

void BaseCameraController::ApplyToCamera(Torvik::PerspectiveCamera* camera) const {
  camera->SetNear(projection_.near);
  camera->SetFar(projection_.far);
  camera->SetZoom(projection_.zoom);
  camera->SetFov(projection_.fov);
  camera->SetAspect(projection_.aspect);
  camera->SetXScale(projection_.xScale);
  camera->SetYScale(projection_.yScale);
  camera->SetTransformMatrix(ViewMatrix());
}

bool BaseCameraController::UsingBuggyOldDirectional() const {
  if (!gyroFilter) return false;
  GyroFilter::Lock lock(gyroFilter->Mutex());
  // The exact comparison of w works because 1.0f is assigned as a literal: an identity gyro
  // orientation, as at the start and in tracking mode, turns this case off.
  return OffsetUtil::GetLensCount(gyroFilter->GetLensOffset(lock)) == 2 && gyroOrientation_.w != 1.0f &&
         !gyroFilter->SupportTrackCameraOrientation(lock) &&
         gyroFilter->GetStabType(lock) == zor::Stabilizer::kFullDirectional;
}

glm::quat BaseCameraController::GetCameraRotation() const {
  if (UsingBuggyOldDirectional()) return facingRotation * oldDirectional_ * RZ(transform_.roll);
  // Factors act from right to left: roll, pitch, yaw, facing, then gyro.
  return gyroOrientation_ * facingRotation * RY(transform_.yaw) * RX(transform_.pitch) * RZ(transform_.roll);
}

void BaseCameraController::RefreshBuggyRotation() {
  if (!UsingBuggyOldDirectional()) return;
  // Roll is left out because GetCameraRotation multiplies it in separately. facingRotation is a
  // public field, so a change to it reaches the cache only at the next refresh.
  const glm::quat p =
      glm::inverse(facingRotation) * gyroOrientation_ * facingRotation * RY(transform_.yaw) * RX(transform_.pitch);
  const float x = p.x, y = p.y, z = p.z, w = p.w;
  // This is half the sine of the rotation about z, so 0.499 marks about 86 degrees, where heading
  // and bank can hardly be told apart.
  const float t = x * y + z * w;
  if (t > 0.499f) {
    oldDirectional_ = RY(kTwoPi) * RX(2.0f * std::atan2(x, w));
  } else if (t < -0.499f) {
    oldDirectional_ = RY(-kTwoPi) * RX(-2.0f * std::atan2(x, w));
  } else {
    // For a pure yaw of 90 degrees y = w = 0.707 and x = z = 0, so heading = atan2(1, 0) = 90
    // degrees and bank = 0. The rotation about z is dropped.
    const float heading = std::atan2(2 * y * w - 2 * x * z, 1 - 2 * y * y - 2 * z * z);
    const float bank = std::atan2(2 * x * w - 2 * y * z, 1 - 2 * x * x - 2 * z * z);
    oldDirectional_ = RY(heading) * RX(bank);
  }
}

void BaseCameraController::SetTransformState(const CameraTransform& transform) {
  transform_ = transform;
  RefreshBuggyRotation();
}

// The pointer must lead into transform_, which the refresh reads. The filter lock ends with its
// block, before the refresh takes it again.
void BaseCameraController::setAngle(float* angle, float value, const char* warning) {
  if (gyroFilter) {
    GyroFilter::Lock lock(gyroFilter->Mutex());
    if (!frameTimeGiven() && IsGyroFilterTrackOrientation(lock)) LOG(2) << warning;
  }
  *angle = value;
  RefreshBuggyRotation();
}

void BaseCameraController::SetYaw(float yaw) {
  setAngle(&transform_.yaw, yaw, "set yaw without frame timestamp given, this may cause camera rotation unexpected");
}

void BaseCameraController::SetPitch(float pitch) {
  setAngle(&transform_.pitch, pitch,
           "set pitch without frame timestamp given, this may cause camera rotation unexpected");
}

void BaseCameraController::SetRoll(float roll) {
  transform_.roll = roll;
  RefreshBuggyRotation();
}

void BaseCameraController::MoveHorizontal(float delta) {
  transform_.yaw += delta;
  RefreshBuggyRotation();
}

void BaseCameraController::MoveVertical(float delta) {
  transform_.pitch += delta;
  RefreshBuggyRotation();
}

bool BaseCameraController::IsGyroFilterTrackOrientation(const GyroFilter::Lock& filterLock) const {
  if (!gyroFilter) return trackOrientation.value_or(false);
  const bool actual = gyroFilter->SupportTrackCameraOrientation(filterLock);
  const bool expected = trackOrientation.value_or(actual);
  if (expected != actual) {
    LOG(2) << "camera orientation track mode mismatch with gyro filter type(set track with gyro filter: "
           << YesNo(expected) << ", filter indeed: " << YesNo(actual);
  }
  // The filter decides; a differing trackOrientation only causes a log line.
  return actual;
}

void BaseCameraController::UpdateFrame(const zor::IdxTimed& frameTime) {
  if (!gyroFilter) {
    LOG(3) << "update frame, but no filter set yet";
    return;
  }
  GyroFilter::Lock lock(gyroFilter->Mutex());
  const double g = gyroFilter->VideoTimeToGyroTimeS(frameTime);
  if (!IsGyroFilterTrackOrientation(lock)) {
    const Eigen::Quaterniond q = gyroFilter->GetOrient(g);
    gyroOrientation_ = Stabilizer::QuatFromSteadyrig(
        glm::quat(float(q.w()), float(q.x()), float(q.y()), float(q.z())));
    lastFrameTime_ = frameTime;
    RefreshBuggyRotation();
    return;
  }
  // The filter's result goes into yaw and pitch below, so a gyro rotation kept here would act on
  // top of it.
  gyroOrientation_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  if (trackUpdatesPaused) {
    // While paused, trackedTime_ stays behind, so a resume more than 0.1 ms later hands the
    // current yaw and pitch to the filter anew.
    lastFrameTime_ = frameTime;
    return;
  }
  // Detects angles changed from outside since the last tracked frame; 0.01 radians is about 0.6
  // degrees, and smaller moves are overwritten by the filter's answer.
  if (std::abs(trackedYaw_ - transform_.yaw) > 0.01f || std::abs(trackedPitch_ - transform_.pitch) > 0.01f ||
      std::abs(trackedTime_.timeMs - lastFrameTime_.timeMs) > 0.1) {
    // The current angles belong to the last frame handled, so they are set at its time; the new
    // frame stands in only when there was none.
    const zor::IdxTimed r = frameTimeGiven() ? lastFrameTime_ : frameTime;
    const double gr = gyroFilter->VideoTimeToGyroTimeS(r);
    // Pitch changes sign on the way into the filter and again on the way out.
    gyroFilter->UpdateCameraTrackOrientation(gr, double(transform_.yaw), -double(transform_.pitch), lock);
    LOG(1) << "reset euler angle, frame segment: " << r.segmentIndex << " pts: " << r.timeMs
           << "ms, gyro time: " << gr << "s";
  }
  double yaw = 0, pitch = 0;
  if (!gyroFilter->GetCameraTrackOrientation(g, &yaw, &pitch, lock)) {
    LOG(3) << "failed get angle from filter, gyro time: " << g << " (segment: " << frameTime.segmentIndex
           << ", pts: " << frameTime.timeMs << ") ms";
    // The angles and lastFrameTime_ keep their values, so the next call starts from the same
    // reference.
    return;
  }
  transform_.yaw = float(yaw);
  transform_.pitch = float(-pitch);
  lastFrameTime_ = frameTime;
  trackedYaw_ = transform_.yaw;
  trackedPitch_ = transform_.pitch;
  trackedTime_ = frameTime;
}

bool BaseCameraController::ScreenToSpherePoint(const glm::vec2& screen, glm::vec3& sphere) const {
  return ProjectionUtil::ViewPointToSpherePos(screen, sphere, ViewMatrix(), projection_.fov, projection_.aspect);
}

bool BaseCameraController::SphereToScreenPoint(const glm::vec3& sphere, glm::vec2& screen) const {
  return ProjectionUtil::SpherePosToViewPoint(sphere, screen, ViewMatrix(), projection_.fov, projection_.aspect);
}

}  // namespace kovrender
