// A message queue woken through a libev loop. Nothing in the engine runs the
// loop; a run step drives it with ev_run on EventLoop().
#pragma once

#include <cstdint>
#include <memory>

struct ev_loop;

namespace Torvik {

class LooperImpl;
class Message;

class Looper {
 public:
  Looper();
  void SendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int64_t ms);
  // The libev loop, null when it could not be made.
  struct ev_loop* EventLoop() const;
  LooperImpl* Impl() const { return this->impl.get(); }

 private:
  std::shared_ptr<LooperImpl> impl;
};

}  // namespace Torvik
