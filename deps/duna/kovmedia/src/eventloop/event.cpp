/*
 * Stamps an event with its delay and due time and hands it to its dispatcher, which the event
 * holds only weakly, so posting after the dispatcher is gone logs a line and drops the event.
 */
#include "event.h"

#include "event_dispatcher.h"

namespace zor {

Event::Event(uint32_t type, const std::shared_ptr<EventHandler>& handler,
             const std::shared_ptr<EventDispatcher>& dispatcher)
    : type_(type), handler_(handler), dispatcher_(dispatcher) {}

void Event::Post() { PostWithDelay(0); }

void Event::PostWithDelay(int delay) {
  delay_ = delay;
  dueTime_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
  auto dispatcher = dispatcher_.lock();
  if (!dispatcher) {
    LOG(1) << "weak dispatcher is invalid now";
    return;
  }
  // Needs the event to be owned by a shared_ptr already, as one from NewEvent is.
  dispatcher->Register(shared_from_this());
}

std::shared_ptr<Event> NewEvent(unsigned int type, const std::shared_ptr<EventHandler>& handler,
                                const std::shared_ptr<EventDispatcher>& dispatcher) {
  return std::make_shared<Event>(type, handler, dispatcher);
}

}  // namespace zor
