// A transition model for the tests: draws nothing itself and counts the
// sub-model pictures it receives, into a list that outlives it (the model goes
// with the renderer's engine).
#pragma once

#include <memory>
#include <vector>

#include "Engine/Base/OrthographicCamera.h"
#include "duna_composite_rendermodel.h"

namespace wrex {
namespace frender {
namespace test {

struct CountingComposite : DUNACompositeRenderModel {
  CountingComposite(const std::shared_ptr<std::vector<size_t>>& counts, DUNACompositeStrategy strategy)
      : DUNACompositeRenderModel(kovrender::RenderModelType(kovrender::RenderModelType::PLANE), strategy),
        received(counts) {}
  void UpdateModel(const kovrender::RenderModelType&) override {}
  bool SupportModel(const kovrender::RenderModelType&) override { return true; }
  int RequiredTextureCount(kovrender::VideoStream) const override { return 2; }
  std::shared_ptr<Torvik::Camera> GetCamera() override { return camera; }
  bool OnUpdateMediaTexture(const std::vector<std::shared_ptr<kovrender::FrameTextureData>>& frames,
                            zor::IdxTimed) override {
    received->push_back(frames.size());
    return true;
  }
  void OnInit() override {
    for (auto& sub : setup_.subModels) sub.renderModel->Init(GetAppContext());
  }
  std::shared_ptr<std::vector<size_t>> received;
  std::shared_ptr<Torvik::Camera> camera = std::make_shared<Torvik::OrthographicCamera>();
};

}  // namespace test
}  // namespace frender
}  // namespace wrex
