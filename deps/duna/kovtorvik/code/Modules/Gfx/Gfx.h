// The graphics facade of one engine context. Made not set up by AppContext.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Torvik {

class AppContext;

namespace _priv {
struct gfxState;
}

class Gfx {
 public:
  Gfx() = default;
  Gfx(const Gfx&) = delete;
  Gfx& operator=(const Gfx&) = delete;

  void SetAppContext(AppContext* context) { this->appContext = context; }
  AppContext* GetAppContext() const { return this->appContext; }
  // The graphics state exists.
  bool IsValid() const { return this->state != nullptr; }

 private:
  _priv::gfxState* state = nullptr;
  AppContext* appContext = nullptr;
  std::thread::id setupThread;
  bool frameInFlight = false;
  std::mutex frameMutex;
  std::condition_variable frameCond;
};

}  // namespace Torvik
