// The texture and spherical bases: binding a frame's planes to the samplers
// of its format, the failures of binding and drawing, the uv transform of
// spherical objects, the stabiliser state check and the box size of a
// perspective view.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/RectilinearCamera.h"
#include "Gfx/private/gl/gfxLoader.h"
#include "dynamic_vertex_single_fisheye.h"
#include "equi_render_object.h"
#include "plane_render_object.h"
#include "render_test_util.h"
#include "texture_frame.h"

namespace kovrender {
namespace {

using test::Upload;

// A plane that needs two textures: samplerImage and samplerImageRight.
struct TwoTexturePlane : PlaneRenderObject {
  using PlaneRenderObject::PlaneRenderObject;
  // This count makes UpdateMediaTextures demand a second media texture, whose planes go to the
  // slots after those of the first.
  int RequiredTextureCount() const override { return 2; }
};

// Members are initialised in the order of declaration, so the engine has to stay ahead of g. The
// small painted image is the content of the textures that the binding cases upload.
struct BindingGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::shared_ptr<Torvik::Scene> scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  test::FloatImage image = test::PaintDirections(32, 16, test::EquiDirection);
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }
  template <typename T>
  std::shared_ptr<T> add() {
    auto object = std::make_shared<T>(1.0f, 1.0f, ImageLayout(), "plane");
    scene->AddChild(object);
    // Adding a second object initialises the same scene again, which must succeed with the first
    // one already set up.
    EXPECT_EQ(scene->Init(engine.ctx()), 0);
    return object;
  }
};

