// The dynamic-vertex lens-pair plane and sphere, and the fisheye factory's
// choice of object for each render configuration.
#include "dynamic_vertex_double_fisheye.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Base/RectilinearCamera.h"
#include "dynamic_vertex_single_fisheye.h"
#include "equi_render_object.h"
#include "fisheye_object_factory.h"
#include "offset_util.h"
#include "pov_dynamic_stitch_single_fisheye.h"
#include "pov_dynamic_vertex_single_fisheye.h"
#include "render_test_util.h"
#include "stitch_rig.h"

namespace kovrender {
namespace {

using test::Drawn;
using test::Upload;

// Two lenses side by side in a 768 x 384 picture; the objects turn the second lens half a turn themselves.
const char* const kLegacyPair =
    "2_190.000_192.000_192.000_0.000_0.000_0.000_190.000_576.000_192.000_0.000_0.000_0.000_768_384_13";
// CreateFisheyeModel accepts this one-lens offset, so the refusal test below fails at scene Init,
// not at parsing.
const char* const kLegacySingle = "1_192.000_192.000_190.000_0.000_0.000_0.000_384_384_12";

// Left half red, right half green: the drawn colour is the blend weight.
test::FloatImage FlatLenses(int w, int h) {
  // The split is at the integer half of the width: for w = 768, columns 0 to 383 are red and 384
  // to 767 green. Blue stays 0 and alpha 1, so a drawn pixel with zero alpha can't have come from
  // a lens.
  test::FloatImage image;
  image.width = w;
  image.height = h;
  // Widening before the multiplication keeps the element count out of int arithmetic.
  image.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = image.at(x, y);
      p[0] = x < w / 2 ? 1.0f : 0.0f;
      p[1] = x < w / 2 ? 0.0f : 1.0f;
      p[2] = 0.0f;
      p[3] = 1.0f;
    }
  return image;
}

// Member order matters: the engine is built first because g is taken from it, and members are
// destroyed in reverse, so the scene, setup and texture release their references before the engine
// goes. Tests change setup before they construct a render object from it.
struct DualVertexGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::shared_ptr<Torvik::Scene> scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  FisheyeObjectSetup setup;

  // A fatal failure here keeps the test body from running, so the tests may use g and
  // setup.fisheyeModel without checking them again.
  void SetUp() override {
    ASSERT_TRUE(g->IsValid());
    setup.offset = kLegacyPair;
    setup.fisheyeModel = OffsetUtil::CreateFisheyeModel(setup.offset);
    ASSERT_TRUE(setup.fisheyeModel);
    ASSERT_EQ(setup.LensCount(), 2);
    // This is the 10 that the parameter block tests expect to find again in FSParam and VSParam.
    setup.fisheyeModel->blendAngleDeg = 10;
  }
  std::shared_ptr<MediaTexture> texture;
  // Each call makes a new texture and replaces the one held by the fixture. The frame carries one
  // picture with both lenses in it, so it suits the layouts that need a single texture.
  std::shared_ptr<FrameTextureData> flatFrame() {
    texture = test::MakeMediaTexture(g, FlatLenses(768, 384), Upload::kRgba8);
    return test::MakeFrame({texture});
  }
};

