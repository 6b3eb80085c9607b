// The export's composite render model: sub-models placed by layouts, and a
// strategy saying which export filters follow the layouts.
#pragma once

#include <cstdint>

#include <memory>

#include "Engine/Base/Camera.h"
#include "composite_render_model.h"
#include "model_layout.h"

namespace wrex::frender {

class DUNACompositeRenderModel : public kovrender::CompositeRenderModel {
 public:
  enum DUNACompositeStrategy : int32_t {
    DOUBLE_WATCH = 0,
    BLOTTIE_MERGE = 2,
    MULTI_VIEW = 3,
    STRATEGY_4 = 4,
    STRATEGY_5 = 5,  // transitions without the Lottie update
  };

  DUNACompositeRenderModel(const kovrender::RenderModelType& type, DUNACompositeStrategy strategy)
      : kovrender::CompositeRenderModel(type), strategy_(strategy) {}

  void UpdateSubModelLayout(const kovrender::ModelLayout& layout, unsigned long index, bool isMultiview,
                            float blendRatio);
  void UpdateMutiViewRenderState(bool disable);
  DUNACompositeStrategy GetStrategy() const { return strategy_; }

  // The composite itself draws nothing: its sub-models are drawn into their rectangles.
  void UpdateModel(const kovrender::RenderModelType&) override {}
  bool SupportModel(const kovrender::RenderModelType&) override { return true; }
  int RequiredTextureCount(kovrender::VideoStream) const override;
  std::shared_ptr<Torvik::Camera> GetCamera() override;

  // (x, y, width, height) of a top-left layout as (left, top, right, bottom) with the origin at the bottom left.
  static glm::vec4 FilterRect(const kovrender::ModelLayout& layout);

 protected:
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<kovrender::FrameTextureData>>&, zor::IdxTimed) override {
    return true;
  }
  // Initialises the sub-models and the composition's filter with the model's context.
  void OnInit() override;

 private:
  DUNACompositeStrategy strategy_;
  std::shared_ptr<Torvik::Camera> camera_;
};

}  // namespace wrex::frender
