// Rotates the sphere of a plane-stitching panorama by dragging, and the
// holder that keeps a spherical render object for the sphere render model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Engine/Control/InteractionArea.h"

namespace kovrender {

// The sphere rotation of the render model a controller turns.
class SphereRotationTarget {
 public:
  virtual ~SphereRotationTarget() = default;
  virtual glm::mat4 GetSphereRotation() const = 0;
  virtual void SetSphereRotation(const glm::mat4& rotation) = 0;
};

class SphereRotateController : public Torvik::InteractionArea {
 public:
  // Axis modes: 0 both axes, 1 vertical axis only, 2 horizontal axis only.
  enum AxisMode : int32_t { BOTH = 0, VERTICAL_AXIS = 1, HORIZONTAL_AXIS = 2 };
  using RotationEndListener = std::function<void(int32_t eventType, const glm::mat4& rotation)>;

  explicit SphereRotateController(SphereRotationTarget* model) : model_(model) {}

  // x, y, width, height.
  void updateInteractionArea(const glm::vec4& rect) { rect_ = rect; }

  void OnInputEvent(const Torvik::InputEvent& event) override {
    if (activated_) HandleInput(event);
  }
  void Activate() override { activated_ = true; }
  void DeActivate() override { activated_ = false; }
  bool IsActivated() override { return activated_; }
  void OnFrame() override {}

  int32_t axisMode = BOTH;
  RotationEndListener rotationEndListener;

 private:
  struct Drag {
    glm::mat4 startRotation;
    glm::vec2 startPoint;
  };
  void HandleInput(const Torvik::InputEvent& event);
  glm::vec2 normalised(float x, float y) const;

  SphereRotationTarget* model_;
  bool activated_ = true;
  glm::vec4 rect_{0.0f, 0.0f, 1.0f, 1.0f};
  std::optional<Drag> drag_;
};

class SphericalRenderObject;

// Keeps the object alive until destroyed; nothing else.
class SphericalObjectController {
 public:
  explicit SphericalObjectController(const std::shared_ptr<SphericalRenderObject>& object) : object_(object) {}
  const std::shared_ptr<SphericalRenderObject>& Object() const { return object_; }

 private:
  std::shared_ptr<SphericalRenderObject> object_;
};

}  // namespace kovrender
