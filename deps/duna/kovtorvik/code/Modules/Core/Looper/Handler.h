// Receives messages on the thread that runs its looper's event loop.
#pragma once

#include <memory>

namespace Torvik {

class Looper;
class Message;

class Handler : public std::enable_shared_from_this<Handler> {
 public:
  explicit Handler(const std::shared_ptr<Looper>& looper) : looper(looper) {}
  virtual ~Handler() = default;
  virtual void HandleMessage(const std::shared_ptr<Message>& msg) = 0;

  std::shared_ptr<Looper> GetLooper() const { return this->looper.lock(); }

 private:
  std::weak_ptr<Looper> looper;
};

}  // namespace Torvik
