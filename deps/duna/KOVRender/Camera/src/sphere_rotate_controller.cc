/*
 * Turns pan events into a rotation of the model. The press stores the model's rotation and the
 * normalised point, each move rebuilds the rotation from that stored pair, and the release drops
 * the pair before the listener hears the final rotation.
 */
#include "sphere_rotate_controller.h"

#include <cmath>

#include "Engine/Control/InputEvent.h"

namespace kovrender {

namespace {

constexpr float kSphereHalfTurn = 3.14159265358979f;

// Rotation about the vertical (y) axis.
glm::mat4 Ry(float a) {
  glm::mat4 m(1.0f);
  m[0][0] = std::cos(a);
  m[2][0] = std::sin(a);
  m[0][2] = -std::sin(a);
  m[2][2] = std::cos(a);
  return m;
}

// Rotation about the horizontal (x) axis.
glm::mat4 Rx(float b) {
  glm::mat4 m(1.0f);
  m[1][1] = std::cos(b);
  m[2][1] = -std::sin(b);
  m[1][2] = std::sin(b);
  m[2][2] = std::cos(b);
  return m;
}

}  // namespace

glm::vec2 SphereRotateController::normalised(float x, float y) const {
  return glm::vec2((x - rect_.x) / rect_.z, (y - rect_.y) / rect_.w);
}

void SphereRotateController::HandleInput(const Torvik::InputEvent& event) {
  using Torvik::InputEvent;
  switch (event.EventType) {
    case InputEvent::PanBegin:
      drag_ = Drag{model_->GetSphereRotation(), normalised(event.PositionX, event.PositionY)};
      break;
    case InputEvent::PanMove: {
      if (!drag_) break;
      // The full width is a whole turn, the full height half a turn: in a 200 x 100 area, 50 right
      // and 25 down give d = (-pi/2, -pi/4).
      const glm::vec2 d = (normalised(event.PositionX, event.PositionY) - drag_->startPoint) * glm::vec2(-2 * kSphereHalfTurn, -kSphereHalfTurn);
      glm::mat4 r(1.0f);
      switch (axisMode) {
        case BOTH: r = Ry(d.x) * Rx(d.y); break;
        case VERTICAL_AXIS: r = Ry(d.x); break;
        case HORIZONTAL_AXIS: r = Rx(d.y); break;
        default: break;
      }
      // Multiplied from the left, the turn acts about the fixed axes, whatever the start rotation.
      model_->SetSphereRotation(r * drag_->startRotation);
      break;
    }
    case InputEvent::PanEnd:
      drag_.reset();
      if (rotationEndListener) rotationEndListener(event.EventType, model_->GetSphereRotation());
      break;
    default:
      break;
  }
}

}  // namespace kovrender
