// The interactive viewing camera of a sphere: drag, wheel, pinch and fling
// within the limits of a view mode, spring-back after a pinch, animated view
// mode changes and a listener told when the camera moved.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Core/Clock.h"
#include "Engine/Control/Animator.h"
#include "Engine/Control/InteractionArea.h"
#include "Engine/Control/Scroller.h"
#include "base_camera_controller.h"

namespace kovrender {

struct SphereViewMode {
  enum Type : int32_t { FISHEYE = 0, CUSTOM = 100 };

  // Transform (0, pitch, 0, distance), yaw unlimited, custom type.
  SphereViewMode(float pitch, float fov, float distance, float minPitch, float minFov, float minDistance,
                 float maxPitch, float maxFov, float maxDistance, bool animated);
  // 75 degrees at distance 0.6; 50 to 140 degrees, distance 0.01 to 1.8.
  static SphereViewMode Fisheye(bool animated);
  void SetType(int32_t t) { type = t; }

  float fov;
  CameraTransform transform;
  float minPitch, maxPitch;
  float minFov, maxFov;
  float minDistance, maxDistance;
  float minYaw = -FLT_MAX, maxYaw = FLT_MAX;
  bool animated;
  int32_t type = CUSTOM;
};

// An engine animator with its start and finish on the controller's clock.
template <typename T>
struct ClockedAnimation {
  explicit ClockedAnimation(int64_t durationUs) : animator(durationUs) {}
  bool Active() const { return animator.IsRunning() && !finished; }
  void Start(int64_t now) {
    animator.Start();  // logs a restart
    start = now;
    finished = false;
  }
  // The value now; at the end of the duration the animation is finished.
  T At(int64_t now) {
    const int64_t duration = animator.GetDuration();
    float fraction = duration > 0 ? static_cast<float>(static_cast<double>(now - start) / duration) : 1.0f;
    if (fraction >= 1.0f) {
      fraction = 1.0f;
      finished = true;
    }
    return animator.Update(fraction);
  }

  Torvik::Animator<T> animator;
  int64_t start = 0;
  bool finished = false;
};

class CameraController : public BaseCameraController, public Torvik::InteractionArea {
 public:
  enum ChangeReason : int32_t { VIEW_MODE_ANIMATION = 0, MOVED = 2 };
  using ChangeListener = std::function<void(CameraController*, int32_t reason)>;
  using InputFilter = std::function<bool(const Torvik::InputEvent&)>;

  explicit CameraController(const SphereViewMode& mode);

  void SetViewMode(const SphereViewMode& mode, bool applyYaw);
  // Radians of rotation per input unit at the current view.
  float GetVerticalVelocityFactor() const;
  int32_t GetViewType() const { return viewType_; }
  std::shared_ptr<SphereViewMode> GetCustomMode() const { return customMode_; }
  bool ViewModeAnimationStarted() const { return viewModeAnimationStarted_; }
  bool IsSpringBackRunning() const { return springBack_.Active(); }
  bool IsViewModeAnimationRunning() const { return viewModeAnimation_.Active(); }
  bool IsFlinging() const { return scroller_.IsRunning(); }

  // InteractionArea
  void OnInputEvent(const Torvik::InputEvent& event) override;
  void Activate() override { activated_ = true; }
  void DeActivate() override { activated_ = false; }
  bool IsActivated() override { return activated_; }
  void OnFrame() override;

  // Each called with the controller's lock released.
  ChangeListener changeListener_;
  InputFilter inputFilter_;
  std::vector<std::pair<int32_t, std::function<void()>>> frameActions_;
  // Microseconds; the animations run on it.
  std::function<int64_t()> clock = &Torvik::Clock::Now;

 private:
  struct Limits {
    float minPitch, maxPitch, minFov, maxFov, minDistance, maxDistance, minYaw, maxYaw;
  };
  // Returns whether the camera moved.
  bool handle(const Torvik::InputEvent& event);
  void recordMode(const SphereViewMode& mode);
  void moveBy(float dx, float dy);
  void clampAngles();
  void notify(std::unique_lock<std::recursive_mutex>& lock, int32_t reason);

  bool activated_ = true;
  Limits limits_{};
  Torvik::Scroller scroller_;
  glm::vec2 lastFling_{0.0f};
  bool hasLastFling_ = false;
  bool pinching_ = false;
  float pinchStartFov_ = 0.0f;
  float pinchStartDistance_ = 0.0f;
  float overshootUpper_ = 1.05f;
  float overshootLower_ = 0.4f;
  ClockedAnimation<glm::vec2> springBack_{300 * 1000};        // field of view, distance
  ClockedAnimation<glm::vec4> viewModeAnimation_{300 * 1000};  // yaw, pitch, distance, field of view
  bool viewModeAnimationStarted_ = false;
  std::shared_ptr<SphereViewMode> customMode_;
  int32_t viewType_ = SphereViewMode::CUSTOM;
};

}  // namespace kovrender
