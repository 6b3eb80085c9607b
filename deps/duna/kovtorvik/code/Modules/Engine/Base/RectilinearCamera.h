// A camera with a perspective frustum; the projection is rebuilt only after
// a parameter changed.
#pragma once

#include "Engine/Base/Camera.h"

namespace Torvik {

class PerspectiveCamera : public Camera {
 public:
  // fov: vertical field of view in radians; aspect: width / height.
  PerspectiveCamera(float fov, float aspect, const std::string& name, const glm::vec3& upAxis)
      : Camera(name, upAxis), fov_(fov), aspect_(aspect) {}

  void SetFov(float fov) { this->set(&this->fov_, fov); }
  void SetAspect(float aspect) { this->set(&this->aspect_, aspect); }
  void SetNear(float n) { this->set(&this->near_, n); }
  void SetFar(float f) { this->set(&this->far_, f); }
  void SetZoom(float zoom) { this->set(&this->zoom_, zoom); }
  void SetXScale(float s) { this->set(&this->xScale_, s); }
  void SetYScale(float s) { this->set(&this->yScale_, s); }
  float GetFov() const { return this->fov_; }
  float GetAspect() const { return this->aspect_; }
  float GetNear() const { return this->near_; }
  float GetFar() const { return this->far_; }
  float GetZoom() const { return this->zoom_; }

  glm::mat4 GetProjectionMatrix() override;
  // The vertical angle shown after zoom and y scale.
  float GetEffectFov() const;
  void CopyProjectionTo(PerspectiveCamera& other) const;

 private:
  void set(float* field, float value) {
    *field = value;
    this->projDirty_ = true;
  }

  float fov_;
  float aspect_;
  float near_ = 0.01f;
  float far_ = 2000.0f;
  float zoom_ = 1.0f;
  float xScale_ = 1.0f;
  float yScale_ = 1.0f;
  glm::mat4 projMatrix_{1.0f};
  bool projDirty_ = true;
};

}  // namespace Torvik
