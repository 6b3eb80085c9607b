// A scene node that draws: it creates its GPU resources under one resource
// label in InitRenderResource and releases that label when destroyed.
#pragma once

#include <cstdint>

#include "Engine/Base/Camera.h"
#include "Resource/ResourceLabel.h"

namespace Torvik {

class AppContext;
class Gfx;

class RenderObject : public Object3D {
 public:
  RenderObject(const std::string& name, const glm::vec3& upAxis) : Object3D(name, upAxis) {}
  // Queues the object's resources for destruction while the facade is valid.
  ~RenderObject() override;

  // Below an initialised render object the new node initialises at once.
  void OnObjectAdded() override;
  bool IsCamera() override;
  bool IsRenderObject() override;

  // Once per context: pushes a label, runs InitRenderResource, keeps the
  // label. Gives InitRenderResource's result (0 is success).
  virtual int32_t Init(AppContext* ctx);
  virtual void OnBeforeRender(Camera* camera, const glm::vec4& viewport);
  virtual void OnAfterRender(Camera* camera);
  virtual int32_t OnRender(Camera* camera) = 0;
  virtual bool IsScene() { return false; }
  virtual int32_t InitRenderResource() = 0;
  // While the context lives: destroys the object's resources and forgets the
  // context, so that the object outlives it; a later Init starts afresh.
  // Objects with resources under labels of their own release them first.
  virtual void ReleaseRenderResource();

  // The nearest ancestor that is a scene, or null.
  RenderObject* GetScene() const;
  Gfx* gfx();

  bool IsInited() const { return this->inited_; }
  ResourceLabel GetResourceLabel() const { return this->resourceLabel_; }
  const glm::vec4& GetViewport() const { return this->viewport_; }

  // Owners switch it directly; an invisible object's subtree is not drawn.
  bool visible_ = true;

 protected:
  enum Hook { HookInit = 0, HookBeforeRender, HookAfterRender, HookIsCamera, HookIsRenderObject, HookObjectAdded };
  // Ends the process when the destructor already ran.
  void checkAlive(Hook hook) const;

  AppContext* appContext_ = nullptr;
  glm::vec4 viewport_{0.0f};
  bool inited_ = false;
  int32_t initResult_ = 0;
  ResourceLabel resourceLabel_ = InvalidResourceLabel;
  bool destructed_ = false;
};

// Forwards the render hooks to its render-object children.
class RenderObjectGroup : public RenderObject {
 public:
  RenderObjectGroup(const std::string& name, const glm::vec3& upAxis) : RenderObject(name, upAxis) {}

  // The group's own result when non-zero, else the last non-zero child result.
  int32_t Init(AppContext* ctx) override;
  void OnBeforeRender(Camera* camera, const glm::vec4& viewport) override;
  void OnAfterRender(Camera* camera) override;
  int32_t OnRender(Camera* camera) override;
  int32_t InitRenderResource() override { return 0; }
  // The children first, then the group itself.
  void ReleaseRenderResource() override;
};

// The root group of a render model; applies its viewport before drawing.
class Scene : public RenderObjectGroup {
 public:
  struct ViewportRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  Scene(const std::string& name, const glm::vec3& upAxis) : RenderObjectGroup(name, upAxis) {}

  int32_t OnRender(Camera* camera) override;
  bool IsScene() override { return true; }

  // Written by the owner before each frame.
  ViewportRect viewportRect_;
};

}  // namespace Torvik
