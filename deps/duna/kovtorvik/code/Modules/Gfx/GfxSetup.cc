/*
 * Builds the setup for drawing without a window and turns a setup into the attributes of its
 * display.
 */
#include "Gfx/GfxSetup.h"

namespace Torvik {

GfxSetup GfxSetup::Offscreen(void* nativeContext, void* nativeSurface) {
  GfxSetup setup;
  setup.Width = 1;
  setup.Height = 1;
  setup.Windowed = true;
  setup.IsOffscreen = true;
  setup.Title = String();
  // Both pointers are only copied; the setup neither owns nor frees them.
  setup.NativeContext = nativeContext;
  setup.NativeSurface = nativeSurface;
  return setup;
}

DisplayAttrs GfxSetup::GetDisplayAttrs() const {
  Torvik::DisplayAttrs attrs;
  // Window and framebuffer sizes are equal because the pixel ratio is fixed at 1.0 here.
  attrs.WindowWidth = attrs.FramebufferWidth = this->Width;
  attrs.WindowHeight = attrs.FramebufferHeight = this->Height;
  attrs.WindowPosX = attrs.WindowPosY = 0;
  attrs.DevicePixelRatio = 1.0;
  attrs.ColorPixelFormat = this->ColorFormat;
  attrs.DepthPixelFormat = this->DepthFormat;
  attrs.SampleCount = this->SampleCount;
  attrs.Windowed = this->Windowed;
  attrs.SwapInterval = this->SwapInterval;
  attrs.WindowTitle = this->Title;
  return attrs;
}

}  // namespace Torvik
