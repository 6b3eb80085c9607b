// An input handler that the interaction dispatcher keeps by address.
#pragma once

#include "Engine/Control/InputEvent.h"

namespace Torvik {

class InteractionArea {
 public:
  virtual void OnInputEvent(const InputEvent& event) = 0;
  virtual void Activate() = 0;
  virtual void DeActivate() = 0;
  virtual bool IsActivated() = 0;
  virtual void OnFrame() = 0;
  virtual ~InteractionArea() = default;
};

}  // namespace Torvik
