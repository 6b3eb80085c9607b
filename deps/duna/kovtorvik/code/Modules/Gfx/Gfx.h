// The graphics facade of one engine context. Made not set up by AppContext.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Gfx/GfxFeature.h"
#include "Gfx/Id.h"
#include "Resource/ResourceLabel.h"

namespace Torvik {

class AppContext;
class GfxSetup;
class PassSetup;
class TextureSetup;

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

  // The graphics operations below are the OpenGL facade's.
  void Setup(const GfxSetup& setup);
  void Discard();
  bool QueryFeature(GfxFeature::Code feature);
  // A new label, pushed and returned.
  ResourceLabel PushResourceLabel();
  void PushResourceLabel(ResourceLabel label);
  ResourceLabel PopResourceLabel();
  // Queues the label's resources; they go at the next CommitFrame.
  void DestroyResources(ResourceLabel label);
  Id CreateResource(const TextureSetup& setup, const void* data = nullptr, int32_t size = 0);
  Id CreateResource(const PassSetup& setup);
  void ApplyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool originTopLeft);
  void CommitFrame();

 private:
  _priv::gfxState* state = nullptr;
  AppContext* appContext = nullptr;
  std::thread::id setupThread;
  bool frameInFlight = false;
  std::mutex frameMutex;
  std::condition_variable frameCond;
};

}  // namespace Torvik
