// The viewing-camera controller driven by frame times the test gives, with
// real gyro filters: composition of the rotation, the camera-track mode and
// its resets, the old directional compatibility and the screen mappings.
#include "base_camera_controller.h"

#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/RectilinearCamera.h"
#include "llog.h"
#include "stab_test_util.h"
#include "stabilizer.h"

namespace kovrender {
namespace {

using zor::IdxTimed;

const char* const kTwoLens =
    "2_1480.000_1520.000_1520.000_0.000_0.000_180.000_1480.000_4560.000_1520.000_0.000_0.000_0.000_6080_3040_3113";

glm::quat About(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }
glm::quat YPR(float yaw, float pitch, float roll) {
  return About(yaw, {0, 1, 0}) * About(pitch, {1, 0, 0}) * About(roll, {0, 0, 1});
}

::testing::AssertionResult SameRotation(const glm::quat& a, const glm::quat& b) {
  // q and -q are the same rotation, hence the absolute value. For unit quaternions the dot product
  // is the cosine of half the angle between them, so the tolerance of 1e-5 accepts a difference of
  // about 0.009 radians.
  const float d = std::abs(glm::dot(a, b));
  if (d > 1.0f - 1e-5f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << "," << a.y << "," << a.z << "," << a.w << ") vs (" << b.x
                                       << "," << b.y << "," << b.z << "," << b.w << ")";
}

// Captures stderr from construction until the text is first read. The first read ends the capture
// and keeps the result, so Has can be asked repeatedly, but lines logged after it are not seen.
// gtest allows one capture of a stream at a time, so one Log must end before the next begins; the
// tests scope them in blocks for this.
struct Log {
  Log() {
    zor::log_to_stderr = true;
    testing::internal::CaptureStderr();
  }
  // Ends a capture that nobody read, so stderr and the log switch are restored even when a failed
  // ASSERT leaves the test early.
  ~Log() { Text(); }
  const std::string& Text() {
    if (!done) {
      done = true;
      text = testing::internal::GetCapturedStderr();
      zor::log_to_stderr = false;
    }
    return text;
  }
  bool Has(const std::string& s) { return Text().find(s) != std::string::npos; }
  bool done = false;
  std::string text;
};

using test::ViewPort;

GyroFilterMembers FixedMembers(const glm::quat& orientation, int stabType, const std::string& offset) {
  GyroFilterMembers m;
  m.category = GyroFilterFixed;
  // Eigen's constructor takes w first; naming the components keeps this independent of the order
  // in which glm stores them.
  m.fixedOrientation = Eigen::Quaterniond(orientation.w, orientation.x, orientation.y, orientation.z);
  m.stabType = zor::Stabilizer::STABTYPE(stabType);
  m.lensOffset = offset;
  // One segment with offset 0, so a frame at 1200 ms in segment 0 is gyro time 1.2 s.
  m.timeConverter.segmentOffsetsMs = {0};
  return m;
}

// The filter orientation whose converted form is the wanted gyro orientation:
// the conversion is an orthogonal map of the four components, so its inverse
// is the transpose.
glm::quat SteadyrigOf(const glm::quat& wanted) {
  // Component i is the dot product of the wanted quaternion with the image of basis vector i,
  // which is one row of the transpose applied to it. The sum needs the zero start.
  glm::quat q(0, 0, 0, 0);
  for (int i = 0; i < 4; ++i) {
    glm::quat basis(0, 0, 0, 0);
    basis[i] = 1.0f;
    const glm::quat image = Stabilizer::QuatFromSteadyrig(basis);
    for (int j = 0; j < 4; ++j) q[i] += image[j] * wanted[j];
  }
  // The transpose is the inverse only while the conversion is orthogonal, so the round trip is
  // checked on every use.
  EXPECT_TRUE(SameRotation(Stabilizer::QuatFromSteadyrig(q), wanted));
  return q;
}

TEST(BaseCameraController, FreshControllerAndCameraSetUp) {
  BaseCameraController c;
  EXPECT_TRUE(SameRotation(c.GetCameraRotation(), glm::quat(1, 0, 0, 0)));
  // Built with a field of view and an aspect that differ from the controller's, so a value that
  // ApplyToCamera failed to write would show.
  Torvik::PerspectiveCamera camera(0.5f, 2.0f, "camera", glm::vec3(0, 1, 0));
  c.ApplyToCamera(&camera);
  EXPECT_FLOAT_EQ(camera.GetFov(), 1.6580628f);
  EXPECT_FLOAT_EQ(camera.GetAspect(), 1.0f);
  EXPECT_FLOAT_EQ(camera.GetNear(), 0.01f);
  EXPECT_FLOAT_EQ(camera.GetFar(), 2000.0f);
  EXPECT_FLOAT_EQ(camera.GetZoom(), 1.0f);
  EXPECT_EQ(camera.GetPosition(), glm::vec3(0));
  EXPECT_TRUE(SameRotation(camera.GetQuaternion(), glm::quat(1, 0, 0, 0)));

  c.SetTransformState(CameraTransform(0.4f, -0.2f, 0.1f, 3.0f));
  c.SetFov(1.0f);
  c.SetAspect(1.5f);
  c.ApplyToCamera(&camera);
  EXPECT_FLOAT_EQ(camera.GetFov(), 1.0f);
  EXPECT_FLOAT_EQ(camera.GetAspect(), 1.5f);
  EXPECT_TRUE(SameRotation(camera.GetQuaternion(), YPR(0.4f, -0.2f, 0.1f)));
  // Standing back by the distance along the camera's own +z.
  const glm::vec3 back = glm::mat3_cast(YPR(0.4f, -0.2f, 0.1f)) * glm::vec3(0, 0, 3);
  EXPECT_NEAR(glm::length(camera.GetPosition() - back), 0.0f, 1e-5f);
}

TEST(BaseCameraController, RotationComposesFacingGyroAndUserAngles) {
  BaseCameraController c;
  c.SetYaw(float(M_PI / 2));
  // The camera looks along -z. A positive yaw turns it to the left, so a quarter turn ends at -x.
  const glm::vec3 forward = c.GetCameraRotation() * glm::vec3(0, 0, -1);
  EXPECT_NEAR(glm::length(forward - glm::vec3(-1, 0, 0)), 0.0f, 1e-6f);

  c.SetYaw(0.3f);
  c.SetPitch(0.2f);
  c.SetRoll(-0.5f);
  // Moves add to the angles already set: yaw 0.3 + 0.1 = 0.4 and pitch 0.2 - 0.4 = -0.2.
  c.MoveHorizontal(0.1f);
  c.MoveVertical(-0.4f);
  EXPECT_FLOAT_EQ(c.GetHorizontalAngle(), 0.4f);
  EXPECT_FLOAT_EQ(c.GetVerticalAngle(), -0.2f);
  EXPECT_TRUE(SameRotation(c.GetCameraRotation(), YPR(0.4f, -0.2f, -0.5f)));

  // The two axes differ, so these rotations do not commute and the last check also fixes the
  // order: gyro, then facing, then the user's angles.
  const glm::quat facing = About(0.7f, glm::normalize(glm::vec3(1, 2, 0)));
  const glm::quat gyro = About(0.9f, glm::normalize(glm::vec3(0, 1, 3)));
  c.facingRotation = facing;
  c.gyroFilter = std::make_shared<GyroFilter>(FixedMembers(SteadyrigOf(gyro), zor::Stabilizer::kZDirectional, ""));
  c.UpdateFrame(IdxTimed(0, 1500));
  EXPECT_EQ(c.LastFrameTime().timeMs, 1500);
  EXPECT_TRUE(SameRotation(c.GyroOrientation(), gyro));
  EXPECT_TRUE(SameRotation(c.GetCameraRotation(), gyro * facing * YPR(0.4f, -0.2f, -0.5f)));
}

TEST(BaseCameraController, UpdateFrameWithoutFilterChangesNothing) {
  BaseCameraController c;
  c.SetYaw(0.25f);
  Log log;
  c.UpdateFrame(IdxTimed(0, 40));
  EXPECT_TRUE(log.Has("update frame, but no filter set yet")) << log.Text();
  // The time is -1 while no frame has been recorded; an update without a filter does not record
  // its 40 ms either.
  EXPECT_EQ(c.LastFrameTime().timeMs, -1.0);
  EXPECT_TRUE(SameRotation(c.GetCameraRotation(), YPR(0.25f, 0, 0)));
}

TEST(BaseCameraController, TrackModeSettingAgainstTheFilter) {
  // An unset setting counts as off. Without a filter the setting alone decides; with this fixed
  // filter, which does not track, the answer is no even when the setting says yes, and that
  // mismatch is logged.
  struct Case {
    bool withFilter;
    std::optional<bool> setting;
    bool want;
    const char* log;
  } cases[] = {
      {false, {}, false, nullptr},
      {false, true, true, nullptr},
      {true, {}, false, nullptr},
      {true, false, false, nullptr},
      {true, true, false,
       "camera orientation track mode mismatch with gyro filter type(set track with gyro filter: yes, filter indeed: "
       "no"},
  };
  for (const Case& k : cases) {
    BaseCameraController c;
    c.trackOrientation = k.setting;
    if (k.withFilter) c.gyroFilter = std::make_shared<GyroFilter>(FixedMembers(glm::quat(1, 0, 0, 0), 2, ""));
    // The call below wants a held lock. When the controller has no filter, the mutex of this
    // unrelated one supplies it; it is declared before the lock so that it outlives it.
    GyroFilter other{GyroFilterMembers()};
    GyroFilter::Lock lock(c.gyroFilter ? c.gyroFilter->Mutex() : other.Mutex());
    Log log;
    EXPECT_EQ(c.IsGyroFilterTrackOrientation(lock), k.want);
    if (k.log)
      EXPECT_TRUE(log.Has(k.log)) << log.Text();
    else
      EXPECT_FALSE(log.Has("mismatch")) << log.Text();
  }
}

TEST(BaseCameraController, TrackModeTakesAnglesFromTheFilterAndResetsOnUserChanges) {
  GyroFilterMembers m;
  m.category = GyroFilterOffline;
  m.stabType = zor::Stabilizer::kFullDirectional;
  m.footageFilterType = 2;
  m.filter = std::make_shared<ViewPort>();
  m.timeConverter.segmentOffsetsMs = {0};
  // trackOrientation stays unset here, so the track mode comes from the filter alone.
  BaseCameraController c;
  c.gyroFilter = std::make_shared<GyroFilter>(m);
  {
    // No frame time is known yet, so both setters warn. The angles are not lost: the first update
    // below hands them to the filter.
    Log log;
    c.SetYaw(0.3f);
    c.SetPitch(0.1f);
    EXPECT_TRUE(log.Has("set yaw without frame timestamp given, this may cause camera rotation unexpected"));
    EXPECT_TRUE(log.Has("set pitch without frame timestamp given, this may cause camera rotation unexpected"));
  }
  {
    Log log;
    c.UpdateFrame(IdxTimed(0, 1200));
    EXPECT_TRUE(log.Has("reset euler angle, frame segment: 0 pts: 1200ms, gyro time: 1.2s")) << log.Text();
  }
  // The filter stores the negated pitch; read back, it turns again.
  {
    GyroFilter::Lock lock(c.gyroFilter->Mutex());
    double yaw = 0, pitch = 0;
    ASSERT_TRUE(c.gyroFilter->GetCameraTrackOrientation(1.2, &yaw, &pitch, lock));
    EXPECT_NEAR(yaw, 0.3, 1e-6);
    EXPECT_NEAR(pitch, -0.1, 1e-6);
  }
  EXPECT_NEAR(c.GetYaw(), 0.3f, 1e-6f);
  EXPECT_NEAR(c.GetPitch(), 0.1f, 1e-6f);
  EXPECT_EQ(c.LastFrameTime().timeMs, 1200);
  // The tracked turn appears in yaw and pitch, while the gyro orientation stays the identity, so
  // the turn is not applied twice.
  EXPECT_TRUE(SameRotation(c.GyroOrientation(), glm::quat(1, 0, 0, 0)));

  // Small changes do not reach the filter: 0.005 is dropped and the update restores 0.3, while
  // 0.02 causes a reset and gives 0.32. The last step changes nothing and keeps 0.32.
  struct Step {
    float yawChange;
    double frameMs;
    bool reset;
    float yawAfter;
  } steps[] = {{0.005f, 1300, false, 0.3f}, {0.02f, 1400, true, 0.32f}, {0.0f, 1500, false, 0.32f}};
  double lastMs = 1200;
  for (const Step& s : steps) {
    Log log;
    c.SetYaw(c.GetYaw() + s.yawChange);
    c.UpdateFrame(IdxTimed(0, s.frameMs));
    EXPECT_FALSE(log.Has("without frame timestamp")) << log.Text();
    // A reset is logged with the time of the frame that was current when the angle changed, not of
    // the new one: the step to 1400 logs 1300ms.
    const std::string reset = "reset euler angle, frame segment: 0 pts: " + std::to_string(int(lastMs)) + "ms";
    EXPECT_EQ(log.Has(reset), s.reset) << s.frameMs << ": " << log.Text();
    EXPECT_NEAR(c.GetYaw(), s.yawAfter, 1e-6f) << s.frameMs;
    EXPECT_EQ(c.LastFrameTime().timeMs, s.frameMs);
    lastMs = s.frameMs;
  }

  // Paused updates only move the frame time.
  c.trackUpdatesPaused = true;
  // A change of 0.68 would cause a reset in a running update. While paused, the angle stays as set
  // and is not read back from the filter.
  c.SetYaw(1.0f);
  c.UpdateFrame(IdxTimed(0, 1600));
  EXPECT_FLOAT_EQ(c.GetYaw(), 1.0f);
  EXPECT_EQ(c.LastFrameTime().timeMs, 1600);
}

TEST(BaseCameraController, OldDirectionalCompatibility) {
  const glm::quat gyro = YPR(0.4f, 0.3f, 0.0f);  // no third Euler angle
  // Each row after the first takes away one condition, which shows that the old form needs all
  // three: two lenses, full directional stabilisation and a gyro orientation other than the
  // identity.
  struct Case {
    const char* name;
    const char* offset;
    int stabType;
    glm::quat orientation;
    bool old;
  } cases[] = {
      {"two lenses, full directional, gyro applied", kTwoLens, zor::Stabilizer::kFullDirectional, gyro, true},
      {"one lens", "", zor::Stabilizer::kFullDirectional, gyro, false},
      {"z directional", kTwoLens, zor::Stabilizer::kZDirectional, gyro, false},
      {"no gyro orientation", kTwoLens, zor::Stabilizer::kFullDirectional, glm::quat(1, 0, 0, 0), false},
  };
  for (const Case& k : cases) {
    BaseCameraController c;
    c.gyroFilter = std::make_shared<GyroFilter>(FixedMembers(SteadyrigOf(k.orientation), k.stabType, k.offset));
    EXPECT_FALSE(c.UsingBuggyOldDirectional()) << k.name;  // before any gyro orientation
    c.SetRoll(0.25f);
    c.UpdateFrame(IdxTimed(0, 100));
    EXPECT_EQ(c.UsingBuggyOldDirectional(), k.old) << k.name;
    // Both forms agree while yaw and pitch are 0 and the gyro has no roll.
    EXPECT_TRUE(SameRotation(c.GetCameraRotation(), k.orientation * About(0.25f, {0, 0, 1}))) << k.name;
    // The old form keeps only the heading and bank of the composed rotation.
    c.SetYaw(0.5f);
    const glm::quat normal = k.orientation * YPR(0.5f, 0, 0.25f);
    // Comparing with !k.old also demands that the old form really differs at yaw 0.5, not just
    // that the other rows use the normal composition.
    EXPECT_EQ(SameRotation(c.GetCameraRotation(), normal), !k.old) << k.name;
  }
}

TEST(BaseCameraController, ScreenAndSpherePointsRoundTrip) {
  BaseCameraController c;
  // Distance 0 puts the camera at the centre of the sphere, so a point's direction alone decides
  // where it lands on the screen.
  c.SetTransformState(CameraTransform(0.6f, -0.3f, 0.2f, 0.0f));
  c.SetAspect(16.0f / 9.0f);
  const glm::quat r = c.GetCameraRotation();
  const glm::vec3 ahead = glm::normalize(r * glm::vec3(0.2f, -0.1f, -1.0f));
  glm::vec2 screen(9, 9);
  ASSERT_TRUE(c.SphereToScreenPoint(ahead, screen));
  glm::vec3 back(0);
  ASSERT_TRUE(c.ScreenToSpherePoint(screen, back));
  EXPECT_NEAR(glm::length(back - ahead), 0.0f, 1e-4f);
  glm::vec2 behind(9, 9);
  // In camera space +z lies behind the viewer. Such a point has no place on the screen, which the
  // return value reports.
  EXPECT_FALSE(c.SphereToScreenPoint(r * glm::vec3(0, 0, 1), behind));
}

}  // namespace
}  // namespace kovrender
