// A message: named values, a code and a weak link to the handler that gets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Core/Looper/Any.h"

namespace Torvik {

class Handler;

class Message : public std::enable_shared_from_this<Message> {
 public:
  Message(const std::shared_ptr<Handler>& handler, uint32_t what) : handler(handler), what(what) {}

  // Copies the value under key into *out when it is there (its type must be T).
  template <class T>
  bool Find(const std::string& key, T* out) const {
    auto it = this->values.find(key);
    if (it == this->values.end()) return false;
    *out = it->second.Get<T>();
    return true;
  }
  // Stores a copy, replacing any earlier value and its type.
  template <class T>
  void Set(const std::string& key, const T& value) {
    this->values[key] = Any(value);
  }

  // Queues the message on its handler's looper; dropped with a log line when
  // the handler or the looper is gone.
  void PostWithDelayMs(int64_t ms);

  uint32_t What() const { return this->what; }
  std::shared_ptr<Handler> GetHandler() const { return this->handler.lock(); }

 private:
  std::unordered_map<std::string, Any> values;
  std::weak_ptr<Handler> handler;
  uint32_t what;
};

}  // namespace Torvik
