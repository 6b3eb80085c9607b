// A node of the scene graph: a transform with a parent link and shared
// children. Matrices are rebuilt lazily behind dirty flags.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Torvik {

class Object3D {
 public:
  Object3D(const std::string& name, const glm::vec3& upAxis);
  Object3D(const Object3D&) = delete;
  Object3D& operator=(const Object3D&) = delete;
  // Children still held elsewhere lose their link to this node.
  virtual ~Object3D();

  // Called by AddChild once the node is attached.
  virtual void OnObjectAdded() {}
  virtual bool IsCamera() { return false; }
  virtual bool IsRenderObject() { return false; }
  virtual std::string ToString();
  // out = T(position) · S(scale) · R(quaternion).
  virtual void PerformCalculateLocalMatrix(glm::mat4* out);
  // out = parent's world matrix · local matrix; the local matrix for a root.
  virtual void PerformCalculateWorldMatrix(glm::mat4* out);

  void AddChild(const std::shared_ptr<Object3D>& child);
  void RemoveChild(const std::shared_ptr<Object3D>& child);
  // Direct children first, then each child's subtree in order.
  std::shared_ptr<Object3D> FindChild(const std::string& name);
  std::vector<std::shared_ptr<Object3D>>& Children() { return this->children_; }
  Object3D* Parent() const { return this->parent_; }
  const std::string& Name() const { return this->name_; }

  void SetPosition(const glm::vec3& position);
  void ResetRotate();
  // Turns about the node's own Z axis.
  void RotateZ(float angle);
  // Takes scale, rotation and position from an affine matrix; a matrix that
  // cannot be decomposed leaves the identity.
  void SetTransformMatrix(const glm::mat4& m);

  const glm::vec3& GetPosition() const { return this->position_; }
  const glm::vec3& GetScale() const { return this->scale_; }
  const glm::quat& GetQuaternion() const { return this->quaternion_; }

  // True when this node's world matrix was recomputed.
  bool UpdateWorldMatrix();
  glm::mat4 GetWorldMatrix();

 protected:
  std::vector<std::shared_ptr<Object3D>> children_;
  std::string name_;
  glm::vec3 upAxis_;
  Object3D* parent_ = nullptr;
  glm::vec3 scale_{1.0f, 1.0f, 1.0f};
  glm::quat quaternion_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position_{0.0f, 0.0f, 0.0f};
  glm::mat4 localMatrix_{1.0f};
  glm::mat4 worldMatrix_{1.0f};
  glm::mat4 parentMatrix_{1.0f};
  bool parentDirty_ = true;
  bool localDirty_ = true;
  bool worldDirty_ = true;
};

}  // namespace Torvik
