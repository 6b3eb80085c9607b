// The point-of-view sphere: the pass size of each viewport, and the drawn
// viewport against the compress map applied to the 4:3 camera's view.
#include "pov_dynamic_vertex_single_fisheye.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "offset_util.h"
#include "render_test_util.h"

namespace kovrender {
namespace {

TEST(PovPassSize, FollowsTheViewport) {
  struct Case {
    float w, h, aspect;
    glm::vec2 pass;
  } cases[] = {{1920, 1080, 1.3333334f, {1920, 1440}},
               {1000, 1000, 1.3333334f, {1000, 750}},
               {720, 1280, 1.3333334f, {720, 540}},
               {1, 1, 1.3333334f, {1, 1}}};
  for (const Case& c : cases) EXPECT_EQ(PovPassSize(c.w, c.h, c.aspect), c.pass) << c.w << "x" << c.h;
}

// Takes picture coordinates in 0..1 and recentres them to -1..1. The x offset vanishes at x = -1,
// 0 and 1 and the y offset at y = -1, 0 and 1, so the borders map onto themselves and the centre
// stays put. For example (0.75, 0.5) has x = 0.5 and y = 0, and goes to about (0.783, 0.5).
glm::dvec2 CompressMap(glm::dvec2 c) {
  const double x = 2 * c.x - 1, y = 2 * c.y - 1;
  return {c.x + 0.5 * 0.0659716576 * std::sin(M_PI * x),
          c.y + 0.5 * y * (y + 1) * (y - 1) * (0.0782371908 * x * x + 0.0580854900)};
}

TEST(PovGl, DrawsTheFourByThreeViewThroughTheCompressMap) {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  ASSERT_TRUE(g->IsValid());
  // A lens picture of fast but smooth colours, so that a missing warp shows.
  FisheyeObjectSetup setup;
  setup.fisheyeModel = OffsetUtil::CreateFisheyeModel("1_226_240_240_0_0_0_480_480_1");
  ASSERT_TRUE(setup.fisheyeModel);
  setup.povMode = RenderModelType::ASPECT_4x3_TO_16x9;
  auto scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  auto pov = std::make_shared<PovDynamicVertexSingleFisheyeRenderObject>(setup, 0, "DynamicVertexSingleFisheyeRenderObject");
  pov->SetPovMode(true);
  scene->AddChild(pov);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  auto texture = test::MakeMediaTexture(g, test::PaintDirections(480, 480, [](double u, double v) {
    return glm::dvec3(std::sin(30 * u), std::cos(30 * v), 1.0);
  }), test::Upload::kRgba16);
  ASSERT_TRUE(pov->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));

  // Reference: the same sphere drawn straight with the 4:3 camera.
  const float fov = 1.2f;
  Torvik::PerspectiveCamera camera(fov, 1.3333334f, "camera", glm::vec3(0, 1, 0));
  // An unturned camera looks along -z; half a turn about y points it at +z, where a lens with no
  // angles looks.
  camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), float(M_PI), glm::vec3(0, 1, 0)));
  const test::Drawn out = test::DrawScene(engine, *scene, camera, 192, 108);
  // 192 / 1.3333334 = 144, as PovPassSize gives for this viewport. The plain view below is drawn
  // at the same size, so its pixels match those of the pass one to one.
  EXPECT_EQ(pov->QuadFsParams(), glm::vec4(192, 144, 0, 0));
  const Torvik::Id firstPass = pov->PassItem().PassId;

  auto plainScene = std::make_shared<Torvik::Scene>("plain", glm::vec3(0, 1, 0));
  auto plain = std::make_shared<DynamicVertexSingleFisheyeRenderObject>(setup, 0, "plain");
  plainScene->AddChild(plain);
  ASSERT_EQ(plainScene->Init(engine.ctx()), 0);
  ASSERT_TRUE(plain->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
  const test::Drawn view = test::DrawScene(engine, *plainScene, camera, 192, 144);

  double worst = 0;
  for (int y = 2; y < out.height - 2; ++y)
    for (int x = 2; x < out.width - 2; ++x) {
      const glm::dvec2 w = CompressMap({(x + 0.5) / out.width, (y + 0.5) / out.height});
      // Pixel centres sit at half-integers, so 0.5 * 192 - 0.5 = 95.5 lies halfway between columns
      // 95 and 96. The blend below also reads column ix + 1 and row iy + 1, so cells at the border
      // are skipped.
      const double sx = w.x * view.width - 0.5, sy = w.y * view.height - 0.5;
      const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
      if (ix < 1 || iy < 1 || ix >= view.width - 2 || iy >= view.height - 2) continue;
      const double fx = sx - ix, fy = sy - iy;
      for (int c = 0; c < 3; ++c) {
        const double want = (1 - fy) * ((1 - fx) * view.at(ix, iy)[c] + fx * view.at(ix + 1, iy)[c]) +
                            fy * ((1 - fx) * view.at(ix, iy + 1)[c] + fx * view.at(ix + 1, iy + 1)[c]);
        worst = std::max(worst, std::fabs(out.at(x, y)[c] - want) * 255);
      }
    }
  // The pass is 8-bit and the reference is not.
  EXPECT_LT(worst, 3.0);

  // Same viewport: the pass comes back from the pool.
  test::DrawScene(engine, *scene, camera, 192, 108);
  EXPECT_EQ(pov->PassItem().PassId, firstPass);
  // Another aspect is refused and the last pass stays.
  Torvik::PerspectiveCamera wide(fov, 1.335f, "wide", glm::vec3(0, 1, 0));
  Torvik::test::ClearLog();
  // 1.335 differs from the accepted aspect by less than 0.002, so even a small mismatch has to be
  // refused.
  test::DrawScene(engine, *scene, wide, 192, 108);
  EXPECT_EQ(pov->PassItem().PassId, firstPass);
}

}  // namespace
}  // namespace kovrender
