/*
 * Places the sub-models of an export composition and keeps the strategy's filters in step with the
 * layouts. A layout goes to the base class first; then MULTI_VIEW passes it to the linked filter,
 * and DOUBLE_WATCH turns the layout of sub-model 1 into an offset for one of that model's post
 * filters. Other strategies stop after the base class.
 */
#include "duna_composite_rendermodel.h"

#include <algorithm>

#include "Engine/Base/OrthographicCamera.h"
#include "circle_viewport_filter.h"
#include "double_watch_filter.h"
#include "llog.h"
#include "multiview_filter.h"

namespace wrex::frender {

namespace {

// The first post filter of the model whose name is `name`.
std::shared_ptr<kovrender::FilterObject> FindByName(const std::shared_ptr<kovrender::RenderModel>& model,
                                                    const std::string& name) {
  // An empty sub-model slot ends here; both callers take null as nothing to update.
  if (!model) return nullptr;
  for (const auto& filter : model->GetPostFilters())
    if (filter && filter->GetName() == name) return filter;
  return nullptr;
}

}  // namespace

int DUNACompositeRenderModel::RequiredTextureCount(kovrender::VideoStream stream) const {
  int count = 0;
  for (const auto& sub : setup_.subModels)
    if (sub.renderModel) count = std::max(count, sub.renderModel->RequiredTextureCount(stream));
  // The largest need, not the sum: sub-models asking for 1 and 3 give 3, and a composition with no
  // sub-model gives 1.
  return std::max(count, 1);
}

std::shared_ptr<Torvik::Camera> DUNACompositeRenderModel::GetCamera() {
  if (!camera_) camera_ = std::make_shared<Torvik::OrthographicCamera>();
  return camera_;
}

void DUNACompositeRenderModel::OnInit() {
  for (auto& sub : setup_.subModels)
    if (sub.renderModel) sub.renderModel->Init(appContext_);
  if (setup_.linkedFilter) setup_.linkedFilter->Init(appContext_);
}

glm::vec4 DUNACompositeRenderModel::FilterRect(const kovrender::ModelLayout& layout) {
  const float x = layout.x.f, y = layout.y.f, w = layout.width.f, h = layout.height.f;
  // Flips y: x 0.25, y 0, width 0.5, height 0.5 gives (0.25, 1, 0.75, 0.5), so top is the larger
  // number.
  return glm::vec4(x, 1.0f - y, x + w, 1.0f - y - h);
}

void DUNACompositeRenderModel::UpdateSubModelLayout(const kovrender::ModelLayout& layout, unsigned long index,
                                                    bool isMultiview, float blendRatio) {
  kovrender::CompositeRenderModel::UpdateSubModelLayout(layout, static_cast<int>(index));
  if (strategy_ == MULTI_VIEW) {
    auto* filter = dynamic_cast<MultiViewFilter*>(setup_.linkedFilter.get());
    // A missing linked filter and one of another type both fail here, since the cast gives null
    // for each.
    CHECK(filter != nullptr) << " UpdateSubModelLayout filter null error";
    if (isMultiview)
      filter->SetMultiviewRect(FilterRect(layout), blendRatio);
    else
      filter->SetMainRect(FilterRect(layout));
  } else if (strategy_ == DOUBLE_WATCH && index == 1) {
    auto found = FindByName(setup_.subModels.at(1).renderModel, DoubleWatchFilter::name);
    if (!found) return;
    auto* doubleWatchFilter = dynamic_cast<DoubleWatchFilter*>(found.get());
    CHECK(doubleWatchFilter != nullptr) << " doubleWatchFilter null error";
    // Distance of the layout's left edge from the middle: x 0.5 gives 0, x 0.25 gives 0.25.
    doubleWatchFilter->SetXOffset(0.5f - layout.x.f);
  }
}

void DUNACompositeRenderModel::UpdateMutiViewRenderState(bool disable) {
  if (strategy_ == MULTI_VIEW) {
    auto* filter = dynamic_cast<MultiViewFilter*>(setup_.linkedFilter.get());
    CHECK(filter != nullptr) << " multiview filter null error";
    filter->SetDisableState(disable);
  } else if (strategy_ == DOUBLE_WATCH) {
    // The circle filter is optional, but at(1) throws when the composition has fewer than two
    // sub-models.
    auto found = FindByName(setup_.subModels.at(1).renderModel, CircleViewPortFilter::name);
    if (!found) return;
    auto* circleFilter = dynamic_cast<CircleViewPortFilter*>(found.get());
    CHECK(circleFilter != nullptr) << " circle view port filter null error";
    circleFilter->SetDisableState(disable);
  }
}

}  // namespace wrex::frender
