/*
 * Hands a message to its handler's looper, first turning the weak handler link into a strong one
 * that lasts until the call returns.
 */
#include "Core/Looper/Message.h"

#include "Core/Log.h"
#include "Core/Looper/Handler.h"
#include "Core/Looper/Looper.h"

namespace Torvik {

void Message::PostWithDelayMs(int64_t ms) {
  std::shared_ptr<Handler> target = this->handler.lock();
  if (!target) {
    Log::Info("post message %u, handler not exits now\n", this->what);
    return;
  }
  std::shared_ptr<Looper> looper = target->GetLooper();
  if (!looper) {
    Log::Info("post message %u, looper not exits now\n", this->what);
    return;
  }
  // shared_from_this needs a message already owned by a shared_ptr; one on the stack cannot be
  // posted.
  looper->SendMessageWithDelayMs(this->shared_from_this(), ms);
}

}  // namespace Torvik
