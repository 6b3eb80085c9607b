#include "Core/Looper/Looper.h"

#include "Core/Looper/LooperImpl.h"

namespace Torvik {

Looper::Looper() : impl(std::make_shared<LooperImpl>()) {}

void Looper::SendMessageWithDelayMs(const std::shared_ptr<Message>& msg, int64_t ms) {
  this->impl->sendMessageWithDelayMs(msg, ms);
}

struct ev_loop* Looper::EventLoop() const { return this->impl->eventLoop(); }

}  // namespace Torvik
