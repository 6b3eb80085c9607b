/*
 * Derives the perspective matrix from field of view, aspect, zoom and axis scales, and caches it
 * until projDirty_ is raised again.
 */
#include "Engine/Base/RectilinearCamera.h"

#include <cmath>

namespace Torvik {

glm::mat4 PerspectiveCamera::GetProjectionMatrix() {
  if (!this->projDirty_) return this->projMatrix_;
  // Half the height of the near plane: a fov of π/2, near 0.01 and zoom 2 give 0.005.
  float top = static_cast<float>(this->near_ * std::tan(static_cast<double>(this->fov_) / 2.0) / this->zoom_);
  float height = 2.0f * top;
  float width = this->aspect_ * height;
  float left = -width / 2.0f;
  float right = left + width;
  float bottom = top - height;
  left /= this->xScale_;
  right /= this->xScale_;
  top /= this->yScale_;
  bottom /= this->yScale_;

  const float n = this->near_, f = this->far_;
  glm::mat4 m(0.0f);
  m[0][0] = 2.0f * n / (right - left);
  m[1][1] = 2.0f * n / (top - bottom);
  m[2][0] = (right + left) / (right - left);
  m[2][1] = (top + bottom) / (top - bottom);
  m[2][2] = -(f + n) / (f - n);
  // Puts −z into clip w, so the later divide shrinks distant points.
  m[2][3] = -1.0f;
  m[3][2] = -2.0f * f * n / (f - n);
  this->projMatrix_ = m;
  this->projDirty_ = false;
  return m;
}

// A fov of π/2 with zoom 2 and y scale 1 gives 2 · atan(0.5), about 0.93 radians.
float PerspectiveCamera::GetEffectFov() const {
  double t = std::tan(static_cast<double>(this->fov_) / 2.0) / this->yScale_ / this->zoom_;
  return static_cast<float>(2.0 * std::atan2(t, 1.0));
}

// The node's transform is not copied, and the flag makes other rebuild its own matrix.
void PerspectiveCamera::CopyProjectionTo(PerspectiveCamera& other) const {
  other.fov_ = this->fov_;
  other.aspect_ = this->aspect_;
  other.near_ = this->near_;
  other.far_ = this->far_;
  other.zoom_ = this->zoom_;
  other.xScale_ = this->xScale_;
  other.yScale_ = this->yScale_;
  other.projDirty_ = true;
}

}  // namespace Torvik
