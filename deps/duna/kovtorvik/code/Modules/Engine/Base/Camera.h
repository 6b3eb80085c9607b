// A scene node with a projection.
#pragma once

#include "Engine/Base/Object3D.h"

namespace Torvik {

class Camera : public Object3D {
 public:
  Camera(const std::string& name, const glm::vec3& upAxis) : Object3D(name, upAxis) {}

  bool IsCamera() override { return true; }
  bool IsRenderObject() override { return false; }
  std::string ToString() override { return Object3D::ToString(); }
  virtual glm::mat4 GetProjectionMatrix() = 0;

  // The view matrix.
  glm::mat4 GetInverseWorldMatrix() { return glm::inverse(this->GetWorldMatrix()); }
};

}  // namespace Torvik