// The same sphere is drawn with and without culling. The colours must agree in both passes; only
// the number of indices left visible may differ.
TEST_F(DualVertexGl, SphereCullsToTheViewAndShowsEachLensOnItsSide) {
  setup.sphereSlices = 40;
  setup.sphereStacks = 20;
  for (bool cull : {true, false}) {
    SCOPED_TRACE(cull);
    // A fresh scene for each pass, otherwise the sphere of the previous pass would still be a
    // child and be drawn too.
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    auto sphere = std::make_shared<DynamicVertexDoubleFisheyeRenderObject>(setup, "sphere");
    sphere->cullInvisible = cull;
    scene->AddChild(sphere);
    ASSERT_EQ(scene->Init(engine.ctx()), 0);
    // A grid of 40 x 20 cells has one more vertex than cells in each direction: 41 * 21 = 861.
    EXPECT_EQ(sphere->VertexCount(), 41u * 21u);
    // Two triangles of three indices for each cell: 40 * 20 * 6 = 4800.
    EXPECT_EQ(sphere->TriangleIndexCount(), 40u * 20u * 6u);
    ASSERT_TRUE(sphere->UpdateMediaTextures(flatFrame(), zor::IdxTimed(0, 0.0)));
    // Looking along -z the left lens (red), along +z the right one (green).
    for (float yaw : {0.0f, float(M_PI)}) {
      // The field of view is in radians: 0.6 is about 34 degrees, so the view reaches only some 17
      // degrees to each side of its centre and stays well away from the seam at 90 degrees.
      Torvik::PerspectiveCamera camera(0.6f, 1.0f, "camera", glm::vec3(0, 1, 0));
      camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 1, 0)));
      // The draw has to come before the VisibleIndexCount checks, which look at the result for
      // this camera.
      const Drawn d = test::DrawScene(engine, *scene, camera, 32, 32);
      const float* centre = d.at(16, 16);
      EXPECT_NEAR(centre[0], yaw == 0.0f ? 1.0f : 0.0f, 0.02f);
      EXPECT_NEAR(centre[1], yaw == 0.0f ? 0.0f : 1.0f, 0.02f);
      if (cull) {
        EXPECT_GT(sphere->VisibleIndexCount(), 0);
        // With 4800 indices in all, fewer than 2400 may remain for this narrow view. The check
        // above guards against passing because everything was culled.
        EXPECT_LT(size_t(sphere->VisibleIndexCount()), sphere->TriangleIndexCount() / 2);
      } else {
        EXPECT_EQ(size_t(sphere->VisibleIndexCount()), sphere->TriangleIndexCount());
      }
    }
    // Without a stabiliser every vertex keeps the identity.
    for (const glm::mat3& r : sphere->VertexRotations()) EXPECT_EQ(r, glm::mat3(1.0f));
  }
}

// The shader values depend on both the layout and the model flag. The blend angle of 10 is third
// in the block for the one-texture layouts but second when each lens has its own texture, so code
// reading the block has to know the layout.
TEST_F(DualVertexGl, SphereBlockValuesFollowTheLayout) {
  struct Case {
    ImageLayout layout;
    bool modelFlag;
    glm::vec4 fs;
    int textures;
  } cases[] = {{ImageLayout::SINGLE_IMAGE, false, {0, 0, 10, 0}, 1},
               {ImageLayout::COMBINED_2_IMAGES, true, {1, 1, 10, 0}, 1},
               {ImageLayout::RESPECTIVE_2_IMAGES, true, {1, 10, 0, 0}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.layout.value()));
    setup.imageLayout = c.layout;
    // The model is reached through a pointer and changed in place, so each case must set the flag
    // again; the value from the previous case would otherwise remain.
    setup.fisheyeModel->modelFlag = c.modelFlag;
    setup.sphereSlices = 8;
    setup.sphereStacks = 4;
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    auto sphere = std::make_shared<DynamicVertexDoubleFisheyeRenderObject>(setup, "sphere");
    scene->AddChild(sphere);
    ASSERT_EQ(scene->Init(engine.ctx()), 0);
    EXPECT_EQ(sphere->FSParam(), c.fs);
    EXPECT_EQ(sphere->RequiredTextureCount(), c.textures);
    // The count of shader setups is the same for all three layouts, even though the number of
    // textures differs.
    EXPECT_EQ(sphere->GetShaderSetups().size(), 3u);
  }
}

// Both rotations share one axis, so the expected results can be worked out from the angles alone.
TEST(BandSlerp, EndsShortPathAndNearlyEqualRotations) {
  const glm::quat a = glm::angleAxis(0.1f, glm::vec3(0, 1, 0)), b = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
  const glm::quat ends[] = {BandSlerp(a, b, 0.0f), BandSlerp(a, b, 1.0f)};
  // For unit quaternions a dot product of 1 means equal, sign included. The half-way check further
  // down takes the absolute value instead, because q and -q are the same rotation.
  EXPECT_NEAR(glm::dot(ends[0], a), 1.0f, 1e-6f);
  EXPECT_NEAR(glm::dot(ends[1], b), 1.0f, 1e-6f);
  // -b is the same rotation: the half-way point is the same either way.
  const glm::quat half = BandSlerp(a, b, 0.5f), halfNeg = BandSlerp(a, -b, 0.5f);
  EXPECT_NEAR(std::fabs(glm::dot(half, halfNeg)), 1.0f, 1e-6f);
  // The short path from 0.1 to 0.5 radians passes (0.1 + 0.5) / 2 = 0.3 at its middle; the long
  // way round would give a different angle.
  EXPECT_NEAR(glm::angle(half), 0.3f, 1e-4f);
  // Nearly equal: a plain mix.
  const glm::quat c = glm::angleAxis(1e-5f, glm::vec3(1, 0, 0));
  // A slerp divides by the sine of the angle between its ends, which is close to zero here. With a
  // linear mix, w is simply the mean of the two w values.
  const glm::quat mix = BandSlerp(glm::quat(1, 0, 0, 0), c, 0.5f);
  EXPECT_NEAR(mix.w, 0.5f * (1.0f + c.w), 1e-7f);
}

