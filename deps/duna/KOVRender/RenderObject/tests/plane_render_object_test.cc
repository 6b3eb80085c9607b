// The plane and remap-plane objects: the drawn source position of each pixel
// against the texture transform and the remap formulas, and the remap
// texture's life over map sizes.
#include "plane_render_object.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "render_test_util.h"

namespace kovrender {
namespace {

using test::Drawn;
using test::Upload;

// The fixture shares one smooth source and one camera among the tests. Because colour stands for
// direction, a wrong sampling position can be measured as an angle.
struct PlaneGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::shared_ptr<Torvik::Scene> scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  // A smooth source: the panorama painted with each pixel's direction.
  test::FloatImage src = test::PaintDirections(192, 96, test::EquiDirection);
  Torvik::OrthographicCamera camera;

  void SetUp() override {
    ASSERT_TRUE(g->IsValid());
    camera.SetPosition(glm::vec3(0, 0, 1));
  }
  template <typename T>
  std::shared_ptr<T> add() {
    // The object must be in the scene before Init, and a test has to call this before it binds a
    // frame or draws.
    auto object = std::make_shared<T>(1.0f, 1.0f, ImageLayout(), "plane");
    scene->AddChild(object);
    EXPECT_EQ(scene->Init(engine.ctx()), 0);
    return object;
  }
  // Largest angle between each drawn pixel and c at the source position
  // `at` gives for its output (u, v); positions off the image aside.
  double check(const Drawn& d, const std::function<glm::dvec2(double, double)>& at) {
    double worst = 0;
    int compared = 0;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const glm::dvec2 s = at((x + 0.5) / d.width, (y + 0.5) / d.height);
        // Left out are positions within one texel of the left and right edges and within 3 percent
        // of the top and bottom, where edge filtering or the poles would spoil the angle.
        if (s.x < 1.0 / src.width || s.x > 1 - 1.0 / src.width || s.y < 0.03 || s.y > 0.97) continue;
        worst = std::max(worst, test::AngleDeg(d.at(x, y), test::EquiDirection(s.x, s.y)));
        ++compared;
      }
    // The count is checked here, so callers can rely on the returned maximum coming from more than
    // half of the output.
    EXPECT_GT(compared, d.width * d.height / 2);
    return worst;
  }
};

// Keeps the box size of the last texture block.
struct ProbePlane : PlaneRenderObject {
  using PlaneRenderObject::PlaneRenderObject;
  void ApplyTexParam(MediaTexture* texture) override {
    // The base call comes first because it fills the block that is read on the next line.
    PlaneRenderObject::ApplyTexParam(texture);
    box = glm::vec2(texParam_.offsetAndBox.z, texParam_.offsetAndBox.w);
  }
  // No case expects -1, so a draw that didn't reach ApplyTexParam fails the comparison.
  glm::vec2 box{-1.0f};
};

TEST_F(PlaneGl, PlaneDrawsTheTextureThroughItsRotationAndFlip) {
  auto plane = add<PlaneRenderObject>();
  // A fixed box of 1 keeps filtering the same in all the cases; left to itself the size would grow
  // with the quarter turn.
  plane->fixedBoxFilteringSize_ = 1.0f;
  struct Case {
    float rotation;
    bool ignore;
  } cases[] = {{0, false}, {180, false}, {90, false}, {90, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    auto texture = test::MakeMediaTexture(g, src, Upload::kRgba16);
    texture->SetRotation(c.rotation);
    plane->ignoreTextureRotation_ = c.ignore;
    ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
    const Drawn d = test::DrawScene(engine, *scene, camera, 160, 80);
    const float a = c.ignore ? 0.0f : c.rotation * float(M_PI / 180);
    // Read from the right: move the centre to the origin, turn, move back, flip. At 90 degrees the
    // output point (1, 0.5) goes to (0.5, 0), (0, 0.5), (0.5, 1) and ends at (0.5, 0), the middle
    // of the source's top row.
    const glm::mat4 uv = VerticalFlipMatrix() * glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0)) *
                         glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1)) *
                         glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.5f, 0));
    EXPECT_LT(check(d, [&](double u, double v) { return glm::dvec2(uv * glm::vec4(u, v, 0, 1)); }), 0.05);
  }
}

