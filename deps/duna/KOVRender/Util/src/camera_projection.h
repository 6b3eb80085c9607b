// Pose and perspective frustum of a viewing camera.
#pragma once

#include <cmath>

#include <glm/mat4x4.hpp>

namespace kovrender {

struct CameraTransform {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
  float distance = 0.0f;
  CameraTransform() = default;
  CameraTransform(float yaw_, float pitch_, float roll_, float distance_)
      : yaw(yaw_), pitch(pitch_), roll(roll_), distance(distance_) {}
};

struct CameraProjection {
  float fov = 1.6580628f;  // vertical, radians
  float aspect = 1.0f;
  float near = 0.01f;
  float far = 2000.0f;
  float zoom = 1.0f;
  float xScale = 1.0f;
  float yScale = 1.0f;
  CameraProjection() = default;
  CameraProjection(float fov_, float aspect_, float near_, float far_, float zoom_, float xScale_, float yScale_)
      : fov(fov_), aspect(aspect_), near(near_), far(far_), zoom(zoom_), xScale(xScale_), yScale(yScale_) {}

  // The OpenGL perspective frustum (depth -1..1).
  glm::mat4 ToMat() const {
    // Half the height of the near plane. Zoom divides it, so zoom 2 halves the visible extent and
    // doubles the magnification. With the defaults it is about 0.0109, which makes m[1][1] about
    // 0.916.
    const float c = static_cast<float>(std::tan(static_cast<double>(fov) / 2.0) * near / zoom);
    const float h = c * aspect;
    // A larger scale narrows the frustum and so enlarges the picture along that axis. Zoom and
    // both scales must be non-zero, and far must differ from near.
    const float right = h / xScale;
    const float left = -right;
    const float top = c / yScale;
    const float bottom = -top;
    glm::mat4 m(0.0f);
    m[0][0] = 2 * near / (right - left);
    m[1][1] = 2 * near / (top - bottom);
    // glm indexes column first. The frustum is symmetric, so this term and the next come out as
    // zero.
    m[2][0] = (right + left) / (right - left);
    m[2][1] = (top + bottom) / (top - bottom);
    m[2][2] = -(near + far) / (far - near);
    // Puts -z into w, so the perspective divide uses the distance in front of the camera.
    m[2][3] = -1.0f;
    m[3][2] = -2 * far * near / (far - near);
    return m;
  }
};

}  // namespace kovrender
