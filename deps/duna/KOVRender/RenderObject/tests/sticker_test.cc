// Stickers: the orientation that turns the patch onto the sticker's
// direction, and the sticker drawn on the sphere and into a flattened
// panorama, mirrored on request.
#include "sticker_render_object.h"

#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Base/RectilinearCamera.h"
#include "render_test_util.h"
#include "temp_dir.h"

namespace kovrender {
namespace {

// A 64 x 64 picture: red grows to the right, green downwards.
std::shared_ptr<ImageAsset> GradientPicture() {
  // One file per process, written once in a folder removed at exit: the cases run in parallel
  // processes that share the temporary folder.
  static const fftest::TempDir folder;
  // The folder is declared before the path because this initialiser uses it, and because statics
  // are destroyed in reverse order. The lambda runs once per process; later calls reuse the file.
  static const std::string path = [] {
    const std::string name = folder.Path("sticker_gradient.ppm");
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fprintf(f, "P6\n64 64\n255\n");
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Both products fit a byte: x = 0 gives 2 and x = 63 gives 254. At the middle, x = 31 and
        // 32 give 126 and 130, close to the 0.5 that ExpectSticker wants at the centre.
        const uint8_t px[3] = {uint8_t(x * 4 + 2), uint8_t(y * 4 + 2), 0};
        std::fwrite(px, 1, 3, f);
      }
    std::fclose(f);
    return name;
  }();
  return std::make_shared<ImageAsset>(path, -2147483648LL);
}

// A sticker at (0, -1, 0) needs no turn, so both ways of building the orientation must give the
// identity there. Elsewhere the matrix must carry that vector onto the position.
TEST(StickerOrientation, TurnsTheNadirOntoThePosition) {
  StickerFeature::StickerSetup s;
  for (bool arc : {false, true}) {
    s.shortestArcOrientation = arc;
    s.position = glm::vec3(0, -1, 0);
    const glm::mat4 identity = StickerRenderObject::Orientation(s);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(identity[c][r], c == r ? 1.0f : 0.0f, 1e-6f);
    for (const glm::vec3& p : {glm::vec3(1, 0, 0), glm::vec3(0.3f, 0.5f, -0.8f), glm::vec3(-0.2f, -0.9f, 0.4f)}) {
      s.position = glm::normalize(p);
      // A roll about the sticker's own direction must not move that direction, so a nonzero one is
      // set for the check. The vector's w of 0 leaves out translation.
      s.rotation = 0.7f;
      const glm::vec4 d = StickerRenderObject::Orientation(s) * glm::vec4(0, -1, 0, 0);
      EXPECT_NEAR(glm::length(glm::vec3(d) - s.position), 0.0f, 1e-5f) << arc;
      // The position is set again at the top of the loop but the roll is not, and the identity
      // check of the next round needs it to be 0.
      s.rotation = 0;
    }
  }
  // Straight up is opposite the start, where the shortest arc has no unique axis. The expected
  // result is a half turn about x: y and z change sign, x stays.
  s.shortestArcOrientation = true;
  s.position = glm::vec3(0, 1, 0);
  const glm::mat4 half = StickerRenderObject::Orientation(s);
  EXPECT_NEAR(half[1][1], -1.0f, 1e-6f);
  EXPECT_NEAR(half[2][2], -1.0f, 1e-6f);
  EXPECT_NEAR(half[0][0], 1.0f, 1e-6f);
}

// The engine is declared first because g is initialised from it.
struct StickerGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::shared_ptr<Torvik::Scene> scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }
  std::shared_ptr<StickerRenderObject> add(StickerMeshType type, bool flip, std::shared_ptr<ImageAsset> image) {
    StickerFeature::StickerSetup s;
    s.size = 0.5f;
    s.position = glm::vec3(1, 0, 0);
    s.image = std::move(image);
    s.horizontalFlip = flip;
    auto sticker = std::make_shared<StickerRenderObject>(1.0f, s, type, "sticker");
    scene->AddChild(sticker);
    EXPECT_EQ(scene->Init(engine.ctx()), 0);
    return sticker;
  }
};

// Red across the sticker runs one way, and the other way when mirrored;
// far from the sticker nothing is drawn.
void ExpectSticker(const test::Drawn& d, int cx, int cy, int dx) {
  const float* centre = d.at(cx, cy);
  EXPECT_NEAR(centre[0], 0.5f, 0.08f);
  EXPECT_NEAR(centre[1], 0.5f, 0.08f);
  const float left = d.at(cx - dx, cy)[0], right = d.at(cx + dx, cy)[0];
  EXPECT_GT(std::fabs(left - right), 0.2f);
  // Six steps out lies beyond the patch: for the panorama these are columns 168 and 216, for the
  // sphere view 4 and 124. Alpha 0 means the background was left alone.
  for (int x : {cx - 6 * dx, cx + 6 * dx})
    if (x >= 0 && x < d.width) EXPECT_EQ(d.at(x, cy)[3], 0.0f) << x;
}

TEST_F(StickerGl, PlaneStickerIntoTheFlattenedPanoramaAndMirrored) {
  float sign[2];
  for (bool flip : {false, true}) {
    // A new scene for each round keeps the unmirrored sticker out of the mirrored picture, since
    // add() puts its sticker into the current scene.
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    auto sticker = add(kPlaneStickerMesh, flip, GradientPicture());
    Torvik::OrthographicCamera camera;
    camera.SetPosition(glm::vec3(0, 0, 1));
    const test::Drawn d = test::DrawScene(engine, *scene, camera, 256, 128);
    // Direction (1, 0, 0): u = 0.75 on the equator.
    ExpectSticker(d, 192, 64, 4);
    sign[flip] = d.at(188, 64)[0] - d.at(196, 64)[0];
  }
  // A negative product means that the two slopes of red have opposite signs; which of them rises
  // is left open.
  EXPECT_LT(sign[0] * sign[1], 0.0f);
}

TEST_F(StickerGl, SphereStickerSeenFromTheCentreAndMirrored) {
  float sign[2];
  for (bool flip : {false, true}) {
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    add(kSphereStickerMesh, flip, GradientPicture());
    Torvik::PerspectiveCamera camera(1.2f, 1.0f, "camera", glm::vec3(0, 1, 0));
    camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), float(-M_PI / 2), glm::vec3(0, 1, 0)));  // looks along +x
    const test::Drawn d = test::DrawScene(engine, *scene, camera, 128, 128);
    ExpectSticker(d, 64, 64, 10);
    sign[flip] = d.at(54, 64)[0] - d.at(74, 64)[0];
  }
  EXPECT_LT(sign[0] * sign[1], 0.0f);
}

TEST_F(StickerGl, WithoutAPictureNothingIsDrawn) {
  auto sticker = add(kSphereStickerMesh, false, nullptr);
  Torvik::PerspectiveCamera camera(1.2f, 1.0f, "camera", glm::vec3(0, 1, 0));
  // The scene initialises without a picture; it is the draw that reports -1. Setting the asset
  // afterwards must fill texture slot 0.
  EXPECT_EQ(sticker->OnRender(&camera), -1);
  sticker->SetAsset(GradientPicture());
  EXPECT_TRUE(sticker->GetDrawState().FSTexture[0].IsValid());
}

}  // namespace
}  // namespace kovrender