// Checks the values the plane hands to its shaders after Init, then the drawn panorama.
TEST_F(DualVertexGl, PlaneShowsEachLensOnItsSideOfThePanorama) {
  setup.sphereSlices = 40;
  setup.sphereStacks = 20;
  auto plane = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(setup, "plane");
  scene->AddChild(plane);
  // The plane makes scene Init return 1, where the sphere gives 0 and a refused object -1. A
  // caller must therefore not take every non-zero result for a failure.
  EXPECT_EQ(scene->Init(engine.ctx()), 1);
  const glm::vec4* vs = plane->VSParam();
  // Entries 17 and 18 carry the blend angle and the 768 x 384 picture size; entry 19 starts with
  // the second lens's 576, 192 and 190, which stand in another order in the offset string.
  EXPECT_EQ(vs[17].z, 10.0f);
  EXPECT_EQ(vs[17].w, 768.0f);
  EXPECT_EQ(vs[18].x, 384.0f);
  EXPECT_EQ(vs[19], glm::vec4(576.0f, 192.0f, 190.0f, 1.0f));
  // The first component follows the model's mirrored flag, which comes from the parsed offset, so
  // the expected value is read from the model and not written as a constant.
  EXPECT_EQ(plane->FSParam(), glm::vec4(setup.fisheyeModel->mirrored ? 1.0f : 0.0f, 1.0f, 10.0f, 0.0f));
  ASSERT_TRUE(plane->UpdateMediaTextures(flatFrame(), zor::IdxTimed(0, 0.0)));
  Torvik::OrthographicCamera camera;
  camera.SetPosition(glm::vec3(0, 0, 1));
  // Two to one, the proportions of a full panorama, so a column covers 360 / 64 = 5.625 degrees.
  const Drawn d = test::DrawScene(engine, *scene, camera, 64, 32);
  // The middle column looks along -z (left lens), the edges along +z (right lens).
  EXPECT_NEAR(d.at(32, 16)[0], 1.0f, 0.02f);
  // Columns 1 and 62 have their centres at about 8.4 and 351.6 degrees. The seams lie at 90 and
  // 270 degrees, so a 10 degree blend band doesn't reach these pixels.
  EXPECT_NEAR(d.at(1, 16)[1], 1.0f, 0.02f);
  EXPECT_NEAR(d.at(62, 16)[1], 1.0f, 0.02f);
  // One frame and no stabiliser: the vertex data is uploaded once.
  EXPECT_EQ(plane->UploadCount(), 1);
}

