// One engine context with its display manager, renderer and resource
// container set up the way the graphics facade sets them up, on the calling
// thread. Includes the back end's GL names.
#pragma once

#include "Core/AppContext.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"
#include "Gfx/private/gfxResourceContainer.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/qt/qtDisplayMgr.h"

namespace Torvik {
namespace test {

class glEngine {
 public:
  glEngine() = default;
  glEngine(const glEngine&) = delete;
  glEngine& operator=(const glEngine&) = delete;
  ~glEngine();

  // False when the display could not be set up.
  bool Setup(const GfxSetup& setup);
  bool Setup() { return this->Setup(GfxSetup::Offscreen(nullptr, nullptr)); }
  // Destroys every resource, then the renderer, container and display.
  void Discard();
  // The first half of Discard: the context stays current afterwards.
  void DiscardResources();

  _priv::gfxResourceContainer& container() { return this->resContainer; }
  _priv::glRenderer& renderer() { return this->glRenderer; }
  _priv::qtDisplayMgr& displayMgr() { return this->display; }
  _priv::gfxPointers& pointers() { return this->ptrs; }

 private:
  AppContext context;
  _priv::qtDisplayMgr display;
  _priv::glRenderer glRenderer;
  _priv::gfxResourceContainer resContainer;
  _priv::gfxPointers ptrs;
  bool valid = false;
  bool resourcesValid = false;
};

}  // namespace test
}  // namespace Torvik
