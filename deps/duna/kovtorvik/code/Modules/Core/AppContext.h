// The root of one engine: its core, its graphics facade and its platform data.
// Made with Memory::New, destroyed with Memory::Delete, after the owner has
// discarded the graphics facade and then the core.
#pragma once

#include "Core/Core.h"
#include "Core/PlatformData.h"
#include "Core/RefCounted.h"
#include "Gfx/Gfx.h"

namespace Torvik {

class AppContext {
 public:
  AppContext() = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
  ~AppContext() = default;

  Torvik::Core* core() { return &this->coreModule; }
  Torvik::Gfx* gfx() { return &this->gfxModule; }
  // No reference is taken.
  Torvik::PlatformData* PlatformData() const { return this->platformData.get(); }
  void AssignPlatformData(const Ptr<Torvik::PlatformData>& data);

 private:
  // Destroyed in reverse: the core, then the facade, then the platform data.
  Ptr<Torvik::PlatformData> platformData;
  Torvik::Gfx gfxModule;
  Torvik::Core coreModule;
};

}  // namespace Torvik