// The slots are numbered by texture first and plane second. An NV12 pair puts the two planes of
// the first texture in slots 0 and 1 and those of the second in 2 and 3.
TEST_F(BindingGl, PlanesGoToTheirSamplersSlots) {
  auto one = add<PlaneRenderObject>();
  auto two = add<TwoTexturePlane>();
  struct Case {
    Upload upload;
    const char* format;
    std::vector<int> oneSlots;  // luma / rgb, then chroma planes
    std::vector<int> twoSlots;  // second texture's planes
  } cases[] = {{Upload::kRgba8, "RGB", {0}, {1}},
               {Upload::kNv12, "NV12", {0, 1}, {2, 3}},
               {Upload::kYuv420p, "YUV", {0, 1, 2}, {3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto a = test::MakeMediaTexture(g, image, c.upload), b = test::MakeMediaTexture(g, image, c.upload);
    ASSERT_TRUE(one->UpdateMediaTextures(test::MakeFrame({a, b}), zor::IdxTimed(0, 0.0)));  // extra ignored
    EXPECT_EQ(one->TextureFormat(), c.format);
    // Plane 0 is the main texture and the chroma planes count from 0 again, so plane 2 of a YUV
    // texture is GetSubPlaneTexture(1).
    auto planeOf = [](const MediaTexture& t, size_t i) { return i == 0 ? t.GetTexture() : t.GetSubPlaneTexture(int(i) - 1); };
    for (size_t i = 0; i < c.oneSlots.size(); ++i) EXPECT_EQ(one->GetDrawState().FSTexture[c.oneSlots[i]], planeOf(*a, i));
    // The slot after the last plane must stay empty, which shows that the planes of b were left
    // out: slot 1 for RGB, 2 for NV12, 3 for YUV.
    EXPECT_FALSE(one->GetDrawState().FSTexture[c.oneSlots.size()].IsValid());
    ASSERT_TRUE(two->UpdateMediaTextures(test::MakeFrame({a, b}), zor::IdxTimed(0, 0.0)));
    for (size_t i = 0; i < c.oneSlots.size(); ++i) {
      EXPECT_EQ(two->GetDrawState().FSTexture[c.oneSlots[i]], planeOf(*a, i));
      EXPECT_EQ(two->GetDrawState().FSTexture[c.twoSlots[i]], planeOf(*b, i));
    }
  }
}

// The formats are compared across the whole frame: the object that needs one texture still refuses
// an RGBA texture followed by an NV12 one. A frame with too few textures fails as well, and each
// refusal has its own log line.
TEST_F(BindingGl, FramesThatCannotBindAreReported) {
  auto one = add<PlaneRenderObject>();
  auto two = add<TwoTexturePlane>();
  auto rgb = test::MakeMediaTexture(g, image, Upload::kRgba8);
  auto nv12 = test::MakeMediaTexture(g, image, Upload::kNv12);
  struct Case {
    const char* what;
    std::shared_ptr<PlaneRenderObject> object;
    std::vector<std::shared_ptr<MediaTexture>> textures;
    const char* line;
  } cases[] = {
      {"mixed formats", one, {rgb, nv12}, "texture frames has different format"},
      {"one of two", two, {rgb}, "required texture count: 2, current have: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture lives for one case, so a line logged by an earlier case can't satisfy the
    // search.
    test::CapturedLog log;
    EXPECT_FALSE(c.object->UpdateMediaTextures(test::MakeFrame(c.textures), zor::IdxTimed(0, 0.0)));
    EXPECT_NE(log.Text().find(c.line), std::string::npos);
  }
  // Binding by name.
  ASSERT_TRUE(one->UpdateMediaTextures(test::MakeFrame({rgb}), zor::IdxTimed(0, 0.0)));
  {
    test::CapturedLog log;
    EXPECT_FALSE(one->BindTexture(Torvik::ShaderStage::FS, "nothing", rgb->GetTexture()));
    EXPECT_FALSE(one->BindTexture(Torvik::ShaderStage::FS, "samplerImage", Torvik::Id::InvalidId()));
    // The name samplerImageRight can be bound even on the object that requires one texture. The
    // searched messages, spelling included, must match the logged text exactly.
    EXPECT_TRUE(one->BindTexture(Torvik::ShaderStage::FS, "samplerImageRight", rgb->GetTexture()));
    const std::string text = log.Text();
    EXPECT_NE(text.find("can't bind texture: nothing, texture symbol not found"), std::string::npos);
    EXPECT_NE(text.find("can't bind texture: samplerImage, Torvik::Id is invaild"), std::string::npos);
  }
  // Textures released before the draw: skipped and reported.
  {
    // The inner block ends the test's own hold on the texture and its frame before the draw below.
    auto gone = test::MakeMediaTexture(g, image, Upload::kRgba8);
    ASSERT_TRUE(one->UpdateMediaTextures(test::MakeFrame({gone}), zor::IdxTimed(0, 0.0)));
  }
  test::CapturedLog log;
  Torvik::PerspectiveCamera camera(1.0f, 1.0f, "camera", glm::vec3(0, 1, 0));
  one->OnBeforeRender(&camera, glm::vec4(0, 0, 8, 8));
  // A skipped draw still returns 0, so the log line is the sign that nothing was drawn.
  EXPECT_EQ(one->OnRender(&camera), 0);
  one->OnAfterRender(&camera);
  EXPECT_NE(log.Text().find("not all texture vaild, skip render"), std::string::npos);
}

// The steps share one object and each builds on the state left by those before it, so their order
// matters. What counts is the stabiliser in effect: attaching one while switched off is no change,
// but swapping or detaching it while switched on is.
TEST(SphericalRenderObject, StabiliserQueriesAndStateChecks) {
  EquiPlaneRenderObject object(EquiObjectSetup(), "plane");
  EXPECT_FALSE(object.IsStabilizerEnabled());
  EXPECT_EQ(object.GetStablizationQuat(), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(object.GetDirectionalQuat(), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(object.GetStablizationMatrix(), glm::mat4(1.0f));
  auto a = std::make_shared<test::FixedStabilizer>(glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 2, 3))));
  auto b = std::make_shared<test::FixedStabilizer>(glm::quat(1, 0, 0, 0));
  // Each step changes the state (or not) and the next check tells.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool changed;
  } steps[] = {
      {"first check", [] {}, true},
      {"nothing", [] {}, false},
      {"attached while off", [&] { object.SetStabilizer(a); }, false},
      {"switched on", [&] { object.EnableStabilizer(true); }, true},
      {"steady", [] {}, false},
      {"another stabiliser", [&] { object.SetStabilizer(b); }, true},
      {"switched off", [&] { object.EnableStabilizer(false); }, true},
      {"off and steady", [] {}, false},
      {"switched on again", [&] { object.EnableStabilizer(true); }, true},
      {"detached", [&] { object.SetStabilizer(nullptr); }, true},
      {"none and steady", [] {}, false},
  };
  // Each check also stores the state it saw, which is why the steady steps report false right
  // after a step that reported true.
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(object.CheckAndSyncStabilizerState(), s.changed) << s.what;
  }
  // The switch is still on from the step "switched on again", so attaching a stabiliser is enough
  // to enable it.
  object.SetStabilizer(a);
  EXPECT_TRUE(object.IsStabilizerEnabled());
  // A quaternion and its negative stand for the same rotation, hence the absolute value of the dot
  // product.
  EXPECT_NEAR(std::fabs(glm::dot(object.GetStablizationQuat(), a->q)), 1.0, 1e-6);
  const glm::mat4 want = glm::mat4_cast(a->q), got = object.GetStablizationMatrix();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-6f);
}

TEST(SphericalRenderObject, UvTransformEndsWithTheVerticalFlip) {
  EquiPlaneRenderObject spherical(EquiObjectSetup(), "plane");
  PlaneRenderObject flat(1, 1, ImageLayout(), "flat");
  const glm::vec4 p(0.25f, 0.1f, 0, 1);
  EXPECT_EQ(flat.GetUVTransformMatrix() * p, p);
  // The flip maps y to 1 - y, so 0.1 becomes 0.9 while x stays 0.25. The flat plane above leaves
  // the same point unchanged.
  const glm::vec4 flipped = spherical.GetUVTransformMatrix() * p;
  EXPECT_NEAR(flipped.x, 0.25f, 1e-6f);
  EXPECT_NEAR(flipped.y, 0.9f, 1e-6f);
}

