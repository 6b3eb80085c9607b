// An event: a type code for its handler, weak links to the handler and the
// dispatcher, and named parameters.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "any.h"
#include "event_handler.h"
#include "llog.h"

namespace zor {

class EventDispatcher;

class Event : public std::enable_shared_from_this<Event> {
 public:
  Event(uint32_t type, const std::shared_ptr<EventHandler>& handler,
        const std::shared_ptr<EventDispatcher>& dispatcher);

  uint32_t Type() const { return type_; }
  int Delay() const { return delay_; }
  std::chrono::steady_clock::time_point DueTime() const { return dueTime_; }
  std::shared_ptr<EventHandler> Handler() const { return handler_.lock(); }

  void Post();
  // Handled once `delay` ms have passed since this call.
  void PostWithDelay(int delay);

  // Replaces any earlier value; returns this event so calls chain.
  template <typename T>
  std::shared_ptr<Event> SetData(const std::string& key, const T& value) {
    params_[key] = any(value);
    return shared_from_this();
  }

  // False when the key is missing; throws std::bad_cast when the stored
  // value has another type.
  template <typename T>
  bool GetDataCopy(const std::string& key, T& out) const {
    auto it = params_.find(key);
    if (it == params_.end()) {
      LOG(1) << "unable to find key: " << key;
      return false;
    }
    out = any_cast<T>(it->second);
    return true;
  }

 private:
  uint32_t type_;
  int delay_ = 0;
  std::chrono::steady_clock::time_point dueTime_;
  std::weak_ptr<EventHandler> handler_;
  std::weak_ptr<EventDispatcher> dispatcher_;
  std::unordered_map<std::string, any> params_;
};

std::shared_ptr<Event> NewEvent(unsigned int type, const std::shared_ptr<EventHandler>& handler,
                                const std::shared_ptr<EventDispatcher>& dispatcher);

}  // namespace zor
