// How the graphics module is set up.
#pragma once

#include <cstdint>

#include "Core/String/String.h"
#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxTypes.h"

namespace Torvik {

class GfxSetup {
 public:
  int32_t Width = 640;
  int32_t Height = 400;
  PixelFormat::Code ColorFormat = PixelFormat::RGBA8;
  PixelFormat::Code DepthFormat = PixelFormat::DEPTH;
  int32_t SampleCount = 1;
  bool Windowed = true;
  // The display manager makes its own offscreen context on a pooled surface.
  bool IsOffscreen = false;
  int32_t SwapInterval = 1;
  String Title = "Torvik";
  PassAction DefaultPassAction;
  String CanvasName = "#canvas";
  int32_t ResourcePoolSize[GfxResourceType::NumResourceTypes] = {128, 128, 128, 128, 128};
  int32_t ResourceThrottling[GfxResourceType::NumResourceTypes] = {0, 0, 0, 0, 0};
  int32_t ResourceLabelStackCapacity = 256;
  int32_t ResourceRegistryCapacity = 256;
  // A QOpenGLContext to share objects with.
  void* NativeContext = nullptr;
  void* NativeSurface = nullptr;
  // No free pooled surface: log and leave the display invalid (true) or end the process (false).
  bool ToleratesSurfaceShortage = false;

  static GfxSetup Offscreen(void* nativeContext, void* nativeSurface);
  Torvik::DisplayAttrs GetDisplayAttrs() const;
};

}  // namespace Torvik