// Keeps the box size of the last texture block.
struct ProbeSphere : EquiSphereRenderObject {
  using EquiSphereRenderObject::EquiSphereRenderObject;
  void ApplyTexParam(MediaTexture* t) override {
    // The base class goes first, so that box takes the value belonging to this texture and not to
    // the one before.
    EquiSphereRenderObject::ApplyTexParam(t);
    box = texParam_.offsetAndBox.z;
  }
  // The expected sizes are 0 or more, so -1 shows that no texture block has been applied yet.
  float box = -1;
};

// The expected box is the texture pixels under half the view angle, taking the picture's side as a
// quarter turn, over the 960 drawn rows. For the first case, 45 of 90 degrees of 1920 is 960
// pixels, which gives 1.0.
TEST_F(BindingGl, BoxSizeOfAPerspectiveViewOfTheSphere) {
  auto sphere = std::make_shared<ProbeSphere>(EquiObjectSetup(), "sphere");
  scene->AddChild(sphere);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  // A media texture that claims a size; its content does not matter here.
  auto claimed = [&](int w, int h) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The storage is just 4 x 2 pixels. The size under test is the w and h handed to the frame and
    // the media texture below.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<std::unique_ptr<STex>> natives;
    natives.push_back(std::make_unique<STex>(name, Torvik::TextureType::Texture2D));
    auto frame = std::make_shared<TextureFrame>(std::move(natives), w, h, RGBA, ColorSpace::BT709,
                                                TextureFrame::NOT_SHARED, false, true);
    return std::make_shared<MediaTexture>(g, w, h, frame);
  };
  const double fov = M_PI / 2;
  // The camera's angle is vertical, so the tangent of its half is scaled by the aspect: atan(16 /
  // 9) is about 60.6 degrees, which makes the box of the rolled 16:9 case about 1.35.
  const double wideFov = 2 * std::atan(std::tan(fov / 2) * 16.0 / 9.0);
  struct Case {
    const char* what;
    int w, h;
    float aspect, roll;
    bool pov;
    double box;
  } cases[] = {
      {"centre, 90 degrees, 1920 high at 960", 3840, 1920, 2.0f, 0.0f, false, (M_PI / 4 * 1920) / (M_PI / 2) / 960},
      {"rolled on 16:9: width and horizontal angle", 1920, 1080, 16.0f / 9, float(M_PI / 2), false,
       (wideFov / 2 * 1920) / (M_PI / 2) / 960},
      {"rolled on 2:1: unchanged", 3840, 1920, 2.0f, float(M_PI / 2), false, 1.0},
      {"point of view with height 0", 3840, 1920, 2.0f, 0.0f, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto texture = claimed(c.w, c.h);
    sphere->SetPovMode(c.pov);
    ASSERT_TRUE(sphere->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
    Torvik::PerspectiveCamera camera(float(fov), c.aspect, "camera", glm::vec3(0, 1, 0));
    camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), c.roll, glm::vec3(0, 0, 1)));
    // The height stays at 960, the divisor in the expected values, and the width follows the
    // aspect: 1920 for 2:1 and 1706 for 16:9.
    test::DrawScene(engine, *scene, camera, int(960 * c.aspect), 960, false);
    EXPECT_NEAR(sphere->box, c.box, 1e-4);
  }
}

// A check that returns true also stores the state, so the same call repeated returns false. A
// field of view changed by 5e-7 stays within the tolerance while 1e-5 exceeds it; a new zoom or a
// shifted view matrix triggers too.
TEST(DynamicVertexSingleFisheye, ViewStateTriggersOnlyBeyondItsTolerance) {
  FisheyeObjectSetup setup;
  DynamicVertexSingleFisheyeRenderObject object(setup, 0, "sphere");
  Torvik::PerspectiveCamera camera(1.0f, 1.5f, "camera", glm::vec3(0, 1, 0));
  glm::mat4 view(1.0f);
  EXPECT_TRUE(object.CheckSyncViewState(view, &camera));
  EXPECT_FALSE(object.CheckSyncViewState(view, &camera));
  camera.SetFov(1.0f + 5e-7f);
  EXPECT_FALSE(object.CheckSyncViewState(view, &camera));
  camera.SetFov(1.0f + 1e-5f);
  EXPECT_TRUE(object.CheckSyncViewState(view, &camera));
  camera.SetZoom(2.0f);
  EXPECT_TRUE(object.CheckSyncViewState(view, &camera));
  view[3][0] = 1e-3f;
  EXPECT_TRUE(object.CheckSyncViewState(view, &camera));
  EXPECT_FALSE(object.CheckSyncViewState(view, &camera));
}

}  // namespace
}  // namespace kovrender
