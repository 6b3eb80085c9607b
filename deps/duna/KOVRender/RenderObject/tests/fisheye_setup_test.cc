// The fisheye set-up's per-lens queries and the content angle of the base.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fisheye_render_object.h"
#include "lens_table.h"

namespace kovrender {
namespace {

// The model is built from the lens parameters first, and the circle and image size are then set in
// pixels, replacing whatever the constructor put there. fov is in degrees.
FisheyeImageModel Lens(int type, float fov, float cx, float cy, float radius, int w, int h) {
  FishEyeLensParam p;
  p.lensType = type;
  p.fov = fov;
  FisheyeImageModel m(p);
  m.cx = cx;
  m.cy = cy;
  m.radius = radius;
  m.width = w;
  m.height = h;
  return m;
}

FisheyeObjectSetup SetupOf(std::vector<FisheyeImageModel> lenses, ImageLayout layout) {
  FisheyeObjectSetup s;
  s.fisheyeModel = std::make_shared<FisheyeModel>(std::move(lenses));
  s.imageLayout = layout;
  return s;
}

// A concrete fisheye object for the base's own queries.
struct Probe : FisheyeRenderObject {
  using FisheyeRenderObject::FisheyeRenderObject;
  using FisheyeRenderObject::RequireLensModels;
  // The empty overrides only make the class concrete. The tests query the base and never draw with
  // it.
  void UpdateParams(Torvik::Camera*, bool) override {}
  std::map<std::string, Torvik::ShaderSetup> GetShaderSetups() const override { return {}; }
  void ApplyTexParam(MediaTexture*) override {}
};

TEST(FisheyeObjectSetup, SingleLensModelsAndPolarRanges) {
  // Two image circles side by side in one 5760 x 2880 picture, with centres a quarter and three
  // quarters of the way across.
  const FisheyeImageModel left = Lens(3, 200, 1440, 1440, 1400, 5760, 2880);
  const FisheyeImageModel right = Lens(3, 200, 4320, 1440, 1400, 5760, 2880);
  const FisheyeObjectSetup sideBySide = SetupOf({left, right}, ImageLayout::SINGLE_IMAGE);
  // In a shared image each lens is given its own half: the width becomes 2880 and the second
  // centre moves from 4320 to 4320 - 2880 = 1440. With one image per lens, below, the numbers stay
  // as they were.
  EXPECT_EQ(sideBySide.SingleFisheyeImageModel(1).width, 2880);
  EXPECT_FLOAT_EQ(sideBySide.SingleFisheyeImageModel(1).cx, 1440);
  EXPECT_FLOAT_EQ(sideBySide.SingleFisheyeImageModel(0).cx, 1440);
  const FisheyeObjectSetup own = SetupOf({left, right}, ImageLayout::RESPECTIVE_2_IMAGES);
  EXPECT_EQ(own.SingleFisheyeImageModel(1).width, 5760);
  EXPECT_FLOAT_EQ(own.SingleFisheyeImageModel(1).cx, 4320);
  EXPECT_THROW(own.SingleFisheyeImageModel(2), std::out_of_range);

  // The polar range is in radians from the first lens's axis. A 200 degree lens reaches 100
  // degrees from its own axis, so the second, facing backwards, covers 180 - 100 = 80 degrees
  // (1.3963) to 180.
  EXPECT_NEAR(sideBySide.SingleFisheyeZRange(1).x, 1.3962635, 1e-6);
  EXPECT_NEAR(sideBySide.SingleFisheyeZRange(1).y, 3.1415927, 1e-6);
  EXPECT_NEAR(sideBySide.SingleFisheyeZRange(0).y, 1.7453293, 1e-6);
  // With lens type 32 the second lens is treated as facing forwards, and its range is 0 to 100
  // degrees like the first one's.
  const FisheyeObjectSetup forward = SetupOf({left, Lens(32, 200, 0, 0, 1, 1, 1)}, ImageLayout::SINGLE_IMAGE);
  EXPECT_NEAR(forward.SingleFisheyeZRange(1).x, 0.0, 1e-7);
  EXPECT_NEAR(forward.SingleFisheyeZRange(1).y, 1.7453293, 1e-6);
}

TEST(FisheyeRenderObject, ContentAngleOfWholeAndCutCircles) {
  const double fov = zor::getLensFov(3);
  // The assertion is fatal because the checks below divide by the polynomial's value at half this
  // angle.
  ASSERT_GT(fov, 0.0);
  const double rad = fov * M_PI / 180.0;
  // Circle wholly inside: the whole field of view, or half of it for layout 1.
  Probe whole(SetupOf({Lens(3, float(fov), 1000, 1000, 900, 2000, 2000)}, ImageLayout::SINGLE_IMAGE), "whole");
  EXPECT_NEAR(whole.GetContentMaxAngle(), rad, 1e-5);
  Probe half(SetupOf({Lens(3, float(fov), 1000, 1000, 900, 2000, 2000)}, ImageLayout::COMBINED_2_IMAGES), "half");
  EXPECT_NEAR(half.GetContentMaxAngle(), rad / 2, 1e-5);
  // Circle cut at 600 px of a 900 px radius: the angle whose image height is 600 / 900 of the rim's.
  Probe cut(SetupOf({Lens(3, float(fov), 1000, 600, 900, 2000, 1200)}, ImageLayout::SINGLE_IMAGE), "cut");
  std::vector<double> p;
  zor::getLensDistortPoly(p, 3);
  // The lens polynomial of fourth degree in Horner form, lowest coefficient first. It takes the
  // angle from the axis in degrees.
  auto poly = [&](double a) { return p[0] + a * (p[1] + a * (p[2] + a * (p[3] + a * p[4]))); };
  // The content angle is the full angle in radians, so it is halved and converted before it goes
  // into the polynomial.
  const double a = cut.GetContentMaxAngle() / 2 * 180.0 / M_PI;
  EXPECT_GT(a, 0.0);
  EXPECT_LT(a, fov / 2);
  EXPECT_NEAR(poly(a) / poly(fov / 2), 600.0 / 900.0, 1e-4);
  // The media rotation is ignored unless the set-up asks for it.
  EXPECT_TRUE(whole.ignoreTextureRotation_);
}

TEST(FisheyeRenderObject, MissingLensModelsAreReportedNotThrown) {
  Probe none(SetupOf({}, ImageLayout::SINGLE_IMAGE), "none");
  EXPECT_FALSE(none.RequireLensModels(1));
  // Without a lens model the content angle falls back to pi instead of throwing.
  EXPECT_NEAR(none.GetContentMaxAngle(), M_PI, 1e-6);
  Probe one(SetupOf({Lens(3, 200, 0, 0, 1, 1, 1)}, ImageLayout::SINGLE_IMAGE), "one");
  EXPECT_TRUE(one.RequireLensModels(1));
  // The argument is the number of models needed, so one model doesn't satisfy a request for two.
  EXPECT_FALSE(one.RequireLensModels(2));
  EXPECT_FALSE(one.UsesDynamicStitcher());
  EXPECT_FALSE(one.UsesStitchFusion());
}

}  // namespace
}  // namespace kovrender
