// The core module of one engine context: two run loops and the message looper.
#pragma once

#include <memory>

#include "Core/CoreHandler.h"
#include "Core/Looper/Looper.h"
#include "Core/RunLoop.h"

namespace Torvik {

class Core {
 public:
  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();

  void Setup();
  void Discard();
  bool IsValid() const { return this->preRunLoop && this->postRunLoop; }

  RunLoop* PreRunLoop();
  RunLoop* PostRunLoop();
  const std::shared_ptr<Looper>& GetLooper() const { return this->looper; }
  const std::shared_ptr<CoreHandler>& GetHandler() const { return this->handler; }

 private:
  RunLoop* preRunLoop = nullptr;
  RunLoop* postRunLoop = nullptr;
  std::shared_ptr<Looper> looper;
  std::shared_ptr<CoreHandler> handler;
};

}  // namespace Torvik
