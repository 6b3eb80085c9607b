// The base of everything drawn as the picture of a frame: a scene of render
// objects, a copy of the render configuration, the frame textures shown now
// and the post filters the scene renderer draws after the model.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Core/AppContext.h"
#include "Engine/Base/Camera.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Engine/Render/RenderObject.h"
#include "asset/idx_timed.h"
#include "equi_render_object.h"
#include "filter_object.h"
#include "frame_texture_data.h"
#include "render_model_type.h"

namespace kovrender {

class CompositeRenderModel;

// The pass a model draws into: an invalid id is the default frame buffer.
struct RenderTarget {
  Torvik::Id passId;
  Torvik::PassAction action;
};

// Stream of a frame: 1 when its first entry's sample belongs to the secondary stream.
VideoStream StreamOfFrame(const FrameTextureData& frame);
// The stream field of a sample's metadata (1: secondary stream).
bool IsSecondaryStreamSample(const zor::MediaSample* sample);
int32_t RoundHalfAway(float v);

class RenderModel : public std::enable_shared_from_this<RenderModel> {
 public:
  explicit RenderModel(const RenderModelType& type);
  virtual ~RenderModel();
  RenderModel(const RenderModel&) = delete;
  RenderModel& operator=(const RenderModel&) = delete;

  virtual void UpdateModel(const RenderModelType& type) = 0;
  virtual bool SupportModel(const RenderModelType& type) = 0;
  virtual int RequiredTextureCount(VideoStream stream) const = 0;
  virtual void SetRenderTarget(RenderTarget* target) { renderTarget_ = target; }
  // 0 when drawn, -1 when skipped.
  virtual int RenderScene(const glm::vec4& viewport);
  virtual CompositeRenderModel* ToCompositeRenderModel() { return nullptr; }
  virtual std::shared_ptr<Torvik::Camera> GetCamera() = 0;
  virtual void EnableInteraction(Torvik::InteractionDispatcher*) {}
  virtual void DisableInteraction(Torvik::InteractionDispatcher*) {}
  virtual void UpdateInteractionArea(Torvik::InteractionDispatcher*, const glm::vec4&, int) {}
  virtual RenderModelType::ContentMode GetDefaultContentMode() const { return RenderModelType::ASPECT_FIT; }
  virtual float PreferredContentAspectRatio() const { return 0.0f; }
  virtual glm::quat GetRotationStateOfMainObject() const { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }

  void Init(Torvik::AppContext* context);
  // While the context lives: drops the current frames and releases the scene's
  // render objects and the post filters, so that the model and its filters
  // may outlive the context; a later Init starts afresh.
  virtual void ReleaseResources();
  bool IsInited() const { return inited_; }
  RenderModelType& GetRenderModelType() { return modelType_; }
  const RenderModelType& GetRenderModelType() const { return modelType_; }
  std::list<std::shared_ptr<FilterObject>>& GetPostFilters() { return postFilters_; }
  std::vector<std::shared_ptr<FrameTextureData>>& GetCurrentMediaTextures() { return currentMediaTextures_; }
  const std::vector<std::shared_ptr<FrameTextureData>>& GetCurrentMediaTextures() const {
    return currentMediaTextures_;
  }
  RenderModelType::ContentMode GetResolvedContentMode() const;
  glm::vec4 ResolveContentViewport(const glm::vec4& viewport) const;
  bool UpdateMediaTextures(const std::vector<std::shared_ptr<FrameTextureData>>& frames, zor::IdxTimed time);
  bool UpdateMediaTexturesWithoutClone(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                       zor::IdxTimed time);
  zor::IdxTimed GetCurrentMediaTextureIdxTimed() const { return currentIdxTimed_; }
  // The source time in milliseconds the current frame carries; -1 until a frame was set.
  double GetCurrentMediaTextureTimeMs() const { return currentIdxTimed_.clipTimeMs; }
  int GetCurrentMediaTextureSrcSerialId() const;
  // The same without the log when no frame is current.
  int GetCurrentMediaTexturesSerialIdQuiet() const {
    return currentMediaTextures_.empty() ? -1 : currentMediaTextures_.front()->GetSrcSerialId();
  }
  Torvik::Scene& GetScene() { return scene_; }
  Torvik::AppContext* GetAppContext() const { return appContext_; }

  // Written by the scene renderer, handed to the post filters.
  double mediaTimeMs_ = 0.0;

 protected:
  virtual bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<FrameTextureData>>& frames,
                                    zor::IdxTimed time) = 0;
  virtual void OnInit() = 0;
  virtual void OnBeforeRender(const glm::vec4&) {}
  virtual void OnAfterRender() {}
  Torvik::Gfx* gfx();

  Torvik::AppContext* appContext_ = nullptr;
  Torvik::Scene scene_;
  RenderModelType modelType_;
  bool inited_ = false;
  std::list<std::shared_ptr<FilterObject>> postFilters_;
  std::vector<std::shared_ptr<FrameTextureData>> currentMediaTextures_;
  zor::IdxTimed currentIdxTimed_{0, 0.0};
  int32_t textureCountLogCounter_ = -1;
  RenderTarget* renderTarget_ = nullptr;

 private:
  bool takeFrames(std::vector<std::shared_ptr<FrameTextureData>> frames, zor::IdxTimed time);
};

}  // namespace kovrender
