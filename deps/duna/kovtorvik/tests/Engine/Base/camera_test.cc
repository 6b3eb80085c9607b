/*
 * Checks camera matrices and frustum tests against values worked out by hand or with plain
 * trigonometry. Matrices are indexed by column first, so p[2][3] is column 2, row 3. Projection
 * times inverse world matrix takes a world point to clip space; the pixel rays use the inverse of
 * that product and the frustum takes its planes from it. Planes without a direction must end in an
 * assertion.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "Engine/Base/Frustum.h"
#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Base/RectilinearCamera.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace camera_test {

const glm::vec3 up(0.0f, 1.0f, 0.0f);
const float halfPi = static_cast<float>(M_PI / 2);

TEST(PerspectiveCamera, ProjectionZoomAndEffectFov) {
  PerspectiveCamera cam(halfPi, 4.0f / 3.0f, "cam", up);
  EXPECT_TRUE(cam.IsCamera());
  EXPECT_FALSE(cam.IsRenderObject());
  glm::mat4 p = cam.GetProjectionMatrix();
  // At 90 degrees tan(fov / 2) is 1, so the Y scale is 1 and the X scale is 1 / (4/3) = 0.75.
  EXPECT_NEAR(p[0][0], 0.75f, 1e-5f);
  EXPECT_NEAR(p[1][1], 1.0f, 1e-5f);
  // With near n = 0.01 and far f = 2000 this is -(f + n) / (f - n), and p[3][2] below is -2fn / (f
  // - n).
  EXPECT_NEAR(p[2][2], -(2000.0f + 0.01f) / (2000.0f - 0.01f), 1e-6f);
  EXPECT_EQ(p[2][3], -1.0f);
  EXPECT_NEAR(p[3][2], -2.0f * 2000.0f * 0.01f / (2000.0f - 0.01f), 1e-6f);
  EXPECT_EQ(p[2][0], 0.0f);
  EXPECT_EQ(p[3][3], 0.0f);

  cam.SetZoom(2.0f);
  p = cam.GetProjectionMatrix();
  EXPECT_NEAR(p[0][0], 1.5f, 1e-5f);
  EXPECT_NEAR(p[1][1], 2.0f, 1e-5f);
  // Zoom divides the tangent of the half angle: atan(1 / 2) doubled is about 53 degrees. The angle
  // the camera was given stays as it was, as GetFov on the copy shows.
  EXPECT_NEAR(cam.GetEffectFov(), 2.0 * std::atan(0.5), 1e-6);

  // The scales narrow the frustum on their own axis.
  cam.SetXScale(2.0f);
  // X goes from 1.5 to 3 and Y from 2 to 1, so a scale below 1 widens the view.
  cam.SetYScale(0.5f);
  p = cam.GetProjectionMatrix();
  EXPECT_NEAR(p[0][0], 3.0f, 1e-5f);
  EXPECT_NEAR(p[1][1], 1.0f, 1e-5f);

  PerspectiveCamera copy(0.1f, 1.0f, "copy", up);
  // The copy starts with another angle and aspect, so equal matrices show that these, the zoom and
  // both scales were carried over.
  cam.CopyProjectionTo(copy);
  EXPECT_EQ(copy.GetFov(), halfPi);
  EXPECT_EQ(copy.GetZoom(), 2.0f);
  const glm::mat4 q = copy.GetProjectionMatrix();
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) EXPECT_EQ(q[c][r], p[c][r]);
}

TEST(PerspectiveCamera, ViewMatrixIsInverseWorld) {
  PerspectiveCamera cam(1.0f, 1.0f, "cam", up);
  cam.SetPosition(glm::vec3(1, 2, 3));
  cam.RotateZ(0.3f);
  const glm::mat4 id = cam.GetInverseWorldMatrix() * cam.GetWorldMatrix();
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) EXPECT_NEAR(id[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
}

// A pixel's ray through the engine's matrices against plain trigonometry:
// camera-space ray (x·tan(fov/2)·aspect, y·tan(fov/2), −1) / zoom, turned by
// roll about Z, pitch about X, then yaw about Y.
TEST(PerspectiveCamera, PixelRaysMatchTrigonometry) {
  const int w = 64, h = 48;
  const float fov = 1.2f;
  struct View {
    float yaw, pitch, roll, zoom;
  } views[] = {
      {0, 0, 0, 1},     {0, 0, 0, 2},     {halfPi, 0, 0, 1},           {halfPi, 0, 0, 2},
      {0, halfPi / 2, 0, 1}, {0, halfPi / 2, 0, 2}, {0.4f, -0.3f, 0.5f, 1.5f},
  };
  for (const View& v : views) {
    PerspectiveCamera cam(fov, static_cast<float>(w) / h, "cam", up);
    cam.SetZoom(v.zoom);
    // The matrix is yaw times pitch and RotateZ adds the roll on the camera's own axis. A ray is
    // therefore turned by roll first, then pitch, then yaw, the order in which the expected values
    // are worked out below.
    cam.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), v.yaw, glm::vec3(0, 1, 0)) *
                           glm::rotate(glm::mat4(1.0f), v.pitch, glm::vec3(1, 0, 0)));
    cam.RotateZ(v.roll);
    const glm::mat4 inv = glm::inverse(cam.GetProjectionMatrix() * cam.GetInverseWorldMatrix());
    for (int j = 0; j < h; j += 7) {
      for (int i = 0; i < w; i += 9) {
        // Pixel centres are mapped to -1..1, with row 0 at the top and so Y flipped. Pixel 0,0
        // gives x = 1/64 - 1 = -0.984 and y = 1 - 1/48 = 0.979.
        const float x = 2.0f * (i + 0.5f) / w - 1.0f, y = 1.0f - 2.0f * (j + 0.5f) / h;
        glm::vec4 n = inv * glm::vec4(x, y, -1, 1), f = inv * glm::vec4(x, y, 1, 1);
        // n and f are the pixel's points on the near and far planes. Each must be divided by its w
        // before the subtraction; the difference then points along the ray.
        const glm::vec3 d = glm::vec3(f) / f.w - glm::vec3(n) / n.w;

        const double ty = std::tan(fov / 2.0) / v.zoom, tx = ty * w / h;
        double cx = x * tx, cy = y * ty, cz = -1;
        double rx = cx * std::cos(v.roll) - cy * std::sin(v.roll), ry = cx * std::sin(v.roll) + cy * std::cos(v.roll);
        double py = ry * std::cos(v.pitch) - cz * std::sin(v.pitch), pz = ry * std::sin(v.pitch) + cz * std::cos(v.pitch);
        double wx = rx * std::cos(v.yaw) + pz * std::sin(v.yaw), wz = -rx * std::sin(v.yaw) + pz * std::cos(v.yaw);
        // Comparing angles makes the length of the ray irrelevant. Longitude 0 is along -Z, where
        // an unturned camera looks.
        const double lon = std::atan2(wx, -wz), lat = std::atan2(py, std::hypot(wx, wz));

        EXPECT_NEAR(std::atan2(d.x, -d.z), lon, 2e-4) << v.yaw << " " << v.pitch << " " << i << "," << j;
        EXPECT_NEAR(std::atan2(d.y, std::hypot(d.x, d.z)), lat, 2e-4) << v.yaw << " " << v.pitch << " " << i << "," << j;
      }
    }
  }
}

TEST(OrthographicCamera, DefaultBox) {
  OrthographicCamera cam;
  EXPECT_EQ(cam.Name(), "OrthographicCamera");
  const glm::mat4 p = cam.GetProjectionMatrix();
  // The numbers fit a box 2 wide and 2 high with near 0.1 and far 2000: 2 / 2 = 1, -2 / (f - n) =
  // -2 / 1999.9 and -(f + n) / (f - n) = -2000.1 / 1999.9.
  EXPECT_FLOAT_EQ(p[0][0], 1.0f);
  EXPECT_FLOAT_EQ(p[1][1], 1.0f);
  EXPECT_FLOAT_EQ(p[2][2], -2.0f / 1999.9f);
  EXPECT_FLOAT_EQ(p[3][2], -2000.1f / 1999.9f);
  EXPECT_EQ(p[3][0], 0.0f);
  EXPECT_EQ(p[3][3], 1.0f);
}

TEST(Frustum, EyePointNeedsToleranceAndNaNCountsAsInside) {
  PerspectiveCamera cam(halfPi, 1.0f, "cam", up);
  cam.SetPosition(glm::vec3(0, 0, 5));
  FrustumT<float> frustum(cam.GetProjectionMatrix() * cam.GetInverseWorldMatrix());
  const glm::vec3 eye(0, 0, 5);
  // The near plane lies 0.01 in front of the eye, so the eye is outside by that much: a tolerance
  // of 0.005 is too small, 0.02 is enough.
  EXPECT_FALSE(frustum.Contains(eye));
  EXPECT_FALSE(frustum.ContainsWithTolerance(eye, 0.005f));
  EXPECT_TRUE(frustum.ContainsWithTolerance(eye, 0.02f));

  // The camera is at z = 5 and looks along -Z, 45 degrees to each side. At z = 4 the sides are
  // therefore at 1, with 0.9 inside and 1.1 outside. The far plane is at 5 - 2000 = -1995, so
  // -2000 is beyond it.
  struct Case {
    glm::vec3 p;
    bool inside;
  } cases[] = {
      {{0, 0, 4}, true},         // ahead
      {{0, 0, 6}, false},        // behind
      {{0.9f, 0, 4}, true},      // inside the 45° side
      {{1.1f, 0, 4}, false},     // outside the right plane
      {{0, -1.1f, 4}, false},    // below
      {{0, 0, -2000}, false},    // past the far plane
  };
  for (const Case& c : cases) EXPECT_EQ(frustum.Contains(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Ordered comparisons with NaN are false, so no plane finds the point to be outside.
  EXPECT_TRUE(frustum.Contains(glm::vec3(nan, 0, 0)));
}

TEST(Frustum, PlaneIsNormalised) {
  PlaneT<float> plane;
  plane.Set(0, 0, 2, 4);
  // The normal has length 2, and both it and the distance are divided by that: 2 becomes 1 and 4
  // becomes 2.
  EXPECT_EQ(plane.normal, glm::vec3(0, 0, 1));
  EXPECT_EQ(plane.distance, 2.0f);
  // The stored distance is subtracted from the point's extent along the normal: 3 - 2 = 1.
  EXPECT_EQ(plane.Distance(glm::vec3(5, 5, 3)), 1.0f);
}

TEST(FrustumDeath, ZeroPlane) {
  PlaneT<float> plane;
  EXPECT_TORVIK_DEATH(plane.Set(0, 0, 0, 1), "TORVIK ASSERT: length != 0\n  msg=plane set, invalid parameters");
  // A zero matrix yields planes with a zero normal, so building the frustum meets the same length
  // check.
  EXPECT_TORVIK_DEATH(FrustumT<float>(glm::mat4(0.0f)), "TORVIK ASSERT: length != 0");
}

}  // namespace camera_test
}  // namespace Torvik
