// The state of a set-up graphics facade: the setup, its display manager,
// renderer and resource container, and the two creation caches.
#pragma once

#include <cstdint>

#include "Core/RunLoop.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/Id.h"
#include "Gfx/PipelineSetup.h"
#include "Gfx/private/gfxResourceContainer.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/qt/qtDisplayMgr.h"
#include "Resource/Locator.h"
#include "Resource/ResourceLabel.h"

namespace Torvik {

class AppContext;

namespace _priv {

template <class KEY>
struct gfxCreationCache {
  static const int32_t NumEntries = 256;
  struct entry {
    KEY Key;
    Torvik::Id Id;
  };
  AppContext* appContext = nullptr;
  entry entries[NumEntries];
  int32_t count = 0;
  ResourceLabel label = InvalidResourceLabel;
};

struct gfxState {
  GfxSetup setup;
  RunLoop::Id runLoopId = 0;
  qtDisplayMgr displayManager;
  glRenderer renderer;
  gfxResourceContainer resourceContainer;
  bool inPass = false;
  gfxCreationCache<Locator> shaderCache;
  gfxCreationCache<PipelineSetup> pipelineCache;
  bool flipReadBack = false;
};

}  // namespace _priv
}  // namespace Torvik
