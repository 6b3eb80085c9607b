// One engine on the calling thread with its own offscreen OpenGL context: a
// new AppContext with fresh platform data, its core set up, then its graphics
// facade set up offscreen. Destruction discards the facade, then the core,
// and frees the context. The facade may be invalid (no surface, no context):
// callers test appContext()->gfx()->IsValid().
#pragma once

#include <cstdint>

#include "Core/AppContext.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/PlatformData.h"
#include "Gfx/Gfx.h"
#include "Gfx/GfxSetup.h"

namespace Torvik {

class OffscreenEnv {
 public:
  // Samples 4 when multisample is set (else 1), depth, and sharing objects
  // with the context of share when given.
  OffscreenEnv(bool multisample, AppContext* share, bool toleratesSurfaceShortage) {
    void* nativeContext = nullptr;
    if (share) {
      Torvik::PlatformData* data = share->PlatformData();
      nativeContext = data && data->shareContext ? static_cast<void*>(data->shareContext) : share->gfx()->NativeContext();
    }
    GfxSetup setup = GfxSetup::Offscreen(nativeContext, nullptr);
    setup.DepthFormat = PixelFormat::DEPTH;
    setup.SampleCount = multisample ? 4 : 1;
    setup.ToleratesSurfaceShortage = toleratesSurfaceShortage;
    this->build(setup);
  }

  // A native context to share with or null, a surface or null, the size
  // (used only with a surface), depth on or off, and the sample count.
  OffscreenEnv(void* nativeContext, void* nativeSurface, int32_t width, int32_t height, bool depth,
               int32_t sampleCount) {
    GfxSetup setup = GfxSetup::Offscreen(nativeContext, nativeSurface);
    if (nativeSurface) {
      setup.Width = width;
      setup.Height = height;
    }
    setup.DepthFormat = depth ? PixelFormat::DEPTH : PixelFormat::None;
    setup.SampleCount = sampleCount;
    this->build(setup);
  }

  OffscreenEnv(const OffscreenEnv&) = delete;
  OffscreenEnv& operator=(const OffscreenEnv&) = delete;

  ~OffscreenEnv() {
    checkContext(this->context);
    this->context->gfx()->Discard();
    this->context->core()->Discard();
    Memory::Delete(this->context);
    this->context = nullptr;
  }

  AppContext* appContext() const { return this->context; }

 private:
  static void checkContext(const AppContext* context) {
    if (!context) {
      Log::AssertMsg("this->appContext", nullptr, __FILE__, __LINE__, __PRETTY_FUNCTION__);
      ::abort();
    }
  }

  void build(const GfxSetup& setup) {
    this->context = Memory::New<AppContext>();
    checkContext(this->context);
    this->context->AssignPlatformData(Ptr<Torvik::PlatformData>(Memory::New<Torvik::PlatformData>()));
    this->context->core()->Setup();
    this->context->gfx()->SetAppContext(this->context);
    this->context->gfx()->Setup(setup);
  }

  AppContext* context = nullptr;
};

}  // namespace Torvik
