// The application's callbacks of the render stages as the render tests need
// them: one model per clip from a factory, every per-frame notice ignored.
#pragma once

#include <functional>
#include <memory>

#include "render_notifier.h"

namespace wrex {
namespace test {

using ModelFactory = std::function<std::shared_ptr<kovrender::RenderModel>()>;

std::shared_ptr<kovrender::RenderModel> PlaneModel();
// A plane stitching model over the stitcher tests' lens pair of the given lens size.
std::shared_ptr<kovrender::RenderModel> StitchingModel(int lensSize);
std::shared_ptr<RenderNotifier> MakeRenderNotifier(const ModelFactory& model);
// Plane models for every clip.
std::shared_ptr<PlaneRenderNotifier> MakePlaneNotifier();

}  // namespace test
}  // namespace wrex
