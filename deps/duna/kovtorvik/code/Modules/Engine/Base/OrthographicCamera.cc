/*
 * Builds the orthographic projection from the box and zoom on first use, then returns the stored
 * matrix.
 */
#include "Engine/Base/OrthographicCamera.h"

namespace Torvik {

glm::mat4 OrthographicCamera::GetProjectionMatrix() {
  if (!this->projDirty_) return this->projMatrix_;
  // Zoom shrinks the box about its centre: left −1, right 1 and zoom 2 give dx = 0.5, so x spans
  // −0.5 to 0.5.
  float dx = (this->right_ - this->left_) / (2.0f * this->zoom_);
  float dy = (this->top_ - this->bottom_) / (2.0f * this->zoom_);
  float cx = (this->right_ + this->left_) / 2.0f;
  float cy = (this->top_ + this->bottom_) / 2.0f;
  float l = cx - dx, r = cx + dx, t = cy + dy, b = cy - dy;
  const float n = this->near_, f = this->far_;

  glm::mat4 m(0.0f);
  m[0][0] = 2.0f / (r - l);
  m[1][1] = 2.0f / (t - b);
  m[2][2] = -2.0f / (f - n);
  m[3][0] = -(r + l) / (r - l);
  m[3][1] = -(t + b) / (t - b);
  m[3][2] = -(f + n) / (f - n);
  m[3][3] = 1.0f;
  this->projMatrix_ = m;
  this->projDirty_ = false;
  return m;
}

}  // namespace Torvik