TEST_F(DualVertexGl, TwoTextureLayoutTakesEachLensFromItsTexture) {
  setup.imageLayout = ImageLayout::RESPECTIVE_2_IMAGES;
  setup.sphereSlices = 40;
  setup.sphereStacks = 20;
  // FlatLenses only supplies the size, the zero blue and the full alpha here; red and green are
  // overwritten in every pixel, so its left and right halves disappear.
  auto flat = [&](float r, float gr) {
    test::FloatImage image = FlatLenses(384, 384);
    for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i] = r, image.rgba[i + 1] = gr;
    return test::MakeMediaTexture(g, image, Upload::kRgba8);
  };
  // Each texture has one colour throughout, so the drawn colour tells which texture was sampled,
  // whatever the texture coordinate.
  auto red = flat(1, 0), green = flat(0, 1);
  auto plane = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(setup, "plane");
  auto sphere = std::make_shared<DynamicVertexDoubleFisheyeRenderObject>(setup, "sphere");
  for (const std::shared_ptr<FisheyeRenderObject>& object :
       std::vector<std::shared_ptr<FisheyeRenderObject>>{plane, sphere}) {
    SCOPED_TRACE(object->Name());
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    scene->AddChild(object);
    // Plane and sphere share this loop and return 1 and 0 on success, hence the lower bound in
    // place of an exact value.
    EXPECT_GE(scene->Init(engine.ctx()), 0);
    EXPECT_EQ(object->RequiredTextureCount(), 2);
    // The order in the frame is the lens order: the first texture belongs to the left lens, the
    // second to the right.
    ASSERT_TRUE(object->UpdateMediaTextures(test::MakeFrame({red, green}), zor::IdxTimed(0, 0.0)));
    for (bool front : {true, false}) {
      glm::vec3 colour;
      if (object == plane) {
        Torvik::OrthographicCamera camera;
        camera.SetPosition(glm::vec3(0, 0, 1));
        const Drawn d = test::DrawScene(engine, *scene, camera, 64, 32);
        // Row 16 is at the horizon of the 64 x 32 panorama; column 32 looks along -z and column 1
        // nearly along +z.
        colour = glm::make_vec3(d.at(front ? 32 : 1, 16));
      } else {
        Torvik::PerspectiveCamera camera(0.6f, 1.0f, "camera", glm::vec3(0, 1, 0));
        camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), front ? 0.0f : float(M_PI), glm::vec3(0, 1, 0)));
        const Drawn d = test::DrawScene(engine, *scene, camera, 32, 32);
        colour = glm::make_vec3(d.at(16, 16));
      }
      // -z: the left lens's texture (red); +z: the right one's (green).
      EXPECT_NEAR(colour.r, front ? 1.0f : 0.0f, 0.02f);
      EXPECT_NEAR(colour.g, front ? 0.0f : 1.0f, 0.02f);
    }
  }
}

// Construction with a one-lens model goes through; the lens count is refused at Init. The object
// can still be given frames and drawn after that, and must then leave the target untouched.
TEST_F(DualVertexGl, OneLensOffsetIsRefusedAndNothingDrawn) {
  setup.offset = kLegacySingle;
  setup.fisheyeModel = OffsetUtil::CreateFisheyeModel(setup.offset);
  ASSERT_TRUE(setup.fisheyeModel);
  auto sphere = std::make_shared<DynamicVertexDoubleFisheyeRenderObject>(setup, "sphere");
  auto plane = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(setup, "plane");
  for (const std::shared_ptr<FisheyeRenderObject>& object :
       std::vector<std::shared_ptr<FisheyeRenderObject>>{sphere, plane}) {
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    scene->AddChild(object);
    // A new capture for each object, opened before Init, so that the message found belongs to the
    // object being tested.
    test::CapturedLog log;
    EXPECT_EQ(scene->Init(engine.ctx()), -1);
    EXPECT_NE(log.Text().find("render model setup error, single fisheye offset but use double fisheye model"),
              std::string::npos);
    // The update still reports success after the refused Init, so its result doesn't tell whether
    // the object can draw.
    ASSERT_TRUE(object->UpdateMediaTextures(flatFrame(), zor::IdxTimed(0, 0.0)));
    Torvik::PerspectiveCamera camera(1.5f, 1.0f, "camera", glm::vec3(0, 1, 0));
    const Drawn d = test::DrawScene(engine, *scene, camera, 16, 16);
    // All four channels are compared, alpha included, so even black pixels drawn with alpha 1
    // would be noticed.
    for (float v : d.rgba) EXPECT_EQ(v, 0.0f);
  }
}

