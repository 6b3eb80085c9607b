/*
 * Implements the graphics facade in memory: its operations only read or change a record that tests
 * can inspect. Setup creates the state with the record and enters it in a map keyed by facade, and
 * Discard takes it out again. A new resource gets the label on top of the stack. DestroyResources
 * only queues a label; CommitFrame then marks the resources under it as dead.
 */
#include "fake_gfx.h"

#include <map>

#include "Core/Assertion.h"
#include "Core/Memory.h"

namespace Torvik {

namespace _priv {
struct gfxState {
  test::FakeGfxRecord rec;
};
}  // namespace _priv

namespace test {
namespace {
// Holds the same pointers as the facades' state members. Discard erases the entry before it
// deletes the state.
std::map<const Gfx*, _priv::gfxState*> states;

FakeGfxRecord& rec(Gfx* gfx) {
  FakeGfxRecord* r = Record(gfx);
  // An operation before Setup or after Discard stops here with a message.
  torvik_assert_msg(r != nullptr, "fake facade not set up");
  return *r;
}

ResourceLabel topLabel(FakeGfxRecord& r) { return r.labelStack.empty() ? DefaultResourceLabel : r.labelStack.back(); }

Id add(FakeGfxRecord& r, FakeResource res, GfxResourceType::Code type) {
  // The slot is the index in the list and the stamp is 100 higher: the third resource gets 2 and
  // 102. Dead resources stay in the list, so no slot is used twice.
  res.id = Id(static_cast<Id::SlotIndexT>(r.resources.size()), static_cast<Id::UniqueStampT>(r.resources.size() + 100),
              static_cast<Id::TypeT>(type));
  res.label = topLabel(r);
  r.resources.push_back(res);
  return res.id;
}
}  // namespace

int FakeGfxRecord::NumAlive() const {
  int n = 0;
  for (const auto& res : this->resources) n += res.alive ? 1 : 0;
  return n;
}

// Finds dead resources too, so callers have to look at alive. The pointer goes into a vector and
// may dangle after the next creation.
const FakeResource* FakeGfxRecord::Find(const Id& id) const {
  for (const auto& res : this->resources) {
    if (res.id == id) return &res;
  }
  return nullptr;
}

FakeGfxRecord* Record(Gfx* gfx) {
  auto it = states.find(gfx);
  return it == states.end() ? nullptr : &it->second->rec;
}

FakeContext::FakeContext() : context(Memory::New<AppContext>()) {
  this->context->gfx()->SetAppContext(this->context);
  this->context->gfx()->Setup(GfxSetup());
}

FakeContext::~FakeContext() {
  // The facade is reached through the context, so it is discarded before the context is deleted.
  this->context->gfx()->Discard();
  Memory::Delete(this->context);
}

}  // namespace test

void Gfx::Setup(const GfxSetup&) {
  this->state = new _priv::gfxState();
  test::states[this] = this->state;
}

void Gfx::Discard() {
  // Makes a second Discard harmless, as when a test discards first and the FakeContext destructor
  // follows.
  if (!this->state) return;
  test::states.erase(this);
  delete this->state;
  this->state = nullptr;
}

bool Gfx::QueryFeature(GfxFeature::Code feature) {
  return feature == GfxFeature::MultisampleTargets && test::rec(this).multisampleTargets;
}

ResourceLabel Gfx::PushResourceLabel() {
  test::FakeGfxRecord& r = test::rec(this);
  ResourceLabel label = r.nextLabel++;
  r.labelStack.push_back(label);
  return label;
}

// Opens a label again without using up a new number, so later resources can join earlier ones.
void Gfx::PushResourceLabel(ResourceLabel label) { test::rec(this).labelStack.push_back(label); }

ResourceLabel Gfx::PopResourceLabel() {
  test::FakeGfxRecord& r = test::rec(this);
  torvik_assert(!r.labelStack.empty());
  ResourceLabel label = r.labelStack.back();
  r.labelStack.pop_back();
  return label;
}

void Gfx::DestroyResources(ResourceLabel label) {
  test::FakeGfxRecord& r = test::rec(this);
  // destroyCalls keeps the history of requests, while queued is emptied at each commit.
  r.destroyCalls.push_back(label);
  r.queued.push_back(label);
}

// The pixel data is ignored; only the setup is recorded.
Id Gfx::CreateResource(const TextureSetup& setup, const void*, int32_t) {
  test::FakeResource res;
  res.tex = setup;
  return test::add(test::rec(this), res, GfxResourceType::Texture);
}

Id Gfx::CreateResource(const PassSetup& setup) {
  test::FakeResource res;
  res.isPass = true;
  res.pass = setup;
  return test::add(test::rec(this), res, GfxResourceType::RenderPass);
}

void Gfx::ApplyViewPort(int32_t x, int32_t y, int32_t width, int32_t height, bool) {
  test::rec(this).viewports.push_back({x, y, width, height});
}

void Gfx::CommitFrame() {
  test::FakeGfxRecord& r = test::rec(this);
  // A label without resources changes nothing, and one queued twice has the same effect as once.
  for (ResourceLabel label : r.queued) {
    for (auto& res : r.resources) {
      if (res.label == label) res.alive = false;
    }
  }
  r.queued.clear();
}

}  // namespace Torvik
