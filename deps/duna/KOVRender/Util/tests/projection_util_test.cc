/*
 * Checks the mapping between view points and the unit sphere in both directions, and the camera's
 * projection matrix against glm. View points run from 0 to 1 with y pointing down, and the camera
 * looks along its own -z. Cameras inside the sphere must round-trip; misses and points out of view
 * must be reported as false.
 */
#include "projection_util.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "camera_projection.h"

namespace kovrender {
namespace {

glm::mat4 CameraWorld(float yaw, float pitch, float distance) {
  // Pitch is applied first and yaw second, so yaw turns about the world's y axis.
  glm::quat q = glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
  // The translation is innermost, so the camera backs away along its own axis and still looks at
  // the sphere's centre.
  return glm::mat4_cast(q) * glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, distance));
}

TEST(ProjectionUtil, ViewCentreFromTheOriginIsStraightAhead) {
  glm::vec3 p;
  ASSERT_TRUE(ProjectionUtil::ViewPointToSpherePos({0.5f, 0.5f}, p, glm::mat4(1.0f), 1.2f, 1.5f));
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 0, 1e-6);
  EXPECT_NEAR(p.z, -1, 1e-6);
  // The top edge is fov/2 up.
  ASSERT_TRUE(ProjectionUtil::ViewPointToSpherePos({0.5f, 0.0f}, p, glm::mat4(1.0f), 1.2f, 1.5f));
  // The field of view is vertical: half of 1.2 is 0.6 radians.
  EXPECT_NEAR(std::atan2(p.y, -p.z), 0.6, 1e-5);
}

TEST(ProjectionUtil, ViewPointsRoundTripForCamerasInsideTheSphere) {
  struct Case {
    // Distances below 1 keep the camera inside, where each ray leaves the sphere at one point, so
    // the mapping can be undone.
    float yaw, pitch, distance, fov, aspect;
  } cases[] = {{0, 0, 0, 1.2f, 1}, {1.0f, 0.3f, 0.5f, 1.6f, 16.0f / 9}, {-2.5f, -0.7f, 0.9f, 0.8f, 0.75f}};
  for (const Case& c : cases) {
    const glm::mat4 world = CameraWorld(c.yaw, c.pitch, c.distance);
    for (glm::vec2 vp : {glm::vec2(0.5f, 0.5f), glm::vec2(0.1f, 0.9f), glm::vec2(0.8f, 0.2f)}) {
      glm::vec3 p;
      ASSERT_TRUE(ProjectionUtil::ViewPointToSpherePos(vp, p, world, c.fov, c.aspect));
      EXPECT_NEAR(glm::length(p), 1, 1e-5);
      glm::vec2 back(-1);
      EXPECT_TRUE(ProjectionUtil::SpherePosToViewPoint(p, back, world, c.fov, c.aspect));
      EXPECT_NEAR(back.x, vp.x, 1e-4) << c.distance;
      EXPECT_NEAR(back.y, vp.y, 1e-4) << c.distance;
    }
  }
}

TEST(ProjectionUtil, MissesAndPointsOutOfView) {
  // An arbitrary start value shows that a miss leaves the output untouched. The second miss passes
  // 2 above the centre of a sphere of radius 1.
  glm::vec3 p(7);
  // Outside the sphere looking away, and looking past it.
  EXPECT_FALSE(ProjectionUtil::ViewPointToSpherePos({0.5f, 0.5f}, p, glm::translate(glm::mat4(1.0f), {0, 0, -3}),
                                                    1.0f, 1));
  EXPECT_FALSE(ProjectionUtil::ViewPointToSpherePos({0.5f, 0.5f}, p, glm::translate(glm::mat4(1.0f), {0, 2, 3}),
                                                    1.0f, 1));
  EXPECT_EQ(p, glm::vec3(7));
  // Outside looking at it: the ray's exit point, on the far side.
  EXPECT_TRUE(ProjectionUtil::ViewPointToSpherePos({0.5f, 0.5f}, p, CameraWorld(0, 0, 3), 1.0f, 1));
  // The near side would be z = 1, so -1 shows which crossing was taken.
  EXPECT_NEAR(p.z, -1, 1e-5);

  glm::vec2 vp(9);
  // This point is behind the camera, and the output must keep its old value.
  EXPECT_FALSE(ProjectionUtil::SpherePosToViewPoint({0, 0, 1}, vp, glm::mat4(1.0f), 1.0f, 1));
  EXPECT_EQ(vp, glm::vec2(9));
  // In front of the camera but about 84 degrees to the side, far beyond the half field of 0.5
  // radians.
  EXPECT_FALSE(ProjectionUtil::SpherePosToViewPoint({0.99f, 0, -0.1f}, vp, glm::mat4(1.0f), 1.0f, 1));
  EXPECT_GT(vp.x, 1);
}

TEST(CameraProjection, ToMatIsTheGlFrustum) {
  const CameraProjection p(1.0f, 2.0f, 0.1f, 100.0f, 1, 1, 1);
  const glm::mat4 expected = glm::perspective(1.0f, 2.0f, 0.1f, 100.0f);
  const glm::mat4 got = p.ToMat();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], expected[c][r], 1e-5);
  // Zoom 2 halves the half height.
  EXPECT_NEAR(CameraProjection(1.0f, 2.0f, 0.1f, 100.0f, 2, 1, 1).ToMat()[1][1], 2 * expected[1][1], 1e-4);
}

}  // namespace
}  // namespace kovrender
