// The interactive sphere camera with the test's own clock for its
// animations, and the drag rotation of a plane-stitching sphere.
#include "camera_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "sphere_rotate_controller.h"

namespace kovrender {
namespace {

using Torvik::InputEvent;
constexpr float kPi = 3.14159265358979f;

InputEvent Event(int32_t type) {
  InputEvent e;
  e.EventType = type;
  return e;
}
InputEvent Wheel(float delta) {
  InputEvent e = Event(InputEvent::Wheel);
  e.WheelDelta = delta;
  return e;
}
InputEvent Drag(float dx, float dy) {
  InputEvent e = Event(InputEvent::PanMove);
  e.DeltaX = dx;
  e.DeltaY = dy;
  return e;
}
// Fingers now `now` apart, `then` apart at the start.
InputEvent Pinch(float now, float then) {
  // TouchPoints[0] holds the fingers now and TouchPoints[1] those at the start; the zoom depends
  // on the quotient of the two distances, such as 101 / 100.
  InputEvent e = Event(InputEvent::PinchMove);
  e.TouchPoints[0][0] = {0, 0};
  e.TouchPoints[0][1] = {now, 0};
  e.TouchPoints[1][0] = {0, 0};
  e.TouchPoints[1][1] = {then, 0};
  return e;
}

// Drives the camera with a clock that moves only when a test adds to now, and records the reason
// of each notification, so the size of reasons counts them. The callbacks capture this, so an
// instance must stay where it was built.
struct Controller {
  explicit Controller(const SphereViewMode& mode) : camera(mode) {
    camera.clock = [this] { return now; };
    camera.changeListener_ = [this](CameraController* from, int32_t reason) {
      EXPECT_EQ(from, &camera);
      reasons.push_back(reason);
    };
  }
  CameraController camera;
  int64_t now = 1000000;
  std::vector<int32_t> reasons;
};

// pitch, fov, distance; limits pitch ±1, fov 0.87 to 2.44, distance 0.5 to 1.5.
SphereViewMode Mode(float fov = 1.0f, float minDistance = 0.5f, float maxDistance = 1.5f, bool animated = false) {
  return SphereViewMode(0.0f, fov, 1.0f, -1.0f, 0.87f, minDistance, 1.0f, 2.44f, maxDistance, animated);
}

std::string CapturedStdout(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

TEST(SphereViewMode, PresetsAndTheGeneralForm) {
  const SphereViewMode fisheye = SphereViewMode::Fisheye(true);
  // The expected angles are the radians of 75, 50 and 140 degrees.
  EXPECT_FLOAT_EQ(fisheye.fov, 1.3089969f);
  EXPECT_FLOAT_EQ(fisheye.transform.distance, 0.6f);
  EXPECT_EQ(fisheye.minPitch, -FLT_MAX);
  EXPECT_EQ(fisheye.maxPitch, FLT_MAX);
  EXPECT_FLOAT_EQ(fisheye.minFov, 0.87266463f);
  EXPECT_FLOAT_EQ(fisheye.maxFov, 2.443461f);
  EXPECT_FLOAT_EQ(fisheye.minDistance, 0.01f);
  EXPECT_FLOAT_EQ(fisheye.maxDistance, 1.8f);
  EXPECT_TRUE(fisheye.animated);
  EXPECT_EQ(fisheye.type, SphereViewMode::FISHEYE);

  SphereViewMode thumb(0.0f, 1.1780972f, 1.8f, -FLT_MAX, 0.87266463f, 0.01f, FLT_MAX, 2.443461f, 1.8f, false);
  EXPECT_EQ(thumb.type, SphereViewMode::CUSTOM);
  EXPECT_EQ(thumb.minYaw, -FLT_MAX);
  EXPECT_EQ(thumb.maxYaw, FLT_MAX);
  thumb.SetType(3);
  EXPECT_EQ(thumb.type, 3);

  // A mode of type CUSTOM is kept and can be read back through GetCustomMode; the one with type 3
  // below is applied but leaves it null.
  CameraController custom(Mode(1.2f));
  EXPECT_FLOAT_EQ(custom.GetFov(), 1.2f);
  EXPECT_FLOAT_EQ(custom.GetDistance(), 1.0f);
  ASSERT_NE(custom.GetCustomMode(), nullptr);
  EXPECT_FLOAT_EQ(custom.GetCustomMode()->fov, 1.2f);
  CameraController thumbnail(thumb);
  EXPECT_EQ(thumbnail.GetViewType(), 3);
  EXPECT_EQ(thumbnail.GetCustomMode(), nullptr);
  EXPECT_FLOAT_EQ(thumbnail.GetDistance(), 1.8f);
}

TEST(CameraController, TheWheelStepsTheFieldOfViewAndTheDistanceFollows) {
  Controller c(Mode(1.0f));
  c.camera.OnInputEvent(Wheel(1));
  // One step is 0.1 radians, and a positive delta zooms in. The distance is not stepped but
  // derived from the new field of view, so it goes from 1.0 straight to about 0.519.
  EXPECT_NEAR(c.camera.GetFov(), 0.9f, 1e-6);
  // t = (0.9 - 0.87) / (2.44 - 0.87) of the distance range.
  EXPECT_NEAR(c.camera.GetDistance(), 0.5f + (0.9f - 0.87f) / (2.44f - 0.87f), 1e-6);
  // 0.9 - 0.1 is below the minimum, so the field of view stops at 0.87. Its share of the range is
  // then 0, which gives the smallest distance.
  c.camera.OnInputEvent(Wheel(1));
  EXPECT_FLOAT_EQ(c.camera.GetFov(), 0.87f);
  EXPECT_FLOAT_EQ(c.camera.GetDistance(), 0.5f);
  c.camera.OnInputEvent(Wheel(-100));
  EXPECT_FLOAT_EQ(c.camera.GetFov(), 2.44f);
  EXPECT_FLOAT_EQ(c.camera.GetDistance(), 1.5f);
  EXPECT_EQ(c.reasons, (std::vector<int32_t>{2, 2, 2}));

  // Equal distance limits leave nothing to follow: the field of view still steps, the distance
  // stays.
  Controller fixed(Mode(1.0f, 1.0f, 1.0f));
  fixed.camera.OnInputEvent(Wheel(1));
  EXPECT_NEAR(fixed.camera.GetFov(), 0.9f, 1e-6);
  EXPECT_FLOAT_EQ(fixed.camera.GetDistance(), 1.0f);

  // Equal field-of-view limits: the distance steps from where it is.
  Controller pinned(SphereViewMode(0.0f, 1.0f, 0.6f, -1, 1.0f, 0.5f, 1, 1.0f, 1.5f, false));
  pinned.camera.OnInputEvent(Wheel(1));
  EXPECT_FLOAT_EQ(pinned.camera.GetFov(), 1.0f);
  // The start at 0.6 is 0.1 into the range of 0.5 to 1.5, and one step adds 0.2, giving 0.8. A
  // share taken from the field of view would divide by its empty range.
  EXPECT_NEAR(pinned.camera.GetDistance(), 0.5f + (0.1f + 0.2f), 1e-6);
}

TEST(CameraController, DragsTurnByTheVisibleAngleAndStayWithinThePitchLimits) {
  Controller c(Mode(1.0f));
  const float f = 1.0f, d = 1.0f;
  // At distance 1 the asin undoes the sine, so the visible angle is 2 radians and the factor about
  // 0.00143: a drag of 100 turns by some 0.143 radians.
  const float factor = 2 * (f / 2 + std::asin(d * std::sin(f / 2))) / 2.7948418f * 0.002f;
  EXPECT_NEAR(c.camera.GetVerticalVelocityFactor(), factor, 1e-7);
  c.camera.OnInputEvent(Drag(100, 50));
  EXPECT_NEAR(c.camera.GetYaw(), 100 * factor, 1e-6);
  EXPECT_NEAR(c.camera.GetPitch(), 50 * factor, 1e-6);
  c.camera.OnInputEvent(Drag(0, 100000));
  EXPECT_FLOAT_EQ(c.camera.GetPitch(), 1.0f);
  // The clamped drag notifies too, since it still moved the pitch from about 0.07 to the limit.
  EXPECT_EQ(c.reasons.size(), 2u);

  // asin out of range: the visible angle is pi.
  Controller far(SphereViewMode(0, 2.4f, 3.0f, -1, 0.87f, 0.5f, 1, 2.44f, 5.0f, false));
  // 3 * sin(1.2) is about 2.8, for which asin would return NaN and spoil every later angle.
  EXPECT_NEAR(far.camera.GetVerticalVelocityFactor(), kPi / 2.7948418f * 0.002f, 1e-7);

  // Not activated, or consumed by the filter: nothing moves, nobody is told.
  c.camera.DeActivate();
  c.camera.OnInputEvent(Drag(100, 0));
  c.camera.Activate();
  int filtered = 0;
  // Returning true consumes the event. This filter does so for the first event it sees and lets
  // the later ones through.
  c.camera.inputFilter_ = [&](const InputEvent&) { return ++filtered == 1; };
  const float yaw = c.camera.GetYaw();
  c.camera.OnInputEvent(Drag(100, 0));
  EXPECT_EQ(c.camera.GetYaw(), yaw);
  c.camera.OnInputEvent(Drag(100, 0));  // not consumed this time
  EXPECT_GT(c.camera.GetYaw(), yaw);
  // Two from the drags above and one from the drag that was let through.
  EXPECT_EQ(c.reasons.size(), 3u);
}

TEST(CameraController, APinchOvershootsAndSpringsBackOnTheClock) {
  Controller c(Mode(1.0f));
  c.camera.OnInputEvent(Pinch(200, 100));  // no pinch begun: ignored
  EXPECT_TRUE(c.reasons.empty());
  c.camera.OnInputEvent(Event(InputEvent::PinchBegin));
  EXPECT_TRUE(c.reasons.empty());
  c.camera.OnInputEvent(Pinch(101, 100));
  // The overshoot limits set the speed of the pinch: 2.562 / 0.348 is about 7.36. Fingers 1%
  // further apart then take log(1.01) / 6 * 7.36, about 0.012, off the field of view.
  const float ratio = 1.05f * 2.44f / (0.4f * 0.87f);
  EXPECT_NEAR(c.camera.GetFov(), 1.0f - std::log(1.01f) / 6 * ratio, 1e-5);
  // Measured from the field of view at PinchBegin, not from the last move: 1.0 - log(2) / 6 * 7.36
  // is about 0.15, which is raised to the floor of 0.348. During the pinch this floor replaces the
  // limit of 0.87.
  c.camera.OnInputEvent(Pinch(200, 100));  // doubled: below the overshoot floor
  EXPECT_FLOAT_EQ(c.camera.GetFov(), 0.4f * 0.87f);
  EXPECT_EQ(c.reasons.size(), 2u);

  c.camera.OnInputEvent(Event(InputEvent::PinchEnd));
  EXPECT_TRUE(c.camera.IsSpringBackRunning());
  // The release itself notifies, before any frame of the spring-back has run.
  EXPECT_EQ(c.reasons.size(), 3u);
  c.camera.OnInputEvent(Wheel(-1));  // ignored while springing back
  EXPECT_FLOAT_EQ(c.camera.GetFov(), 0.4f * 0.87f);
  // Half of the 300 ms that the spring-back lasts.
  c.now += 150000;
  c.camera.OnFrame();
  // Decelerating, half the time covers 0.75 of the way: 0.348 + 0.522 * 0.75 = 0.7395.
  const float half = 1 - (1 - 0.5f) * (1 - 0.5f);  // decelerate at 0.5
  EXPECT_NEAR(c.camera.GetFov(), 0.348f + (0.87f - 0.348f) * half, 1e-5);
  c.now += 150000;
  c.camera.OnFrame();
  EXPECT_FLOAT_EQ(c.camera.GetFov(), 0.87f);
  EXPECT_FALSE(c.camera.IsSpringBackRunning());
  // Two pinch moves, the release and two frames. The frame that finishes the animation still
  // applies its value and notifies.
  EXPECT_EQ(c.reasons, (std::vector<int32_t>{2, 2, 2, 2, 2}));
  c.camera.OnFrame();  // nothing runs: nobody is told
  EXPECT_EQ(c.reasons.size(), 5u);

  // A release inside the limits does nothing.
  c.camera.OnInputEvent(Event(InputEvent::PinchBegin));
  // A cancel ends the pinch like a release. The field of view is exactly at its lower limit of
  // 0.87, which counts as inside.
  c.camera.OnInputEvent(Event(InputEvent::PinchCancel));
  EXPECT_FALSE(c.camera.IsSpringBackRunning());
  EXPECT_EQ(c.reasons.size(), 5u);
  c.camera.OnInputEvent(Wheel(-1));  // handled again
  EXPECT_EQ(c.reasons.size(), 6u);
}

TEST(CameraController, AFlingKeepsItsLargerClampedComponentAndATouchStopsIt) {
  Controller c(Mode(1.0f));
  c.camera.OnInputEvent(Event(InputEvent::TouchDown));  // no fling: ignored
  EXPECT_TRUE(c.reasons.empty());
  InputEvent fling = Event(InputEvent::Fling);
  fling.PositionX = 10;
  fling.PositionY = 20;
  // The vertical component is larger in size, so the horizontal one becomes 0, and -5000 is then
  // cut to -4000.
  fling.VelocityX = 300;
  fling.VelocityY = -5000;
  const std::string log = CapturedStdout([&] { c.camera.OnInputEvent(fling); });
  EXPECT_NE(log.find("fling: position: 10.00, 20.00, vx: 300.00, vy: -5000.00, clamped vx: 0.00, clamped vy: -4000.00"),
            std::string::npos)
      << log;
  ASSERT_TRUE(c.camera.IsFlinging());
  // The scroller does not follow the test's clock, so real time must pass before it moves. How
  // much passes varies, hence the checks below look at the sign of the pitch and not at its value.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.camera.OnFrame();
  EXPECT_EQ(c.camera.GetYaw(), 0.0f);
  EXPECT_LT(c.camera.GetPitch(), 0.0f);
  const float pitch = c.camera.GetPitch();
  c.camera.OnInputEvent(Event(InputEvent::PanPrepare));
  EXPECT_FALSE(c.camera.IsFlinging());
  c.camera.OnFrame();
  EXPECT_EQ(c.camera.GetPitch(), pitch);
  // The start of the fling, the frame that moved and the stop each notify; the frame after the
  // stop does not.
  EXPECT_EQ(c.reasons, (std::vector<int32_t>{2, 2, 2}));

  // Equal components keep the vertical one.
  fling.VelocityX = fling.VelocityY = 100;
  const std::string equal = CapturedStdout([&] { c.camera.OnInputEvent(fling); });
  EXPECT_NE(equal.find("clamped vx: 0.00, clamped vy: 100.00"), std::string::npos) << equal;
}

TEST(CameraController, ViewModesApplyAtOnceOrAnimateOverOneSecond) {
  Controller c(Mode(1.0f));
  c.camera.SetYaw(0.5f);
  SphereViewMode target(0.3f, 2.0f, 1.4f, -1, 0.87f, 0.5f, 1, 2.44f, 1.5f, false);
  target.transform.yaw = 1.0f;
  // With applyYaw off, the mode's yaw of 1.0 is not taken and the camera keeps 0.5.
  c.camera.SetViewMode(target, false);
  EXPECT_FLOAT_EQ(c.camera.GetYaw(), 0.5f);
  EXPECT_FLOAT_EQ(c.camera.GetPitch(), 0.3f);
  EXPECT_FLOAT_EQ(c.camera.GetFov(), 2.0f);
  EXPECT_FLOAT_EQ(c.camera.GetDistance(), 1.4f);
  EXPECT_FALSE(c.camera.ViewModeAnimationStarted());
  // A mode applied at once does not reach the listener.
  EXPECT_TRUE(c.reasons.empty());

  SphereViewMode fisheye = SphereViewMode::Fisheye(true);
  fisheye.transform.yaw = 2.0f;
  c.camera.SetViewMode(fisheye, true);
  EXPECT_EQ(c.camera.GetViewType(), SphereViewMode::FISHEYE);
  EXPECT_FLOAT_EQ(c.camera.GetCustomMode()->fov, 2.0f);  // the last custom mode stays
  EXPECT_TRUE(c.camera.ViewModeAnimationStarted());
  c.now += 500000;
  c.camera.OnFrame();  // accelerate-decelerate at 0.5 is 0.5
  // Half a second is the middle of the animation, so the yaw is 1.25 on its way from 0.5 to 2.0.
  EXPECT_NEAR(c.camera.GetYaw(), 0.5f + (2.0f - 0.5f) * 0.5f, 1e-5);
  EXPECT_NEAR(c.camera.GetFov(), 2.0f + (1.3089969f - 2.0f) * 0.5f, 1e-5);

  // Again while it runs: from the current values, with the engine's line.
  const std::string log = CapturedStdout([&] { c.camera.SetViewMode(fisheye, false); });
  EXPECT_NE(log.find("Animator: start again"), std::string::npos) << log;
  // About 1.25, where the first run was interrupted; that run's target of 2.0 no longer applies.
  const float yaw = c.camera.GetYaw();
  // The restart begins a new full second, so the half already spent does not count.
  c.now += 1000000;
  c.camera.OnFrame();
  EXPECT_FLOAT_EQ(c.camera.GetYaw(), yaw);  // apply-yaw off keeps it
  EXPECT_FLOAT_EQ(c.camera.GetFov(), 1.3089969f);
  EXPECT_FLOAT_EQ(c.camera.GetDistance(), 0.6f);
  EXPECT_FALSE(c.camera.IsViewModeAnimationRunning());
  // One for each frame that advanced the animation; the SetViewMode calls add none.
  EXPECT_EQ(c.reasons, (std::vector<int32_t>{0, 0}));
  // Unlike IsViewModeAnimationRunning, this stays true after the animation has ended.
  EXPECT_TRUE(c.camera.ViewModeAnimationStarted());
}

TEST(CameraController, FrameActionsAndTheListenerRunWithTheLockReleased) {
  Controller c(Mode(1.0f));
  // Another thread takes the controller's lock while each callback runs.
  auto lockedElsewhere = [&] {
    // The controller's mutex is recursive, so trying it on the callback's own thread would succeed
    // even while held. Only a second thread can tell; not getting the lock within 5 seconds counts
    // as held.
    auto other = std::async(std::launch::async, [&] { auto lock = c.camera.LockAuto(); });
    return other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  std::vector<int> ran;
  // The sign records whether the lock was free and the number which action ran, so one comparison
  // checks both the lock and the order.
  c.camera.frameActions_.emplace_back(1, [&] { ran.push_back(lockedElsewhere() ? 1 : -1); });
  c.camera.frameActions_.emplace_back(2, [&] { ran.push_back(lockedElsewhere() ? 2 : -2); });
  bool listenerFree = false;
  c.camera.changeListener_ = [&](CameraController*, int32_t) { listenerFree = lockedElsewhere(); };
  c.camera.OnFrame();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  c.camera.OnInputEvent(Wheel(1));
  EXPECT_TRUE(listenerFree);
}

struct Model : SphereRotationTarget {
  glm::mat4 rotation{1.0f};
  glm::mat4 GetSphereRotation() const override { return rotation; }
  void SetSphereRotation(const glm::mat4& r) override { rotation = r; }
};

InputEvent At(int32_t type, float x, float y) {
  InputEvent e = Event(type);
  e.PositionX = x;
  e.PositionY = y;
  return e;
}

::testing::AssertionResult Near(const glm::mat4& a, const glm::mat4& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(a[i][j] - b[i][j]) > 1e-5f) return ::testing::AssertionFailure() << i << "," << j;
  return ::testing::AssertionSuccess();
}

TEST(SphereRotateController, DragsTurnTheSphereByAxisMode) {
  const glm::vec3 up(0, 1, 0), right(1, 0, 0);
  // Mode 7 is no axis mode: the drag is followed, but its turn is the identity and the sphere
  // keeps its start rotation.
  struct Case {
    int32_t mode;
    float x, y;  // drag end; starts at (100, 50) in a 200 x 100 area at (100, 50)
    glm::mat4 want;
  } cases[] = {
      {0, 300, 50, glm::rotate(glm::mat4(1), -2 * kPi, up)},  // the whole width
      {0, 150, 50, glm::rotate(glm::mat4(1), -kPi / 2, up)},
      {0, 150, 75, glm::rotate(glm::mat4(1), -kPi / 2, up) * glm::rotate(glm::mat4(1), -kPi / 4, right)},
      {1, 150, 75, glm::rotate(glm::mat4(1), -kPi / 2, up)},
      {2, 150, 75, glm::rotate(glm::mat4(1), -kPi / 4, right)},
      {7, 150, 75, glm::mat4(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Model model;
    // With a start other than the identity, the check fails if a drag replaces the rotation or
    // multiplies it from the wrong side.
    const glm::mat4 start = glm::rotate(glm::mat4(1), 0.3f, right);
    model.rotation = start;
    SphereRotateController controller(&model);
    controller.updateInteractionArea({100, 50, 200, 100});
    controller.axisMode = c.mode;
    std::vector<int32_t> ends;
    controller.rotationEndListener = [&](int32_t type, const glm::mat4& r) {
      ends.push_back(type);
      // The model already has its final rotation when the listener runs.
      EXPECT_TRUE(Near(r, model.rotation));
    };
    controller.OnInputEvent(At(InputEvent::PanMove, c.x, c.y));  // no press yet
    EXPECT_TRUE(Near(model.rotation, start));
    controller.OnInputEvent(At(InputEvent::PanBegin, 100, 50));
    controller.OnInputEvent(At(InputEvent::PanMove, 120, 60));
    controller.OnInputEvent(At(InputEvent::PanMove, c.x, c.y));  // from the press, not the last move
    EXPECT_TRUE(Near(model.rotation, c.want * start));
    controller.OnInputEvent(At(InputEvent::PanEnd, c.x, c.y));
    EXPECT_EQ(ends, std::vector<int32_t>{InputEvent::PanEnd});
    const glm::mat4 after = model.rotation;
    // If the release had not dropped the drag, this move would turn the sphere by pi about the
    // vertical axis in mode 0.
    controller.OnInputEvent(At(InputEvent::PanMove, 0, 0));  // drag over
    EXPECT_TRUE(Near(model.rotation, after));
  }
  Model model;
  SphereRotateController controller(&model);
  controller.DeActivate();
  EXPECT_FALSE(controller.IsActivated());
  controller.OnInputEvent(At(InputEvent::PanBegin, 0, 0));
  // The area is still the default unit square, so 0.5 is half its width and would turn an active
  // controller's sphere by half a turn.
  controller.OnInputEvent(At(InputEvent::PanMove, 0.5f, 0));
  EXPECT_TRUE(Near(model.rotation, glm::mat4(1)));
}

}  // namespace
}  // namespace kovrender
