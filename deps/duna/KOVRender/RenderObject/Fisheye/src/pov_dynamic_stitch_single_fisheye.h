// The point-of-view mode of the stitched dual-fisheye sphere: the stitched
// view drawn with the scene's 4:3 camera into an offscreen pass, then
// stretched onto the 16:9 viewport through the compress map of the Remap program.
#pragma once

#include <memory>

#include "Engine/Render/RenderPassPool.h"
#include "dynamic_stitch_double_fisheye.h"

namespace kovrender {

class PovDynamicStitchSingleFisheyeRenderObject : public DynamicStatichDoubleFisheyeRenderObject {
 public:
  PovDynamicStitchSingleFisheyeRenderObject(const FisheyeObjectSetup& setup, std::string name);
  ~PovDynamicStitchSingleFisheyeRenderObject() override;

  void OnBeforeRender(Torvik::Camera* camera, const glm::vec4& viewport) override;
  int32_t OnRender(Torvik::Camera* camera) override;
  int32_t InitRenderResource() override;

  const Torvik::RenderPassItem& PassItem() const { return passItem_; }
  glm::vec4 QuadFsParams() const { return quadFsParams_; }

 private:
  std::unique_ptr<Torvik::RenderPassPool> passPool_;
  Torvik::RenderPassItem passItem_;
  glm::mat4 quadVsParams_{1.0f};
  glm::vec4 quadFsParams_{0.0f};
  Torvik::DrawState quadDrawState_;
  float lastPassWidth_ = 0.0f;
  float lastPassHeight_ = 0.0f;
};

}  // namespace kovrender
