// Renders one root render model into an offscreen target of a fixed size
// and reads the picture back into a decoded media sample.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "Core/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "asset/media_sample.h"
#include "media_texture_group.h"
#include "render_model.h"
#include "scene_renderer.h"
#include "texture_reader.h"

namespace kovrender {

using TaskDoneCallback = std::function<void()>;

class OffscreenRender {
 public:
  OffscreenRender(int width, int height, bool commitFrame);
  // Runs Deinit first when still initialised; on the context's thread.
  ~OffscreenRender();
  OffscreenRender(const OffscreenRender&) = delete;
  OffscreenRender& operator=(const OffscreenRender&) = delete;

  void SetRootRenderModel(const std::shared_ptr<RenderModel>& model);
  void Init(Torvik::AppContext* context, void* nativeDevice);
  void Resize(int width, int height);
  // The first candidate (FFmpeg pixel formats) the reader supports, or -1.
  int ResolvePixelFormat(const std::vector<int>& candidates) const;
  void UpdateFrameGroup(const std::shared_ptr<MediaTextureGroup>& group);
  bool RenderToSample(const std::shared_ptr<zor::MediaSample>& sample, const TaskDoneCallback& done);
  int GetOutWidth() const { return outWidth_; }
  int GetOutHeight() const { return outHeight_; }
  void SetClearColor(const glm::vec4& color) { sceneRenderer_->SetClearColor(color); }
  void Deinit();

  bool IsInited() const { return inited_; }
  const Torvik::RenderPassItem& OutputPass() const { return outputPass_; }
  SceneRenderer& GetSceneRenderer() { return *sceneRenderer_; }

 private:
  void InitRenderResource(void* nativeDevice);
  void InitTextureReader();
  Torvik::RenderPassItem fetchOutput();

  int32_t outWidth_;
  int32_t outHeight_;
  bool commitFrame_;
  bool inited_ = false;
  bool preferTorvikTextureReader_ = false;
  bool enableAndroidTextureReader_ = false;
  bool renderToExternalAndroidSurface = false;
  void* nativeDevice_ = nullptr;
  std::unique_ptr<SceneRenderer> sceneRenderer_;
  std::unique_ptr<Torvik::RenderPassPool> renderPassPool_;
  Torvik::RenderPassItem outputPass_;
  std::unique_ptr<TextureReader> textureReader_;
  std::shared_ptr<RenderModel> rootRenderModel_;
  Torvik::AppContext* appContext_ = nullptr;
};

}  // namespace kovrender
