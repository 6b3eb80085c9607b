// A recording stand-in for the graphics operations the scene layer calls:
// labels, resource creation, deferred destruction, viewports, features.
#pragma once

#include <array>
#include <vector>

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/PassSetup.h"
#include "Gfx/TextureSetup.h"

namespace Torvik {
namespace test {

struct FakeResource {
  Id id;
  ResourceLabel label;
  bool isPass = false;
  TextureSetup tex;
  PassSetup pass;
  bool alive = true;
};

struct FakeGfxRecord {
  bool multisampleTargets = true;
  std::vector<ResourceLabel> labelStack;
  ResourceLabel nextLabel = 1;
  std::vector<FakeResource> resources;
  std::vector<ResourceLabel> queued;
  std::vector<ResourceLabel> destroyCalls;
  std::vector<std::array<int32_t, 4>> viewports;

  int NumAlive() const;
  int NumCreated() const { return static_cast<int>(this->resources.size()); }
  const FakeResource* Find(const Id& id) const;
};

// The record of a set-up facade, else null.
FakeGfxRecord* Record(Gfx* gfx);

// An engine context whose facade is the stand-in, set up.
class FakeContext {
 public:
  FakeContext();
  ~FakeContext();
  AppContext* ctx() { return this->context; }
  Gfx* gfx() { return this->context->gfx(); }
  FakeGfxRecord& rec() { return *Record(this->gfx()); }

 private:
  AppContext* context;
};

}  // namespace test
}  // namespace Torvik