TEST_F(DualVertexGl, VertexRecordsTakeTheSequenceStabilisersRotations) {
  // The axis (1, 2, 3) lies along none of the coordinate axes, so a transposed matrix or swapped
  // axes would change the result.
  const Eigen::Quaterniond fixed(Eigen::AngleAxisd(0.2, Eigen::Vector3d(1, 2, 3).normalized()));
  auto sequence = test::MakeFixedSequence(fixed);
  // The expected matrix comes from the sequence itself and not from the quaternion above, so the
  // test follows whatever the sequence returns for that instant.
  const glm::mat3 rotation(QuatToMatrix(sequence->GetMultipleStabilizerQuaternions({0.0})[0]));
  // Were this the identity, rotated and untouched vertices could not be told apart in the counts
  // at the end.
  ASSERT_NE(rotation, glm::mat3(1.0f));
  // Compares by the largest difference of any matrix entry.
  auto near = [](const glm::mat3& a, const glm::mat3& b) {
    float d = 0;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) d = std::max(d, std::fabs(a[c][r] - b[c][r]));
    return d < 1e-5f;
  };
  setup.sphereSlices = 40;
  setup.sphereStacks = 20;

  // Plane: every vertex has a record of one lens or both, so every one takes the rotation.
  auto plane = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(setup, "plane");
  scene->AddChild(plane);
  EXPECT_EQ(scene->Init(engine.ctx()), 1);
  // The stabiliser is attached after Init, and has to be both set and enabled before the first
  // frame arrives.
  plane->SetStabilizer(sequence);
  plane->EnableStabilizer(true);
  Torvik::OrthographicCamera ortho;
  ortho.SetPosition(glm::vec3(0, 0, 1));
  for (int frame = 0; frame < 2; ++frame) {
    // The frame times are 0 and 40, so the second pass counts as a new frame although the fixed
    // sequence gives the same rotation.
    ASSERT_TRUE(plane->UpdateMediaTextures(flatFrame(), zor::IdxTimed(0, 40.0 * frame)));
    test::DrawScene(engine, *scene, ortho, 16, 8, false);
  }
  EXPECT_EQ(plane->UploadCount(), 2);  // once per new frame with a sequence stabiliser
  for (const glm::mat3& r : plane->VertexRotations()) ASSERT_TRUE(near(r, rotation));

  // Sphere: the vertices in view take it (band vertices too, as both instants agree); the culled keep the identity.
  scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  auto sphere = std::make_shared<DynamicVertexDoubleFisheyeRenderObject>(setup, "sphere");
  scene->AddChild(sphere);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  sphere->SetStabilizer(sequence);
  sphere->EnableStabilizer(true);
  ASSERT_TRUE(sphere->UpdateMediaTextures(flatFrame(), zor::IdxTimed(0, 0.0)));
  Torvik::PerspectiveCamera camera(0.8f, 1.0f, "camera", glm::vec3(0, 1, 0));
  // A quarter turn points the camera along -x, where the two lenses meet, so the view holds
  // vertices of the blend band.
  camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), float(M_PI / 2), glm::vec3(0, 1, 0)));  // across the seam
  test::DrawScene(engine, *scene, camera, 16, 16, false);
  int taken = 0, plain = 0;
  for (const glm::mat3& r : sphere->VertexRotations()) {
    if (near(r, rotation)) ++taken;
    else if (near(r, glm::mat3(1.0f))) ++plain;
  }
  EXPECT_GT(taken, 0);
  EXPECT_GT(plain, 0);
  // Each vertex must match one of the two matrices. A band vertex with a rotation part of the way
  // between them would fall in neither count and make the sum too small.
  EXPECT_EQ(size_t(taken + plain), sphere->VertexCount());
}

