// The base of the objects that show a frame on the unit sphere: an optional
// stabiliser read at the bound frame's time, the sphere rotation of the render
// model, the point-of-view mode and the box-filter size of a perspective view.
#pragma once

#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "stabilizer.h"
#include "texture_render_object.h"

namespace kovrender {

class SphericalRenderObject : public TextureRenderObject {
 public:
  explicit SphericalRenderObject(const std::string& name) : TextureRenderObject(name) {}
  ~SphericalRenderObject() override;

  bool NeedsVerticalFlip() override { return true; }
  glm::vec2 GetFilteringBoxSize(int width, int height) override;
  virtual glm::mat4 GetStablizationMatrix();
  // The stabiliser's quaternions at the bound frame's gyro time (lens 0); identity without one.
  virtual glm::quat GetStablizationQuat();
  virtual glm::quat GetDirectionalQuat();
  virtual bool IsFisheyeObject() = 0;
  // Angle that the texture's height covers.
  virtual float GetContentMaxAngle() const;

  void EnableStabilizer(bool enabled) { stabilizerEnabled_ = enabled; }
  bool IsStabilizerEnabled() const;
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) { stabilizer_ = stabilizer; }
  const std::shared_ptr<Stabilizer>& GetStabilizer() const { return stabilizer_; }
  // True when the stabilised state changed since the previous call.
  bool CheckAndSyncStabilizerState();
  void SetSphereRotation(const glm::mat4& rotation) { sphereRotation_ = rotation; }
  const glm::mat4& GetSphereRotation() const { return sphereRotation_; }
  void SetPovMode(bool on) { povMode_ = on; }
  void SetPovHeight(float height) { povHeight_ = height; }

  // Written by UpdateParams, read by the render model.
  glm::quat rotationState{1.0f, 0.0f, 0.0f, 0.0f};
  // The orientation a frame brought; consumed by one update.
  glm::quat frameOrientation{1.0f, 0.0f, 0.0f, 0.0f};

 protected:
  glm::mat4 sphereRotation_{1.0f};
  bool stabilizerEnabled_ = false;
  std::shared_ptr<Stabilizer> stabilizer_;
  Stabilizer* syncedStabilizer_ = nullptr;
  bool syncedEnabled_ = false;
  bool stabilizerSynced_ = false;
  bool povMode_ = false;
  float povHeight_ = 0.0f;
};

// Rotation matrix of a unit quaternion, column vectors.
glm::mat4 QuatToMatrix(const glm::quat& q);

}  // namespace kovrender
