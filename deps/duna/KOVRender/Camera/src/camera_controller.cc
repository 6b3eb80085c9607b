/*
 * Turns input events and view modes into bounded changes of yaw, pitch, field of view and
 * distance. OnInputEvent applies drags, wheel and pinch at once, and starts a scroller for a fling
 * or a spring-back after an overshooting pinch; OnFrame then advances those and the view-mode
 * animation. Both report changes through notify. The recursive state lock is held while state
 * changes and let go around the input filter, frame actions and the listener.
 */
#include "camera_controller.h"

#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "Engine/Control/Interpolator.h"

namespace kovrender {

namespace {

constexpr float kHalfTurn = 3.14159265358979f;

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

SphereViewMode::SphereViewMode(float pitch, float fov_, float distance, float minPitch_, float minFov_,
                               float minDistance_, float maxPitch_, float maxFov_, float maxDistance_, bool animated_)
    : fov(fov_),
      transform(0.0f, pitch, 0.0f, distance),
      minPitch(minPitch_),
      maxPitch(maxPitch_),
      minFov(minFov_),
      maxFov(maxFov_),
      minDistance(minDistance_),
      maxDistance(maxDistance_),
      animated(animated_) {}

// In degrees the field of view starts at 75 and is limited to 50..140; pitch is in effect
// unlimited. The type is set after construction because the constructor takes none.
SphereViewMode SphereViewMode::Fisheye(bool animated) {
  SphereViewMode mode(0.0f, 1.3089969f, 0.6f, -FLT_MAX, 0.87266463f, 0.01f, FLT_MAX, 2.443461f, 1.8f, animated);
  mode.type = FISHEYE;
  return mode;
}

// Applies the mode at once, even if mode.animated is set.
CameraController::CameraController(const SphereViewMode& mode) {
  recordMode(mode);
  SetTransformState(mode.transform);
  SetFov(mode.fov);
}

void CameraController::recordMode(const SphereViewMode& mode) {
  viewType_ = mode.type;
  // Only a custom mode is copied; the last copy survives a switch to another type.
  if (mode.type == SphereViewMode::CUSTOM) customMode_ = std::make_shared<SphereViewMode>(mode);
  limits_ = Limits{mode.minPitch,    mode.maxPitch,    mode.minFov, mode.maxFov,
                   mode.minDistance, mode.maxDistance, mode.minYaw, mode.maxYaw};
}

void CameraController::SetViewMode(const SphereViewMode& mode, bool applyYaw) {
  auto lock = LockAuto();
  recordMode(mode);
  if (!mode.animated) {
    if (applyYaw) SetYaw(mode.transform.yaw);
    SetPitch(mode.transform.pitch);
    SetDistance(mode.transform.distance);
    SetFov(mode.fov);
    return;
  }
  const glm::vec4 from(GetYaw(), GetPitch(), GetDistance(), GetFov());
  // Packed as yaw, pitch, distance, fov, and OnFrame relies on that: z is distance and w is fov.
  // Without applyYaw the start and end yaw are equal, so yaw is held during the animation.
  const glm::vec4 to(applyYaw ? mode.transform.yaw : GetYaw(), mode.transform.pitch, mode.transform.distance,
                     mode.fov);
  viewModeAnimation_.animator.BeginWith(from).Keyframe(1.0f, to,
                                                        std::make_shared<Torvik::AccelerateDecelerateInterpolator>());
  viewModeAnimation_.animator.SetDuration(1000 * 1000);
  viewModeAnimation_.Start(clock());
  viewModeAnimationStarted_ = true;
}

float CameraController::GetVerticalVelocityFactor() const {
  const float f = GetFov();
  const float d = GetDistance();
  // The angle visible on a unit sphere when the eye sits d away from its centre. At d = 0 it is f;
  // at f = 1.309 and d = 0.6 it is 2 * (0.654 + 0.374) = 2.06, which makes the result about
  // 0.00147.
  float visible = 2.0f * (f / 2.0f + std::asin(d * std::sin(f / 2.0f)));
  // asin gives NaN above 1, as for d = 1.8 and f = 1.309, where 1.8 * 0.609 = 1.1; a half turn is
  // used then.
  if (std::isnan(visible)) visible = kHalfTurn;
  return visible / 2.7948418f * 0.002f;
}

void CameraController::clampAngles() {
  const float pitch = GetPitch();
  if (pitch < limits_.minPitch || pitch > limits_.maxPitch) SetPitch(Clamp(pitch, limits_.minPitch, limits_.maxPitch));
  const float yaw = GetYaw();
  if (yaw < limits_.minYaw || yaw > limits_.maxYaw) SetYaw(Clamp(yaw, limits_.minYaw, limits_.maxYaw));
}

void CameraController::moveBy(float dx, float dy) {
  const float speed = GetVerticalVelocityFactor();
  MoveHorizontal(dx * speed);
  MoveVertical(dy * speed);
  clampAngles();
}

void CameraController::notify(std::unique_lock<std::recursive_mutex>& lock, int32_t reason) {
  if (!changeListener_) return;
  // Copied because changeListener_ may be replaced while unlocked. The unlock gives up one level
  // of the recursive mutex, so a caller that holds LockAuto itself still blocks other threads
  // during the callback.
  ChangeListener listener = changeListener_;
  lock.unlock();
  listener(this, reason);
  lock.lock();
}

void CameraController::OnInputEvent(const Torvik::InputEvent& event) {
  auto lock = LockAuto();
  // Input is dropped while a spring-back runs, since a pinch or wheel would write the same fov and
  // distance.
  if (!activated_ || springBack_.Active()) return;
  if (inputFilter_) {
    InputFilter filter = inputFilter_;
    lock.unlock();
    const bool consumed = filter(event);
    lock.lock();
    if (consumed) return;
  }
  if (handle(event)) notify(lock, MOVED);
}

// The result tells OnInputEvent whether to report MOVED; PinchBegin returns false since it only
// records start values.
bool CameraController::handle(const Torvik::InputEvent& event) {
  using Torvik::InputEvent;
  switch (event.EventType) {
    case InputEvent::TouchDown:
    case InputEvent::PanPrepare:
      if (!scroller_.IsRunning()) return false;
      scroller_.Cancel();
      return true;
    case InputEvent::Wheel: {
      const float fov = Clamp(GetFov() + event.WheelDelta * -0.1f, limits_.minFov, limits_.maxFov);
      const float distanceSpan = limits_.maxDistance - limits_.minDistance;
      if (std::fabs(distanceSpan) > 1e-6f) {
        const float fovSpan = limits_.maxFov - limits_.minFov;
        // Distance takes the same relative place in its range as fov: with the Fisheye limits, a
        // WheelDelta of 1 takes 1.309 to 1.209, so t = 0.214 and distance = 0.01 + 0.214 * 1.79 =
        // 0.393.
        const float t = std::fabs(fovSpan) > 1e-6f ? (fov - limits_.minFov) / fovSpan
                                                    : (GetDistance() - limits_.minDistance) / distanceSpan + 0.2f;
        SetDistance(Clamp(limits_.minDistance + t * distanceSpan, limits_.minDistance, limits_.maxDistance));
      }
      SetFov(fov);
      return true;
    }
    case InputEvent::PanMove:
      moveBy(event.DeltaX, event.DeltaY);
      return true;
    case InputEvent::PinchBegin:
      pinchStartFov_ = GetFov();
      pinchStartDistance_ = GetDistance();
      pinching_ = true;
      return false;
    case InputEvent::PinchMove: {
      if (!pinching_) return false;
      const float now = glm::length(event.TouchPoints[0][0] - event.TouchPoints[0][1]);
      const float then = glm::length(event.TouchPoints[1][0] - event.TouchPoints[1][1]);
      // The logarithm makes spreading and closing symmetric: double the spread gives 0.69, half
      // gives -0.69. Each move works from the values stored at PinchBegin, so steps don't
      // accumulate.
      const float s = std::log(now / then);
      const float lowFov = overshootLower_ * limits_.minFov, highFov = overshootUpper_ * limits_.maxFov;
      const float lowDistance = overshootLower_ * limits_.minDistance;
      const float highDistance = overshootUpper_ * limits_.maxDistance;
      SetFov(Clamp(pinchStartFov_ - s / 6.0f * highFov / lowFov, lowFov, highFov));
      SetDistance(Clamp(pinchStartDistance_ - s / 6.0f * highDistance / lowDistance, lowDistance, highDistance));
      return true;
    }
    case InputEvent::PinchEnd:
    case InputEvent::PinchCancel: {
      pinching_ = false;
      const float fov = GetFov(), distance = GetDistance();
      const glm::vec2 target(Clamp(fov, limits_.minFov, limits_.maxFov),
                             Clamp(distance, limits_.minDistance, limits_.maxDistance));
      // Clamp returns an in-range value unchanged, so an exact comparison is enough.
      if (target.x == fov && target.y == distance) return false;
      springBack_.animator.BeginWith(glm::vec2(fov, distance))
          .Keyframe(1.0f, target, std::make_shared<Torvik::DecelerateInterpolator>(1.0f));
      springBack_.animator.SetDuration(300 * 1000);
      springBack_.Start(clock());
      return true;
    }
    case InputEvent::Fling: {
      float vx = event.VelocityX, vy = event.VelocityY;
      // Keeps only the stronger axis: (500, -800) becomes (0, -800). On a tie the vertical one
      // stays.
      if (std::fabs(vx) > std::fabs(vy)) {
        vy = 0.0f;
      } else {
        vx = 0.0f;
      }
      const float cx = Clamp(vx, -4000.0f, 4000.0f), cy = Clamp(vy, -4000.0f, 4000.0f);
      scroller_.Fling(event.PositionX, event.PositionY, cx, cy, -100000.0f, 100000.0f, -100000.0f, 100000.0f);
      // Makes the first frame measure from the scroller's start, not from where an earlier fling
      // stopped.
      hasLastFling_ = false;
      Torvik::Log::Info("fling: position: %.2f, %.2f, vx: %.2f, vy: %.2f, clamped vx: %.2f, clamped vy: %.2f\n",
                        event.PositionX, event.PositionY, event.VelocityX, event.VelocityY, cx, cy);
      return true;
    }
    default:
      return false;
  }
}

void CameraController::OnFrame() {
  auto lock = LockAuto();
  // A copy is walked, since an action runs unlocked and may change frameActions_; one removed
  // meanwhile still runs in this frame.
  const auto actions = frameActions_;
  for (const auto& action : actions) {
    lock.unlock();
    if (action.second) action.second();
    lock.lock();
  }
  bool moved = false;
  bool viewModeFrame = false;
  if (scroller_.IsRunning()) {
    scroller_.ComputeScrollOffset();
    const glm::vec2 now(scroller_.GetCurrentX(), scroller_.GetCurrentY());
    const glm::vec2 before = hasLastFling_ ? lastFling_ : glm::vec2(scroller_.GetStartX(), scroller_.GetStartY());
    moveBy(now.x - before.x, now.y - before.y);
    lastFling_ = now;
    hasLastFling_ = true;
    moved = true;
  } else {
    hasLastFling_ = false;
  }
  if (springBack_.Active()) {
    const glm::vec2 v = springBack_.At(clock());
    SetFov(v.x);
    SetDistance(v.y);
    moved = true;
  }
  // Comes last, so its fov and distance replace those of a spring-back in the same frame, and its
  // reason is the one reported.
  if (viewModeAnimation_.Active()) {
    const glm::vec4 v = viewModeAnimation_.At(clock());
    SetYaw(v.x);
    SetPitch(v.y);
    SetFov(v.w);
    SetDistance(v.z);
    moved = true;
    viewModeFrame = true;
  }
  if (moved) notify(lock, viewModeFrame ? VIEW_MODE_ANIMATION : MOVED);
}

}  // namespace kovrender