// Each picture pixel is painted with the direction its lens sees there, so a drawn pixel can be
// compared with the direction it should show. This covers lens model, lens rotation, mesh and
// blending in one measurement.
TEST_F(DualVertexGl, PlaneAndSphereDrawTheDirectionOfEachPixel) {
  const int type = test::MonotonicWideLensType(190);  // the blend band inside both fields
  ASSERT_GT(type, 0);
  // The two lenses have different non-zero angles, so mixing up their rotations or leaving them
  // out shows up as an angular error.
  const std::string offset = "2_190.000_192.000_192.000_1.500_-2.000_0.500_190.000_576.000_192.000_-1.000_1.000_-0.500_768_384_" +
                             std::to_string(type);
  setup.offset = offset;
  setup.fisheyeModel = OffsetUtil::CreateFisheyeModel(offset);
  ASSERT_TRUE(setup.fisheyeModel);
  setup.fisheyeModel->blendAngleDeg = 10;
  setup.fisheyeModel->mirrored = false;  // both lens pictures as the lens models map them
  const FisheyeModel& model = *setup.fisheyeModel;
  const glm::mat3 left = DoubleFisheyeLensRotation(model, 0), right = DoubleFisheyeLensRotation(model, 1);
  // u and v run from 0 to 1 and are scaled back to picture pixels for the lens model. The left
  // half is painted through lens 0 and the right half through lens 1.
  const test::FloatImage pair = test::PaintDirections(768, 384, [&](double u, double v) {
    const bool first = u < 0.5;
    return test::LensDirection(model.models[first ? 0 : 1], first ? left : right, u * 768, v * 384);
  });
  // The slice and stack counts are left at their defaults in this test; the error limit below
  // assumes the resulting 100 x 50 mesh.
  auto plane = std::make_shared<DynamicVertexDoubleFisheyeStitchObject>(setup, "plane");
  scene->AddChild(plane);
  EXPECT_EQ(scene->Init(engine.ctx()), 1);
  // Direction components span -1 to 1. With eight bits one step would be 2 / 255, about 0.45
  // degrees, which is already more than the 0.36 degree limit.
  texture = test::MakeMediaTexture(g, pair, Upload::kRgba16);
  ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
  Torvik::OrthographicCamera camera;
  camera.SetPosition(glm::vec3(0, 0, 1));
  const Drawn d = test::DrawScene(engine, *scene, camera, 200, 100);
  double worst = 0;
  int checked = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      // Directions are taken at pixel centres. Row 0 gives phi close to pi and so y close to -1:
      // rows count from the bottom. Column 100 of 200 gives theta of 180.9 degrees, close to -z.
      const double theta = (x + 0.5) / d.width * 2 * M_PI, phi = M_PI * (1 - (y + 0.5) / d.height);
      const glm::dvec3 dir(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
      if (std::fabs(dir.y) > 0.95) continue;  // pole rows aside
      worst = std::max(worst, test::AngleDeg(d.at(x, y), dir));
      ++checked;
    }
  // Guards against a loop that skipped nearly everything. The pole limit of 0.95 leaves rows 10 to
  // 89, that is 80 * 200 = 16000 of the 20000 pixels.
  EXPECT_GT(checked, d.width * d.height / 2);
  EXPECT_LT(worst, 0.1 * 3.6);  // a fraction of the 100 x 50 mesh's grid spacing

  // The sphere from its centre, looking at each lens and across the seam.
  scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  auto sphere = std::make_shared<DynamicVertexDoubleFisheyeRenderObject>(setup, "sphere");
  scene->AddChild(sphere);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  ASSERT_TRUE(sphere->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
  const float fov = float(M_PI / 2);
  for (float yaw : {0.0f, float(M_PI / 2), float(M_PI)}) {
    SCOPED_TRACE(yaw);
    Torvik::PerspectiveCamera perspective(fov, 1.0f, "camera", glm::vec3(0, 1, 0));
    // The pitch is applied first, in the camera's own frame, then the yaw. The tilt of 0.2 radians
    // moves the view off the horizon so that vertical errors count too.
    const glm::mat4 view = glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 1, 0)) *
                           glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(1, 0, 0));
    perspective.SetTransformMatrix(view);
    const Drawn s = test::DrawScene(engine, *scene, perspective, 96, 96);
    const double t = std::tan(fov / 2);
    double worstSphere = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        // Turns a pixel centre into a ray: column 0 of 96 maps to 1 / 96 - 1, about -0.99, times
        // the half-width t at distance 1 along -z, which the view matrix then turns into the
        // world.
        const glm::dvec3 dir = glm::normalize(glm::dmat3(view) *
                                              glm::dvec3((2 * (x + 0.5) / s.width - 1) * t, (2 * (y + 0.5) / s.height - 1) * t, -1));
        worstSphere = std::max(worstSphere, test::AngleDeg(s.at(x, y), dir));
      }
    // No pole rows need skipping here: the view reaches at most 45 + 11.5 = 56.5 degrees above the
    // horizon.
    EXPECT_LT(worstSphere, 0.1 * 3.6);
  }
}

// The factory.

RenderModelType Config(RenderModelType::Type t, const std::string& offset) {
  // SetOffset is also what gives the type its fisheye model; the fatal checks at the end build a
  // type without it for that reason.
  RenderModelType type(t);
  type.SetOffset(offset);
  return type;
}

