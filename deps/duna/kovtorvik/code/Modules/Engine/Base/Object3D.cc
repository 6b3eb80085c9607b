/*
 * Maintains a tree of transforms whose matrices are computed on demand. Setters only change
 * position, rotation or scale and raise localDirty_; GetWorldMatrix then walks up to the root
 * through UpdateWorldMatrix and rebuilds what is stale on the way back. Parents share ownership of
 * their children, while a child holds a plain pointer to its parent, so attaching, detaching and
 * destruction must keep that pointer in step.
 */
#include "Engine/Base/Object3D.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>
#include <glm/gtx/string_cast.hpp>

#include "Core/Assertion.h"

namespace Torvik {

Object3D::Object3D(const std::string& name, const glm::vec3& upAxis) : name_(name), upAxis_(upAxis) {}

// Children can outlive this node through other shared pointers, so their back pointer is cleared;
// the flag makes them drop the old parent's matrix at the next update.
Object3D::~Object3D() {
  for (auto& child : this->children_) {
    if (child && child->parent_ == this) {
      child->parent_ = nullptr;
      child->parentDirty_ = true;
    }
  }
}

std::string Object3D::ToString() {
  return "[" + this->name_ + " position: " + glm::to_string(this->position_) +
         " quaternion: " + glm::to_string(this->quaternion_) + " scale: " + glm::to_string(this->scale_) +
         " upAxis: " + glm::to_string(this->upAxis_) + "]";
}

// Rotation acts first, then scale along the parent's axes. With scale (2, 1, 1) and a quarter turn
// about Z, the point (1, 0, 0) becomes (0, 1, 0) and is not stretched.
void Object3D::PerformCalculateLocalMatrix(glm::mat4* out) {
  glm::mat4 t = glm::translate(glm::mat4(1.0f), this->position_);
  glm::mat4 s = glm::scale(glm::mat4(1.0f), this->scale_);
  *out = t * s * glm::mat4_cast(this->quaternion_);
}

void Object3D::PerformCalculateWorldMatrix(glm::mat4* out) {
  *out = this->parent_ ? this->parentMatrix_ * this->localMatrix_ : this->localMatrix_;
}

// child must not be null or have a parent, which also rules out adding it twice. The hook runs
// last, so it sees the finished link.
void Object3D::AddChild(const std::shared_ptr<Object3D>& child) {
  torvik_assert(child->parent_ == nullptr);
  child->parent_ = this;
  child->parentDirty_ = true;
  this->children_.push_back(child);
  child->OnObjectAdded();
}

void Object3D::RemoveChild(const std::shared_ptr<Object3D>& child) {
  auto it = std::find_if(this->children_.begin(), this->children_.end(),
                         [&](const std::shared_ptr<Object3D>& c) { return c.get() == child.get(); });
  if (it == this->children_.end()) return;
  torvik_assert(child->parent_ == this);
  child->parent_ = nullptr;
  child->parentDirty_ = true;
  // child may refer to the very element erased here, so it is not used afterwards.
  this->children_.erase(it);
}

std::shared_ptr<Object3D> Object3D::FindChild(const std::string& name) {
  for (auto& child : this->children_) {
    if (child->name_ == name) return child;
  }
  for (auto& child : this->children_) {
    std::shared_ptr<Object3D> found = child->FindChild(name);
    if (found) return found;
  }
  return nullptr;
}

void Object3D::SetPosition(const glm::vec3& position) {
  this->position_ = position;
  this->localDirty_ = true;
}

void Object3D::ResetRotate() {
  this->quaternion_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  this->localDirty_ = true;
}

// angle is in radians. A quaternion holds the half angle, so a turn by π/2 gives w and z of about
// 0.707.
void Object3D::RotateZ(float angle) {
  glm::quat q(std::cos(angle / 2.0f), 0.0f, 0.0f, std::sin(angle / 2.0f));
  this->quaternion_ = this->quaternion_ * q;
  this->localDirty_ = true;
}

// The reset makes the local matrix the identity, so the product decomposed below is m itself,
// unless a subclass computes its local matrix differently.
void Object3D::SetTransformMatrix(const glm::mat4& m) {
  this->scale_ = glm::vec3(1.0f);
  this->quaternion_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  this->position_ = glm::vec3(0.0f);
  this->localDirty_ = true;
  this->PerformCalculateLocalMatrix(&this->localMatrix_);
  this->localDirty_ = false;
  this->worldDirty_ = true;

  glm::vec3 scale, translation, skew;
  glm::quat rotation;
  glm::vec4 perspective;
  if (glm::decompose(m * this->localMatrix_, scale, rotation, translation, skew, perspective)) {
    this->scale_ = scale;
    this->quaternion_ = rotation;
    this->position_ += translation;
  }
  this->localDirty_ = true;
}

// Recursion brings the ancestors up to date first. The return value informs only the calling
// child; siblings learn of the change through parentDirty_. If A and B share a parent that moved,
// updating A rebuilds the parent and flags B, which copies the new matrix at its own update
// although the parent then reports no change.
bool Object3D::UpdateWorldMatrix() {
  if (this->parent_) {
    bool parentChanged = this->parent_->UpdateWorldMatrix();
    if (parentChanged || this->parentDirty_) {
      this->parentMatrix_ = this->parent_->worldMatrix_;
      this->parentDirty_ = false;
    } else if (!this->localDirty_ && !this->worldDirty_) {
      return false;
    }
  } else {
    // A node that just lost its parent rebuilds too: its world matrix still
    // holds the old parent's.
    const bool detached = this->parentDirty_;
    this->parentDirty_ = false;
    if (!this->localDirty_ && !this->worldDirty_ && !detached) return false;
    this->localDirty_ = true;
  }
  if (this->localDirty_) {
    this->PerformCalculateLocalMatrix(&this->localMatrix_);
    this->localDirty_ = false;
    this->worldDirty_ = true;
  }
  this->PerformCalculateWorldMatrix(&this->worldMatrix_);
  this->worldDirty_ = false;
  for (auto& child : this->children_) child->parentDirty_ = true;
  return true;
}

glm::mat4 Object3D::GetWorldMatrix() {
  this->UpdateWorldMatrix();
  return this->worldMatrix_;
}

}  // namespace Torvik
