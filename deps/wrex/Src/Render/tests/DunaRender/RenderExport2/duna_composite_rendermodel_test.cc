// The composite render model: layouts reach the multiview and double watch
// filters by strategy, the multiview state switches them.
#include "duna_composite_rendermodel.h"

#include <gtest/gtest.h>

#include "circle_viewport_filter.h"
#include "double_watch_filter.h"
#include "multiview_filter.h"
#include "plane_render_model.h"

namespace wrex::frender {
namespace {

using Strategy = DUNACompositeRenderModel::DUNACompositeStrategy;

// The linked multiview filter, the circle filter and the double watch filter stay reachable here,
// so a test can read their parameters after calling the model. The default member initialisers run
// before the constructor body, so the body can hand out filters that are declared after the model.
struct Composite {
  explicit Composite(Strategy strategy, bool withFilters = true)
      : model(std::make_shared<DUNACompositeRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE),
                                                         strategy)) {
    auto& setup = model->GetSetup();
    for (int i = 0; i < 2; ++i) {
      kovrender::CompositeSubModel sub;
      sub.renderModel =
          std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
      setup.subModels.push_back(sub);
    }
    if (withFilters) {
      // The multiview filter is linked to the composite itself, while the other two sit among the
      // post filters of sub-model 1. With withFilters false the model finds none of the three.
      setup.linkedFilter = multiview;
      auto& filters = setup.subModels[1].renderModel->GetPostFilters();
      filters.push_back(circle);
      filters.push_back(doubleWatch);
    }
  }
  std::shared_ptr<DUNACompositeRenderModel> model;
  std::shared_ptr<MultiViewFilter> multiview = std::make_shared<MultiViewFilter>();
  std::shared_ptr<CircleViewPortFilter> circle = std::make_shared<CircleViewPortFilter>();
  std::shared_ptr<DoubleWatchFilter> doubleWatch = std::make_shared<DoubleWatchFilter>();
};

// Takes a pointer to the first of four consecutive floats in the order left, top, right, bottom.
void ExpectRect(const float* p, float l, float t, float r, float b) {
  EXPECT_NEAR(p[0], l, 1e-6);
  EXPECT_NEAR(p[1], t, 1e-6);
  EXPECT_NEAR(p[2], r, 1e-6);
  EXPECT_NEAR(p[3], b, 1e-6);
}

TEST(DUNACompositeRenderModel, MultiviewLayoutsBecomeFilterRectangles) {
  Composite c(DUNACompositeRenderModel::MULTI_VIEW);
  c.model->UpdateSubModelLayout(kovrender::ModelLayout(0.75f, 0.05f, 0.2f, 0.2f), 0, true, 0.3f);
  // The filter's rectangle has y pointing up. The layout x 0.75, y 0.05, size 0.2 by 0.2 gives
  // left 0.75, top 1 - 0.05 = 0.95, right 0.75 + 0.2 = 0.95 and bottom 0.95 - 0.2 = 0.75.
  ExpectRect(c.multiview->Params() + 1, 0.75f, 0.95f, 0.95f, 0.75f);
  EXPECT_FLOAT_EQ(c.multiview->Params()[5], 0.3f);
  c.model->UpdateSubModelLayout(kovrender::ModelLayout(0, 0, 1, 1), 1, false, 0.9f);
  // Sub-model 1 has its own four floats, starting at 16. Its call passes false with 0.9, so the
  // value at 5 must keep the 0.3 of the first call.
  ExpectRect(c.multiview->Params() + 16, 0, 1, 1, 0);
  EXPECT_FLOAT_EQ(c.multiview->Params()[5], 0.3f);
  EXPECT_FLOAT_EQ(c.model->GetSetup().subModels[0].layout.x.f, 0.75f);
  c.model->UpdateMutiViewRenderState(true);
  EXPECT_EQ(c.multiview->Params()[0], 1.0f);
  EXPECT_EQ(c.circle->Params()[0], 0.0f);
}

TEST(DUNACompositeRenderModel, DoubleWatchFollowsSubModelOne) {
  struct Case {
    unsigned long index;
    float x, offset;
  };
  // For sub-model 1 the expected offset is 0.5 - x: 0.5 gives 0 and 0.25 gives 0.25. Sub-model 0
  // at x 0.1 must leave the filter at 0, though its own layout still moves.
  const Case cases[] = {{1, 0.5f, 0.0f}, {1, 0.25f, 0.25f}, {0, 0.1f, 0.0f}};
  for (const Case& cs : cases) {
    Composite c(DUNACompositeRenderModel::DOUBLE_WATCH);
    c.model->UpdateSubModelLayout(kovrender::ModelLayout(cs.x, 0, 0.5f, 1), cs.index, false, 0);
    EXPECT_FLOAT_EQ(c.doubleWatch->Params()[0], cs.offset) << cs.index << " " << cs.x;
    EXPECT_FLOAT_EQ(c.model->GetSetup().subModels[cs.index].layout.x.f, cs.x);
  }
  Composite c(DUNACompositeRenderModel::DOUBLE_WATCH);
  c.model->UpdateMutiViewRenderState(true);
  // Under this strategy the state goes to the circle filter and the multiview filter stays off,
  // the reverse of the multiview case.
  EXPECT_EQ(c.circle->Params()[0], 1.0f);
  EXPECT_EQ(c.multiview->Params()[0], 0.0f);
  // Without the named filters only the layout changes.
  Composite bare(DUNACompositeRenderModel::DOUBLE_WATCH, false);
  bare.model->UpdateSubModelLayout(kovrender::ModelLayout(0.3f, 0, 0.5f, 1), 1, false, 0);
  bare.model->UpdateMutiViewRenderState(true);
  EXPECT_FLOAT_EQ(bare.model->GetSetup().subModels[1].layout.x.f, 0.3f);
}

TEST(DUNACompositeRenderModel, OtherStrategiesMoveOnlyTheLayout) {
  for (Strategy s : {DUNACompositeRenderModel::BLOTTIE_MERGE, DUNACompositeRenderModel::STRATEGY_4,
                     DUNACompositeRenderModel::STRATEGY_5}) {
    // All three filters are present here, so a parameter still at zero shows that the strategy
    // left it alone, not that the filter was absent.
    Composite c(s);
    c.model->UpdateSubModelLayout(kovrender::ModelLayout(0.25f, 0.05f, 0.2f, 0.2f), 1, true, 0.3f);
    c.model->UpdateMutiViewRenderState(true);
    EXPECT_EQ(c.model->GetStrategy(), s);
    EXPECT_FLOAT_EQ(c.model->GetSetup().subModels[1].layout.x.f, 0.25f);
    EXPECT_EQ(c.multiview->Params()[1], 0.0f);
    EXPECT_EQ(c.multiview->Params()[0], 0.0f);
    EXPECT_EQ(c.doubleWatch->Params()[0], 0.0f);
    EXPECT_EQ(c.circle->Params()[0], 0.0f);
  }
}

TEST(DUNACompositeRenderModelDeath, PromisedFilterOfAnotherClass) {
  Composite c(DUNACompositeRenderModel::MULTI_VIEW, false);
  // The linked filter is set but is no MultiViewFilter. The model ends the process even when the
  // state is being switched off; the death test runs that call in a child process, so the test
  // program itself goes on.
  c.model->GetSetup().linkedFilter = std::make_shared<CircleViewPortFilter>();
  EXPECT_DEATH(c.model->UpdateMutiViewRenderState(false), "multiview filter null error");
}

}  // namespace
}  // namespace wrex::frender
