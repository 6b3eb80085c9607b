// Draws the root render model of an export clip into an internal pass and
// reads it back into the frame of an output sample, in that frame's size and
// pixel format; keeps the running blend of motion-blur sub-passes.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "Core/AppContext.h"
#include "Engine/Render/RenderPassPool.h"
#include "asset/media_sample.h"
#include "media_texture_group.h"
#include "motion_blur_filter.h"
#include "render_model.h"
#include "scene_renderer.h"
#include "texture_reader.h"

namespace wrex::frender {

class RenderExport2OffscreenRender {
 public:
  // The largest output side the renderer draws.
  static constexpr int kMaxSide = 16384;
  // 1 to kMaxSide pixels a side.
  static bool IsUsableSize(int width, int height);

  // A renderer of another size is refused: Init builds nothing (IsInited
  // stays false) and every render returns false.
  RenderExport2OffscreenRender(int width, int height, bool withInternalPass, bool commitFrame);
  ~RenderExport2OffscreenRender();
  RenderExport2OffscreenRender(const RenderExport2OffscreenRender&) = delete;
  RenderExport2OffscreenRender& operator=(const RenderExport2OffscreenRender&) = delete;

  void SetClearColor(const glm::vec4& color);
  void SetPreferTorvikTextureReader(bool prefer) { preferTorvikTextureReader_ = prefer; }
  // Samples of the internal pass (and of the motion-blur passes): 1 without a
  // depth buffer, 2 or more for a multisampled pass with depth as far as the
  // context allows. Default 4. The passes are built with the first frame drawn,
  // anew on a change after that.
  void SetTargetSamples(int samples);
  int TargetSamples() const { return targetSamples_; }
  void Init(Torvik::AppContext* context, void* nativeDevice);
  void SetRootRenderModel(const std::shared_ptr<kovrender::RenderModel>& model);
  std::shared_ptr<kovrender::RenderModel> GetRootRenderModel() const { return rootRenderModel_; }
  // (x, y, width, height) in output pixels; used by the next plain render.
  void SetViewportCropRect(const glm::vec4& rect) { viewportCropRect_ = rect; }
  const glm::vec4& ViewportCropRect() const { return viewportCropRect_; }
  void UpdateFrameGroup(const std::shared_ptr<kovrender::MediaTextureGroup>& group);
  // False, drawing nothing, for a refused renderer or a frame of a size that
  // IsUsableSize refuses.
  bool RenderToSample(const std::shared_ptr<zor::MediaSample>& dstSample);
  bool RenderToSample(const std::shared_ptr<zor::MediaSample>& dstSample, int width, int height, bool frameInsert,
                      const std::shared_ptr<kovrender::MediaTextureGroup>& group);
  // One motion-blur sub-pass; an empty sample only accumulates. False for a
  // refused renderer or size.
  bool RenderSubPass(int width, int height, float ratio, bool frameInsert,
                     const std::shared_ptr<zor::MediaSample>& dstSample);
  void Deinit();

  // The viewport of a plain render for an output of (width, height) under a crop rectangle.
  static glm::vec4 CropViewport(int width, int height, const glm::vec4& crop);

  int OutWidth() const { return outWidth_; }
  int OutHeight() const { return outHeight_; }
  bool IsInited() const { return inited_; }
  bool HasMotionBlurHistory() const { return motionBlurPassItem_ != nullptr; }

 private:
  void initRenderResource(void* nativeDevice);
  void ensureRenderResource();
  Torvik::RenderPassItem fetchPass();
  void adoptSize(const char* caller, int width, int height);

  int32_t outWidth_;
  int32_t outHeight_;
  bool commitFrame_;
  bool inited_ = false;
  bool resourcesReady_ = false;  // targets, pass pool and reader allocated
  void* nativeDevice_ = nullptr;
  bool preferTorvikTextureReader_ = false;
  bool withInternalPass_;
  int targetSamples_ = 4;
  std::unique_ptr<kovrender::SceneRenderer> sceneRenderer_;
  std::unique_ptr<Torvik::RenderPassPool> renderPassPool_;
  std::shared_ptr<Torvik::RenderPassItem> renderPassItem_;
  std::unique_ptr<kovrender::TextureReader> textureReader_;
  std::shared_ptr<kovrender::RenderModel> rootRenderModel_;
  Torvik::AppContext* appContext_ = nullptr;
  std::unique_ptr<Torvik::RenderPassItem> motionBlurPassItem_;
  std::shared_ptr<MotionBlurFilter> motionBlurFilter_;
  glm::vec4 viewportCropRect_{0.0f};
};

}  // namespace wrex::frender
