/*
 * Builds the render models and notifiers that the render filter tests hand to their renderers. The
 * notifiers make a new model on each request and otherwise do nothing, so a test replaces only the
 * callbacks it wants to observe.
 */
#include "render_road_support.h"

#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "stitch_rig.h"

namespace wrex {
namespace test {

std::shared_ptr<kovrender::RenderModel> PlaneModel() {
  return std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
}

std::shared_ptr<kovrender::RenderModel> StitchingModel(int lensSize) {
  kovrender::RenderModelType type(kovrender::RenderModelType::PLANE_STITCHING);
  // The lens offset goes into the type first, because the model is constructed from it.
  type.SetOffset(stitch_rig::LensPairOffset(0.0, lensSize));
  return std::make_shared<kovrender::PlaneStitchingRenderModel>(type);
}

std::shared_ptr<RenderNotifier> MakeRenderNotifier(const ModelFactory& model) {
  auto n = std::make_shared<RenderNotifier>();
  // The factory is captured by value, so the notifier does not depend on the lifetime of the
  // caller's argument.
  n->onGetRenderModel = [model](int, std::shared_ptr<kovrender::RenderModel>& out) { out = model(); };
  n->onUpdateRenderFrame = [](int, double, double, double, double, int, bool) {};
  // Answers true but leaves the rect pointer as it came in.
  n->onGetMultiviewRect = [](int, double, double, double, double, std::shared_ptr<MultiviewRectInfo>&) { return true; };
  n->onGetViewportCrop = [](int, double, double, double, double, int&, int&, int&, int&) {};
  return n;
}

std::shared_ptr<PlaneRenderNotifier> MakePlaneNotifier() {
  auto n = std::make_shared<PlaneRenderNotifier>();
  n->onGetPlaneRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& out) { out = PlaneModel(); };
  n->onUpdatePlaneFrame = [](int, double, double, double, double) {};
  return n;
}

}  // namespace test
}  // namespace wrex
