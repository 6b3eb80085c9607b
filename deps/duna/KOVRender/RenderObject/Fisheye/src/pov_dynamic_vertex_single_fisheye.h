// The point-of-view mode of the single-fisheye sphere: the lens drawn through
// the point-of-view pass.
#pragma once

#include "dynamic_vertex_single_fisheye.h"
#include "pov_pass.h"

namespace kovrender {

class PovDynamicVertexSingleFisheyeRenderObject : public DynamicVertexSingleFisheyeRenderObject {
 public:
  PovDynamicVertexSingleFisheyeRenderObject(const FisheyeObjectSetup& setup, uint64_t lensIndex, std::string name);

  void OnBeforeRender(Torvik::Camera* camera, const glm::vec4& viewport) override;
  int32_t OnRender(Torvik::Camera* camera) override;
  int32_t InitRenderResource() override;
  void ReleaseRenderResource() override;

  const Torvik::RenderPassItem& PassItem() const { return pov_.PassItem(); }
  glm::vec4 QuadFsParams() const { return pov_.QuadFsParams(); }

 private:
  PovPass pov_;
};

}  // namespace kovrender
