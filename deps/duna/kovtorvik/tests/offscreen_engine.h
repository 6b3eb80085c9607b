// One engine of the GL tests: an OffscreenEnv with helpers to
// make it current and to look into its resource pools.
#pragma once

#include "Core/OffscreenEnv.h"
#include "gfx_draw.h"
#include "gl_test_env.h"

namespace Torvik {
namespace test {

class OffscreenEngine {
 public:
  explicit OffscreenEngine(bool multisample = false) : env(multisample, nullptr, false) {}
  AppContext* ctx() { return this->env.appContext(); }
  Gfx* gfx() { return this->ctx()->gfx(); }
  _priv::gfxResourceContainer& container() { return StateOf(this->gfx())->resourceContainer; }
  // Makes this engine's context current (tests with two engines on one thread).
  bool makeCurrent() {
    return MakeCurrent(this->gfx()->NativeContext(), StateOf(this->gfx())->displayManager.Surface());
  }
  _priv::texture* texture(const Id& id) { return this->container().TexturePool().Lookup(id); }
  _priv::renderPass* pass(const Id& id) { return this->container().RenderPassPool().Lookup(id); }
  int32_t labelDepth() { return this->container().LabelStackSize(); }

 private:
  OffscreenEnv env;
};

}  // namespace test
}  // namespace Torvik