TEST(FisheyeFactory, EachConfigurationGetsItsObject) {
  struct Case {
    RenderModelType::Type type;
    bool dynamicStitch;
    bool pov;
    const char* name;
    // The name alone doesn't identify the class: the POV dewarp object carries the same name as
    // the plain dewarp sphere, so the type is compared as well.
    const std::type_info& cls;
  } cases[] = {
      {RenderModelType::SPHERE_STITCHING, false, false, "DynamicVertexDoubleFisheyeRenderObject",
       typeid(DynamicVertexDoubleFisheyeRenderObject)},
      {RenderModelType::SPHERE_STITCHING, true, false, "DynamicStitchDoubleFisheyeRenderObject",
       typeid(DynamicStatichDoubleFisheyeRenderObject)},
      {RenderModelType::PLANE_STITCHING, false, false, "DynamicVertexDoubleFisheyeStitchObject",
       typeid(DynamicVertexDoubleFisheyeStitchObject)},
      {RenderModelType::PLANE_STITCHING, true, false, "DynamicStitchDoubleFisheyeStitchObject",
       typeid(DynamicStitchDoubleFisheyeStitchObject)},
      {RenderModelType::SPHERE_FISHEYE_DEWARP, true, false, "DynamicVertexSingleFisheyeRenderObject",
       typeid(DynamicVertexSingleFisheyeRenderObject)},
      {RenderModelType::PLANE_FISHEYE_DEWARP, false, false, "DynamicVertexSingleFisheyeStitchObject",
       typeid(DynamicVertexSingleFisheyeStitchObject)},
      // POV: the dynamic stitch type is not consulted.
      {RenderModelType::SPHERE_FISHEYE_DEWARP, true, true, "DynamicVertexSingleFisheyeRenderObject",
       typeid(PovDynamicVertexSingleFisheyeRenderObject)},
      {RenderModelType::SPHERE_STITCHING, false, true, "PovDynamicStitchObject",
       typeid(PovDynamicStitchSingleFisheyeRenderObject)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderModelType type = Config(c.type, kLegacyPair);
    ASSERT_TRUE(type.GetFisheyeModel());
    if (c.dynamicStitch) type.SetDynamicStitchType(DynamicStitchType(1));
    if (c.pov) type.SetPovMode(RenderModelType::ASPECT_4x3_TO_16x9);
    // Arbitrary filter and culling settings, to be found again on the created object.
    type.fixedBoxFilteringSize_ = 2.5f;
    type.fractionalBoxFilteringSize_ = 1;
    type.frustomCullingEnable_ = false;
    const std::unique_ptr<FisheyeRenderObject> object = FisheyeRenderObject::CreateObject(type, true, VideoStream::kMain);
    ASSERT_TRUE(object);
    // typeid applied to a reference to a polymorphic class yields the class of the object itself,
    // not that of the base pointer.
    const FisheyeRenderObject& o = *object;
    EXPECT_EQ(typeid(o), c.cls);
    EXPECT_EQ(object->Name(), c.name);
    EXPECT_EQ(object->fixedBoxFilteringSize_, 2.5f);
    EXPECT_EQ(object->fractionalBoxFiltering_, 1);
    // The cast gives null for objects of other classes, and the culling check is then skipped.
    if (auto* sphere = dynamic_cast<DynamicVertexDoubleFisheyeRenderObject*>(object.get()))
      EXPECT_FALSE(sphere->cullInvisible);
  }
}

TEST(FisheyeFactory, SettingsOfTheStitchObjects) {
  RenderModelType type = Config(RenderModelType::SPHERE_STITCHING, kLegacyPair);
  type.SetDynamicStitchType(DynamicStitchType(1));
  type.SetImageFusionEnable(true);
  type.useExternalMap_ = true;
  type.isYul3Selfie_ = true;
  type.singleLensStitchFlag_ = false;
  auto object = FisheyeRenderObject::CreateObject(type, true, VideoStream::kMain);
  auto* sphere = dynamic_cast<DynamicStatichDoubleFisheyeRenderObject*>(object.get());
  ASSERT_TRUE(sphere);
  EXPECT_TRUE(sphere->UsesStitchFusion());
  // Fusion and external maps are both requested here, and the dynamic stitcher is off. The POV
  // object further down, with fusion off, reports the opposite.
  EXPECT_FALSE(sphere->UsesDynamicStitcher());
  EXPECT_TRUE(sphere->isYul3Selfie_);
  EXPECT_FALSE(sphere->singleLensMask_);

  // POV on plane stitching with a newer offset: logged, then the POV stitch
  // object with fusion and external maps off.
  RenderModelType plane(RenderModelType::PLANE_STITCHING);
  const std::string newer = stitch_rig::LensPairOffset();
  const int version = OffsetUtil::GetOffsetVersion(newer);
  ASSERT_TRUE(version == 2 || version == 3) << version;
  plane.SetOffset(newer);
  plane.SetPovMode(RenderModelType::ASPECT_4x3_TO_16x9);
  // Both are switched on deliberately, so the checks below show that the factory overrides them
  // for POV.
  plane.SetImageFusionEnable(true);
  plane.useExternalMap_ = true;
  test::CapturedLog log;
  // The message is only logged: creation goes on and still returns a usable object.
  auto pov = FisheyeRenderObject::CreateObject(plane, true, VideoStream::kMain);
  EXPECT_NE(log.Text().find("Planestitching cannot use pov!!"), std::string::npos);
  auto* stitchPov = dynamic_cast<PovDynamicStitchSingleFisheyeRenderObject*>(pov.get());
  ASSERT_TRUE(stitchPov);
  EXPECT_EQ(stitchPov->Name(), "PovDynamicStitchObject");
  EXPECT_FALSE(stitchPov->UsesStitchFusion());
  EXPECT_TRUE(stitchPov->UsesDynamicStitcher());

  // Plane fisheye dewarp (output type 0: all slices); the stabiliser switch and the stream layout.
  RenderModelType dewarp = Config(RenderModelType::PLANE_FISHEYE_DEWARP, kLegacyPair);
  dewarp.SetImageLayout(ImageLayout::RESPECTIVE_2_IMAGES);
  // The second argument is the stabiliser switch, and the stream decides the layout: the two-image
  // layout set above applies to the main stream only.
  auto made = FisheyeRenderObject::CreateObject(dewarp, false, VideoStream::kSecondary);
  EXPECT_EQ(made->ObjectSetup().sphereSlices, 100);
  EXPECT_FALSE(made->ObjectSetup().stabilizerEnabled);
  EXPECT_EQ(made->ObjectSetup().imageLayout, ImageLayout::SINGLE_IMAGE);  // the secondary stream's
  EXPECT_EQ(FisheyeRenderObject::CreateObject(dewarp, true, VideoStream::kMain)->ObjectSetup().imageLayout,
            ImageLayout::RESPECTIVE_2_IMAGES);
  // Output type 1 (half width): half the slices.
  dewarp.SetOutputEquiType(EquirectangularType(1));
  EXPECT_EQ(FisheyeRenderObject::CreateObject(dewarp, true, VideoStream::kMain)->ObjectSetup().sphereSlices, 50);
}

using FisheyeFactoryDeathTest = testing::Test;

// Test suites whose names end in DeathTest are run by GoogleTest before the others, which means
// before the engine fixtures of this program start.
TEST_F(FisheyeFactoryDeathTest, FatalChecks) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a fork, so it doesn't inherit the state of threads already running.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  RenderModelType notFisheye = Config(RenderModelType::PLANE_EQUIRECTANGULAR, "");
  EXPECT_DEATH(FisheyeRenderObject::CreateObject(notFisheye, true, VideoStream::kMain),
               "RenderModelType is Not fisheye object");
  // A legacy branch without a fisheye model.
  for (RenderModelType::Type t : {RenderModelType::SPHERE_STITCHING, RenderModelType::PLANE_STITCHING,
                                  RenderModelType::SPHERE_FISHEYE_DEWARP, RenderModelType::PLANE_FISHEYE_DEWARP}) {
    // No offset is set, so there is no model; each of the four types must stop with the message,
    // not return null.
    RenderModelType type(t);
    EXPECT_DEATH(FisheyeRenderObject::CreateObject(type, true, VideoStream::kMain), "Fisheye model not set");
  }
}

}  // namespace
}  // namespace kovrender
