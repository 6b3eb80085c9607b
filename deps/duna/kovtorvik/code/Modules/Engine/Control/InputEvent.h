// One input event for the interaction areas: a type code and the gesture
// fields that type uses.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace Torvik {

struct InputEvent {
  enum Type : int32_t {
    None = 0,
    TouchDown = 5,
    Wheel = 7,
    PanPrepare = 11,
    PanBegin = 12,
    PanMove = 13,
    PanEnd = 14,
    PinchBegin = 16,
    PinchMove = 17,
    PinchEnd = 18,
    PinchCancel = 19,
    Fling = 20,
  };

  int32_t EventType = None;
  float WheelDelta = 0.0f;
  float DeltaX = 0.0f;
  float DeltaY = 0.0f;
  float PositionX = 0.0f;
  float PositionY = 0.0f;
  // TouchPoints[0]: the current pair of points; [1]: the pair at the start of
  // the gesture.
  glm::vec2 TouchPoints[2][2] = {{glm::vec2(0.0f), glm::vec2(0.0f)}, {glm::vec2(0.0f), glm::vec2(0.0f)}};
  float FlingX = 0.0f;
  float FlingY = 0.0f;
  float VelocityX = 0.0f;
  float VelocityY = 0.0f;
};

}  // namespace Torvik
