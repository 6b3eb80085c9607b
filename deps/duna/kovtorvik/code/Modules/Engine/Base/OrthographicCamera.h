// A camera with the default orthographic box (−1 … 1, near 0.1, far 2000).
#pragma once

#include "Engine/Base/Camera.h"

namespace Torvik {

class OrthographicCamera : public Camera {
 public:
  OrthographicCamera() : Camera("OrthographicCamera", glm::vec3(0.0f, 1.0f, 0.0f)) {}

  float GetZoom() const { return this->zoom_; }
  float GetLeft() const { return this->left_; }
  float GetRight() const { return this->right_; }
  float GetTop() const { return this->top_; }
  float GetBottom() const { return this->bottom_; }

  glm::mat4 GetProjectionMatrix() override;

 private:
  // A divisor of the box's half extents, so it must not be 0.
  float zoom_ = 1.0f;
  float left_ = -1.0f;
  float right_ = 1.0f;
  float top_ = 1.0f;
  float bottom_ = -1.0f;
  // Distances in front of the camera: view-space z of −0.1 maps to depth −1, and −2000 to depth 1.
  float near_ = 0.1f;
  float far_ = 2000.0f;
  // Starts true so that the identity below is never returned as the projection.
  bool projDirty_ = true;
  glm::mat4 projMatrix_{1.0f};
};

}  // namespace Torvik
