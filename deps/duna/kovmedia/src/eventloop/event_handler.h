#pragma once

#include <memory>

namespace zor {

class Event;

// Receives events on the dispatcher's loop thread.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void HandleEvent(const std::shared_ptr<Event>& event) = 0;
};

}  // namespace zor
