/*
 * Checks which changes to a render model call for a new stitcher, and that a stitcher made from a
 * model takes over its settings. Both tests start from the same base model: one compares it with a
 * copy changed in a single field, the other reads the settings back from the implementation
 * object.
 */
#include "render_model_util.h"

#include <gtest/gtest.h>

#include "stitch_rig.h"
#include "stitcher_impl.h"

namespace kovrender {
namespace {

// Returns a fresh model by value, so a change made for one case cannot reach the next. The type is
// VIDEO so that switching to IMAGE is a real change.
RenderModelType Base() {
  RenderModelType t(RenderModelType::SPHERE_STITCHING);
  t.SetOffset(stitch_rig::LensPairOffset());
  t.SetDynamicStitchType(DynamicStitchType::VIDEO);
  return t;
}

// The police camera flag is handed to a created stitcher, yet changing it alone does not ask for a
// new one.
TEST(RenderModelUtilTest, StitcherRelevantChangesNeedANewStitcher) {
  struct Case {
    const char* what;
    std::function<void(RenderModelType&)> change;
    bool required;
  } cases[] = {
      {"nothing", [](RenderModelType&) {}, false},
      {"stitch type", [](RenderModelType& t) { t.SetDynamicStitchType(DynamicStitchType::IMAGE); }, true},
      {"offset", [](RenderModelType& t) { t.SetOffset(stitch_rig::LensPairOffset(2.0)); }, true},
      {"map width", [](RenderModelType& t) { t.mapWidth_ += 2; }, true},
      {"async", [](RenderModelType& t) { t.asyncStitch_ = true; }, true},
      {"interval", [](RenderModelType& t) { t.stitchInterval_ = 3; }, true},
      {"flow level", [](RenderModelType& t) { t.opticalFlowResolutionLevel_ = static_cast<OpticalFlowResolutionLevel>(2); }, true},
      {"selfie", [](RenderModelType& t) { t.isYul3Selfie_ = true; }, true},
      {"bullet time", [](RenderModelType& t) { t.isYul3BulletTime_ = true; }, true},
      {"police camera", [](RenderModelType& t) { t.policeCameraFlag_ = true; }, false},
  };
  for (const Case& c : cases) {
    RenderModelType b = Base();
    c.change(b);
    EXPECT_EQ(RenderModelUtil::IsNewStitcherRequired(Base(), b), c.required) << c.what;
  }
}

TEST(RenderModelUtilTest, CreatedStitcherCarriesTheConfiguration) {
  RenderModelType t = Base();
  t.SetDynamicStitchType(DynamicStitchType::UNDEFINED);
  t.asyncStitch_ = true;
  t.stitchInterval_ = 3;
  t.policeCameraFlag_ = true;
  t.mapWidth_ = 320;
  t.mapHeight_ = 160;
  // The null given here is what the gfx_ check at the end expects to find.
  auto s = RenderModelUtil::CreateStitcher(t, nullptr);
  StitcherImpl* impl = s->impl();
  EXPECT_EQ(impl->reqStitchType_, DynamicStitchType::TEMPLATE) << "type 0 becomes TEMPLATE";
  EXPECT_EQ(impl->width_, 320);
  EXPECT_EQ(impl->height_, 160);
  EXPECT_TRUE(impl->asyncStitch_);
  EXPECT_EQ(impl->stitchInterval_, 3);
  EXPECT_TRUE(impl->policeCameraFlag_);
  EXPECT_EQ(impl->hwFlags_, t.GetHWAccelFlags());
  EXPECT_NEAR(impl->blendAngle_, t.GetBlendAngleRad(), 1e-7);
  EXPECT_EQ(impl->gfx_, nullptr);
}

}  // namespace
}  // namespace kovrender
