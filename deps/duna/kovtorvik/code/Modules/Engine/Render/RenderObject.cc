/*
 * Carries render nodes through initialisation, the per-frame hooks and release. Init records the
 * context and gathers what InitRenderResource creates under one resource label, which the
 * destructor or ReleaseRenderResource later hands back to the facade. Groups repeat each step over
 * their render-object children, and a scene sets the viewport before drawing them. In a frame
 * OnRender belongs between OnBeforeRender and OnAfterRender, since viewport_ holds its value only
 * between those two.
 */
#include "Engine/Render/RenderObject.h"

#include <cstdlib>

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Core/Log.h"

namespace Torvik {

namespace {

// Indexed by Hook, so the order must match that enum.
const char* const misuseTexts[] = {
    "FATAL ERROR: RenderObject Init: after destructing. Maybe object destruct without removing from object "
    "group?\n",
    "FATAL ERROR: RenderObject OnBeforeRenderPass: after destructing. Maybe object destruct without removing from "
    "object group?\n",
    "FATAL ERROR: RenderObject OnAfterRenderPass: after destructing. Maybe object destruct without removing from "
    "object group?\n",
    "FATAL ERROR: RenderObject IsCamera: after destructing. Maybe object destruct without removing from object "
    "group?\n",
    "FATAL ERROR: RenderObject IsRenderObject: after destructing. Maybe object destruct without removing from "
    "object group?\n",
    "FATAL ERROR: RenderObject OnObjectAdded: after destructing. Maybe object destruct without removing from object "
    "group?\n",
};

// The static_cast rests on IsRenderObject alone; null and other nodes give null.
RenderObject* asRenderObject(Object3D* node) {
  return node && node->IsRenderObject() ? static_cast<RenderObject*>(node) : nullptr;
}

}  // namespace

void RenderObject::checkAlive(Hook hook) const {
  if (!this->destructed_) return;
  Log::Error("%s", misuseTexts[hook]);
  ::abort();
}

RenderObject::~RenderObject() {
  // After ReleaseRenderResource the label and the context are gone, so nothing is done here.
  // Otherwise the context must still be alive, as it is asked for its facade.
  if (this->inited_ && this->resourceLabel_ != InvalidResourceLabel && this->appContext_) {
    if (this->appContext_->gfx()->IsValid()) {
      this->gfx()->DestroyResources(this->resourceLabel_);
      this->resourceLabel_ = InvalidResourceLabel;
      this->inited_ = false;
    } else {
      Log::Warn("RenderObject destruct after gfx discarded! (RenderObject: %p, name: %s)\n",
                static_cast<void*>(this), this->name_.c_str());
    }
  }
  this->destructed_ = true;
}

void RenderObject::ReleaseRenderResource() {
  if (this->resourceLabel_ != InvalidResourceLabel && this->appContext_ && this->appContext_->gfx()->IsValid())
    this->gfx()->DestroyResources(this->resourceLabel_);
  this->resourceLabel_ = InvalidResourceLabel;
  this->inited_ = false;
  this->initResult_ = 0;
  // Cleared last, because gfx() above asserts the context.
  this->appContext_ = nullptr;
}

bool RenderObject::IsCamera() {
  this->checkAlive(HookIsCamera);
  return false;
}

bool RenderObject::IsRenderObject() {
  this->checkAlive(HookIsRenderObject);
  return true;
}

Gfx* RenderObject::gfx() {
  torvik_assert(this->appContext_);
  return this->appContext_->gfx();
}

int32_t RenderObject::Init(AppContext* ctx) {
  this->checkAlive(HookInit);
  // The stored result is returned even when it was a failure, so the same context gets no second
  // attempt until ReleaseRenderResource.
  if (this->inited_ && ctx == this->appContext_) return this->initResult_;
  torvik_assert(ctx != nullptr);
  // Set before InitRenderResource runs, which may need gfx() or add children whose OnObjectAdded
  // looks for an initialised ancestor.
  this->inited_ = true;
  this->appContext_ = ctx;
  this->gfx()->PushResourceLabel();
  this->initResult_ = this->InitRenderResource();
  // Popped on failure too, which keeps the label stack balanced and lets resources made before the
  // failure be released.
  this->resourceLabel_ = this->gfx()->PopResourceLabel();
  return this->initResult_;
}

void RenderObject::OnObjectAdded() {
  this->checkAlive(HookObjectAdded);
  torvik_assert(Parent() != nullptr);
  // Plain nodes and uninitialised render objects are passed over. With no initialised ancestor the
  // node waits for a later Init.
  for (Object3D* node = this->Parent(); node; node = node->Parent()) {
    RenderObject* ancestor = asRenderObject(node);
    if (ancestor && ancestor->inited_) {
      Log::Info("RenderObject(%s) OnObjectAdded: Init\n", this->name_.c_str());
      this->Init(ancestor->appContext_);
      return;
    }
  }
}

void RenderObject::OnBeforeRender(Camera* /*camera*/, const glm::vec4& viewport) {
  this->checkAlive(HookBeforeRender);
  if (!this->inited_) {
    Log::Warn("RenderObject not init, can't render RenderObject: %p, name: %s). You must call Init() after Render "
              "Object constructed\n",
              static_cast<void*>(this), this->name_.c_str());
    return;
  }
  if (this->visible_) this->viewport_ = viewport;
}

void RenderObject::OnAfterRender(Camera* /*camera*/) {
  this->checkAlive(HookAfterRender);
  // visible_ should hold still between the two hooks: if it turns false in between, the viewport
  // is not reset.
  if (this->visible_) this->viewport_ = glm::vec4(0.0f);
}

RenderObject* RenderObject::GetScene() const {
  for (Object3D* node = this->Parent(); node; node = node->Parent()) {
    RenderObject* ancestor = asRenderObject(node);
    if (ancestor && ancestor->IsScene()) return ancestor;
  }
  return nullptr;
}

namespace {

// Calls f on every visible render-object child, in child order.
template <typename F>
void forVisibleChildren(std::vector<std::shared_ptr<Object3D>>& children, F f) {
  for (auto& child : children) {
    RenderObject* ro = asRenderObject(child.get());
    if (ro && ro->visible_) f(ro);
  }
}

}  // namespace

int32_t RenderObjectGroup::Init(AppContext* ctx) {
  int32_t result = RenderObject::Init(ctx);
  // A failed group leaves its children untouched, but a failed child does not stop the next ones:
  // child results 0, 3, 0, 5 give 5.
  if (result != 0) return result;
  for (auto& child : this->children_) {
    RenderObject* ro = asRenderObject(child.get());
    if (!ro) continue;
    int32_t r = ro->Init(ctx);
    if (r != 0) result = r;
  }
  return result;
}

void RenderObjectGroup::ReleaseRenderResource() {
  // Visibility plays no part here, so hidden children give up their resources too.
  for (auto& child : this->children_) {
    RenderObject* ro = asRenderObject(child.get());
    if (ro) ro->ReleaseRenderResource();
  }
  RenderObject::ReleaseRenderResource();
}

void RenderObjectGroup::OnBeforeRender(Camera* camera, const glm::vec4& viewport) {
  if (!this->visible_) return;
  forVisibleChildren(this->children_, [&](RenderObject* ro) { ro->OnBeforeRender(camera, viewport); });
  RenderObject::OnBeforeRender(camera, viewport);
}

int32_t RenderObjectGroup::OnRender(Camera* camera) {
  if (!this->visible_) return 0;
  int32_t result = 0;
  forVisibleChildren(this->children_, [&](RenderObject* ro) {
    int32_t r = ro->OnRender(camera);
    // Drawing goes on after a failure; the last non-zero result wins.
    if (r != 0) result = r;
  });
  return result;
}

void RenderObjectGroup::OnAfterRender(Camera* camera) {
  if (!this->visible_) return;
  forVisibleChildren(this->children_, [&](RenderObject* ro) { ro->OnAfterRender(camera); });
  RenderObject::OnAfterRender(camera);
}

int32_t Scene::OnRender(Camera* camera) {
  if (!this->visible_) return 0;
  // Must precede the children, which draw into this viewport.
  this->gfx()->ApplyViewPort(this->viewportRect_.x, this->viewportRect_.y, this->viewportRect_.width,
                             this->viewportRect_.height, false);
  return RenderObjectGroup::OnRender(camera);
}

}  // namespace Torvik
