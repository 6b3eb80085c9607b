// The display manager on Qt: in offscreen mode it borrows a pooled surface,
// makes an OpenGL 3.3 core context on it (optionally sharing objects with
// another context), makes it current on the calling thread and loads the GL
// entry points and capabilities. In bridge mode it draws into the back buffer
// of the host's glQtBridge and commits it at Present.
#pragma once

#include <cstdint>

#include "Gfx/private/displayMgrBase.h"

class QObject;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLDebugLogger;
class QOpenGLFunctions_3_3_Core;

namespace Torvik {
namespace _priv {

class glQtBridge;

class qtDisplayMgr : public displayMgrBase {
 public:
  qtDisplayMgr() = default;
  ~qtDisplayMgr();

  void SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs);
  void DiscardDisplay();
  // Bridge mode: a changed framebuffer size recreates the bridge's buffers
  // and resets the renderer's state cache.
  void ProcessSystemEvents();
  // Bridge mode: the display attributes from the bridge's size (what the
  // pre-run-loop callback does; the run loops never run).
  void RefreshDisplayAttrs();
  // Ends a frame: one flush of the context.
  void Present();
  // Binds the display's framebuffer (0 offscreen) to target.
  void glBindDefaultFramebuffer(uint32_t target);

  QOpenGLContext* Context() const { return this->context; }
  QOffscreenSurface* Surface() const { return this->surface; }
  QOpenGLFunctions_3_3_Core* Functions() const { return this->functions; }

 private:
  void setupOffscreen();
  void setupBridge();
  void refreshFromBridge(bool log = false);
  // The vendor report, then the context deleted and the surface returned.
  void failOffscreen();
  void releaseContextAndSurface();

  glQtBridge* bridge_ = nullptr;
  int32_t preRunLoopId = 0;
  QOpenGLDebugLogger* debugLogger = nullptr;
  QObject* auxObject = nullptr;
  bool offscreen = false;
  QOpenGLContext* context = nullptr;
  QOffscreenSurface* surface = nullptr;
  QOpenGLFunctions_3_3_Core* functions = nullptr;
};

}  // namespace _priv
}  // namespace Torvik
