// Draws one root render model offscreen and reads the picture back into a
// destination sample's frame, fed one decoded sample (group) at a time. Can
// own its engine environment; every GPU call runs on the thread of Init.
#pragma once

#include <memory>
#include <thread>

#include <glm/glm.hpp>

#include "Core/AppContext.h"
#include "Core/OffscreenEnv.h"
#include "Engine/Render/RenderPassPool.h"
#include "asset/media_sample.h"
#include "asset/video_sample_group.h"
#include "render_model.h"
#include "scene_renderer.h"
#include "sequence_source.h"
#include "texture_reader.h"

namespace wrex {
namespace frender {

class FOffscreenRender {
 public:
  FOffscreenRender(int width, int height, bool skipInternalPass);
  ~FOffscreenRender();
  FOffscreenRender(const FOffscreenRender&) = delete;
  FOffscreenRender& operator=(const FOffscreenRender&) = delete;

  void SetPreferTorvikTextureReader(bool prefer) { preferTorvikTextureReader_ = prefer; }
  void SetClearColor(const glm::vec4& color);
  // Samples of the internal pass: 0 (default) chooses by what the root model
  // draws (one sample without depth for a flat model, else 4 with depth);
  // 1 or more fixes it.
  void SetTargetSamples(int samples);
  // The sample count of the internal pass as built now (0 before Init).
  int PassSamples() const { return passSamples_; }
  // A null context makes the renderer build an environment of its own on this thread.
  void Init(Torvik::AppContext* context, void* nativeDevice);
  void SetRootRenderModel(const std::shared_ptr<kovrender::RenderModel>& model);
  std::shared_ptr<kovrender::RenderModel> GetRootRenderModel() const { return rootRenderModel_; }
  // 0 on success, else the source's error code (-1 when it gave none).
  int Update(const std::shared_ptr<zor::MediaSample>& sample);
  int Update(const std::shared_ptr<zor::VideoSampleGroup>& group);
  bool RenderToSample(const std::shared_ptr<zor::MediaSample>& dstSample);
  void Deinit();

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsInited() const { return inited_; }
  Torvik::AppContext* AppContext() const { return appContext_; }

 private:
  void initRenderResource(void* nativeDevice);
  int wantedSamples() const;
  void buildPass();
  void checkThread(const char* operation) const;

  std::unique_ptr<kovrender::SceneRenderer> sceneRenderer_;
  std::unique_ptr<Torvik::RenderPassPool> renderPassPool_;
  std::unique_ptr<kovrender::TextureReader> textureReader_;
  std::shared_ptr<Torvik::RenderPassItem> renderPassItem_;
  std::shared_ptr<kovrender::RenderModel> rootRenderModel_;
  std::shared_ptr<kovrender::SequenceSource> source_;
  Torvik::AppContext* appContext_ = nullptr;
  int32_t width_;
  int32_t height_;
  bool inited_ = false;
  bool skipInternalPass_;
  bool preferTorvikTextureReader_ = false;
  int targetSamples_ = 0;
  int passSamples_ = 0;
  std::shared_ptr<Torvik::OffscreenEnv> env_;
  std::thread::id renderThreadId_;
};

}  // namespace frender
}  // namespace wrex