TEST_F(PlaneGl, BoxSizeOfAnOrthographicViewFollowsTheRotatedHeight) {
  auto plane = add<ProbePlane>();
  // The box is the source height as displayed over the 80 drawn rows: 96 / 80 = 1.2 upright and
  // 192 / 80 = 2.4 after a quarter turn. Without fractional filtering these become 1 and 2. An
  // ignored rotation counts as upright, and a fixed size overrides the calculation.
  struct Case {
    float rotation;
    bool ignore;
    int fractional;
    float fixed;
    float box;
  } cases[] = {{0, false, 0, 0, 1.0f},  {0, false, 1, 0, 1.2f}, {90, false, 0, 0, 2.0f},
               {270, false, 1, 0, 2.4f}, {90, true, 0, 0, 1.0f}, {0, false, 0, 3, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    auto texture = test::MakeMediaTexture(g, src, Upload::kRgba8);  // 192 x 96
    texture->SetRotation(c.rotation);
    plane->ignoreTextureRotation_ = c.ignore;
    plane->fractionalBoxFiltering_ = c.fractional;
    plane->fixedBoxFilteringSize_ = c.fixed;
    ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
    test::DrawScene(engine, *scene, camera, 160, 80);
    EXPECT_FLOAT_EQ(plane->box.x, c.box);
    EXPECT_FLOAT_EQ(plane->box.y, c.box);
  }
  // The fixed size of 3 is left over from the last case and applies outside a draw too.
  EXPECT_EQ(plane->GetFilteringBoxSize(192, 96), glm::vec2(3.0f));
  plane->fixedBoxFilteringSize_ = 0;
  EXPECT_EQ(plane->GetFilteringBoxSize(192, 96), glm::vec2(0.0f));  // outside a render
}

TEST_F(PlaneGl, RemapPlaneLooksEveryPixelUpInTheMap) {
  auto remap = add<ReMapPlaneRenderObject>();
  auto texture = test::MakeMediaTexture(g, src, Upload::kRgba16);
  const int mw = 48, mh = 24;
  struct Case {
    const char* what;
    bool withMap;
    glm::dvec2 shift;  // frame pixels
  } cases[] = {{"no map", false, {}}, {"identity", true, {0, 0}}, {"shifted", true, {7.3, -4.1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = test::MakeFrame({texture});
    // Frame pixels per map texel, 192 / 48 = 4 and 96 / 24 = 4.
    const glm::dvec2 scale(double(src.width) / mw, double(src.height) / mh);
    if (c.withMap) {
      std::vector<float> map(size_t(mw) * mh * 2);
      for (int j = 0; j < mh; ++j)
        for (int i = 0; i < mw; ++i) {
          // Each map entry is a pair of frame pixel coordinates, x then y. Unshifted, it is the
          // centre of the block that the map texel covers: 0.5 * 4 = 2 for the first column.
          map[(size_t(j) * mw + i) * 2] = float((i + 0.5) * scale.x + c.shift.x);
          map[(size_t(j) * mw + i) * 2 + 1] = float((j + 0.5) * scale.y + c.shift.y);
        }
      brenk::ReadOnlyBufferRef bytes(reinterpret_cast<const uint8_t*>(map.data()), int(map.size() * 4));
      frame->AddSideData(std::make_shared<ImageCPUData>(ImageCPUData::kRemapMap, bytes, mw, mh));
    }
    ASSERT_TRUE(remap->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
    EXPECT_EQ(remap->RemapOn(), c.withMap);
    // The texture is valid even without a map, so RemapOn is what tells whether a lookup takes
    // place.
    EXPECT_TRUE(remap->RemapTexture().IsValid());
    const Drawn d = test::DrawScene(engine, *scene, camera, 160, 80);
    const double worst = check(d, [&](double u, double v) {
      if (!c.withMap) return glm::dvec2(u, 1 - v);
      const glm::dvec2 size(mw, mh);
      // The output's edges are drawn in to the centres of the outermost map texels, so u = 0
      // becomes 0.5 / 48 and u = 1 becomes 47.5 / 48. The interpolation then stays between
      // existing entries.
      glm::dvec2 m = glm::dvec2(u, v) * (size - 1.0) / size + 0.5 / size;
      m.y = 1 - m.y;
      const glm::dvec2 texel = m * size - 0.5;
      // The map is linear in the texel index, so interpolating its entries equals evaluating the
      // formula at a fractional index. At u = 0 the index is 0 and the unshifted value is 2 frame
      // pixels, or 2 / 192 of the width.
      const glm::dvec2 value = (texel + 0.5) * scale + c.shift;
      return value / glm::dvec2(src.width, src.height);
    });
    EXPECT_LT(worst, 0.05);
  }
}

TEST_F(PlaneGl, RemapTextureFollowsTheMapSize) {
  auto remap = add<ReMapPlaneRenderObject>();
  auto texture = test::MakeMediaTexture(g, test::PaintDirections(32, 16, test::EquiDirection), Upload::kRgba8);
  // The number of floats is given apart from the map size so that a call can supply a block that
  // doesn't fit it. A correct one has two floats per texel.
  auto bind = [&](int w, int h, int floats) {
    auto frame = test::MakeFrame({texture});
    std::vector<float> map(size_t(floats), 1.0f);
    brenk::ReadOnlyBufferRef bytes(reinterpret_cast<const uint8_t*>(map.data()), int(map.size() * 4));
    frame->AddSideData(std::make_shared<ImageCPUData>(ImageCPUData::kRemapMap, bytes, w, h));
    return remap->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0));
  };
  auto size = [&] {
    const Torvik::TextureSetup s = g->QueryTextureSetup(remap->RemapTexture());
    return std::make_pair(s.Width, s.Height);
  };
  ASSERT_TRUE(remap->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
  // Before any map arrives the texture is a 2 x 2 one.
  EXPECT_EQ(size(), std::make_pair(2, 2));
  ASSERT_TRUE(bind(1920, 1080, 1920 * 1080 * 2));
  EXPECT_EQ(size(), std::make_pair(1920, 1080));
  ASSERT_TRUE(bind(1280, 720, 1280 * 720 * 2));
  const Torvik::Id second = remap->RemapTexture();
  EXPECT_EQ(size(), std::make_pair(1280, 720));
  ASSERT_TRUE(bind(1280, 720, 1280 * 720 * 2));
  // A second map of the same size keeps the texture's id; only a change of size alters the
  // texture's dimensions.
  EXPECT_EQ(remap->RemapTexture(), second);
  // A map whose bytes do not fill its size is refused and the remap goes off.
  Torvik::test::ClearLog();
  // One float per texel is half of what the size needs.
  EXPECT_FALSE(bind(1280, 720, 1280 * 720));
  EXPECT_FALSE(remap->RemapOn());
  // A negative width is refused as well, before it can serve as a texture size.
  EXPECT_FALSE(bind(-4, 720, 16));
}

}  // namespace
}  // namespace kovrender
