// The dynamic-vertex single-fisheye sphere and plane against the direction
// oracle: the lens image is painted by inverting a legacy offset's lens
// model, so a right projection shows c(d) of each output direction.
#include "dynamic_vertex_single_fisheye.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "lens_table.h"
#include "offset_util.h"
#include "sequence_stabilizer.h"
#include "render_test_util.h"

namespace kovrender {
namespace {

using test::Drawn;
using test::Upload;

// One lens, slightly turned, of a 480 x 480 picture: radius, centre, yaw, pitch, roll.
std::string Offset(const char* lens) {
  return std::string("1_") + lens + "_480_480_" + std::to_string(test::MonotonicWideLensType(180));
}
const std::string kOffset = Offset("226.000_236.000_230.000_2.500_-4.000_1.500");

// The lens picture: each pixel inside the circle painted with the world
// direction that the lens model maps there.
test::FloatImage PaintLens(const FisheyeImageModel& m, const glm::mat3& lens) {
  return test::PaintDirections(m.width, m.height,
                               [&](double u, double v) { return test::LensDirection(m, lens, u * m.width, v * m.height); });
}

// Texture coordinates are interpolated over the mesh: a fraction of the
// 3.6 degree grid spacing of the 100 x 50 meshes (and the finer ico-sphere).
constexpr double kMeshBound = 0.1 * 3.6;

struct SingleFisheyeGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::shared_ptr<Torvik::Scene> scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  FisheyeObjectSetup setup;

  void SetUp() override {
    ASSERT_TRUE(g->IsValid());
    ASSERT_GT(test::MonotonicWideLensType(180), 0);
    setup.fisheyeModel = OffsetUtil::CreateFisheyeModel(kOffset);
    ASSERT_TRUE(setup.fisheyeModel);
    setup.offset = kOffset;
  }
  std::shared_ptr<MediaTexture> lensTexture(Upload upload = Upload::kRgba16) {
    return test::MakeMediaTexture(g, PaintLens(setup.SingleFisheyeImageModel(0), SingleFisheyeLensRotation(setup, 0)),
                                  upload);
  }
  // Pixels whose direction lies well inside the lens and the angle window
  // must show c(d); those well outside the window must be black.
  void check(const Drawn& d, const std::function<glm::dvec3(double, double)>& dirOf, double bound) {
    const FisheyeImageModel m = setup.SingleFisheyeImageModel(0);
    const glm::dmat3 lens(SingleFisheyeLensRotation(setup, 0));
    const double h = m.fov / 2;
    double worst = 0;
    int inside = 0, black = 0;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const glm::dvec3 dir = glm::normalize(dirOf((x + 0.5) / d.width, (y + 0.5) / d.height));
        const double beta = std::acos(dir.z) * 180 / M_PI;
        const double lensAngle = std::acos(glm::normalize(lens * dir).z) * 180 / M_PI;
        const float* px = d.at(x, y);
        if (beta > h + 1) {
          EXPECT_LT(px[0] + px[1] + px[2], 1e-6) << x << "," << y;
          ++black;
        } else if (beta < h - 2 && lensAngle < h - 2) {
          if (std::fabs(dir.y) > 0.99) continue;  // pole rows aside
          worst = std::max(worst, test::AngleDeg(px, dir));
          ++inside;
        }
      }
    EXPECT_GT(inside, d.width * d.height / 8);
    EXPECT_LT(worst, bound);
    (void)black;
  }
};

TEST_F(SingleFisheyeGl, SphereShowsTheLensAroundItsAxis) {
  struct Case {
    bool ico;
    int icoIndex;
    double bound;
  } cases[] = {{false, 0, kMeshBound}, {true, 1, kMeshBound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ico);
    setup.useBuiltinSphereMesh = c.ico;
    setup.builtinSphereMeshIndex = c.icoIndex;
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    auto sphere = std::make_shared<DynamicVertexSingleFisheyeRenderObject>(setup, 0, "sphere");
    scene->AddChild(sphere);
    ASSERT_EQ(scene->Init(engine.ctx()), 0);
    EXPECT_EQ(sphere->VertexCount(), c.ico ? 2562u : 5151u);
    auto texture = lensTexture();
    ASSERT_TRUE(sphere->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
    const float fov = float(M_PI / 2);
    for (float yaw : {float(M_PI), float(M_PI) + 0.5f}) {
      Torvik::PerspectiveCamera camera(fov, 1.0f, "camera", glm::vec3(0, 1, 0));
      const glm::mat4 view = glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 1, 0)) *
                             glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(1, 0, 0));
      camera.SetTransformMatrix(view);
      const Drawn d = test::DrawScene(engine, *scene, camera, 160, 160);
      EXPECT_GT(sphere->VisibleIndexCount(), 0);
      EXPECT_LT(size_t(sphere->VisibleIndexCount()), 3 * (c.ico ? 5120u : 10000u));  // culled to the view
      const double t = std::tan(fov / 2);
      check(d, [&](double u, double v) { return glm::dmat3(view) * glm::dvec3((2 * u - 1) * t, (2 * v - 1) * t, -1); },
            c.bound);
    }
    for (const glm::mat3& r : sphere->VertexRotations()) EXPECT_EQ(r, glm::mat3(1.0f));
  }
}

TEST_F(SingleFisheyeGl, PlaneShowsTheLensAsAnEquirectangularPicture) {
  struct Case {
    float range;
    glm::mat4 sphereRotation;
    Upload upload;
    double bound;
  } cases[] = {{float(M_PI), glm::rotate(glm::mat4(1.0f), float(M_PI), glm::vec3(0, 1, 0)), Upload::kRgba16, kMeshBound},
               {float(2 * M_PI), glm::mat4(1.0f), Upload::kRgba16, kMeshBound},
               {float(M_PI), glm::rotate(glm::mat4(1.0f), float(M_PI), glm::vec3(0, 1, 0)), Upload::kNv12, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    auto plane = std::make_shared<DynamicVertexSingleFisheyeStitchObject>(setup, c.range, 0, "plane");
    scene->AddChild(plane);
    plane->SetSphereRotation(c.sphereRotation);
    EXPECT_EQ(scene->Init(engine.ctx()), 1);
    auto texture = lensTexture(c.upload);
    ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
    Torvik::OrthographicCamera camera;
    camera.SetPosition(glm::vec3(0, 0, 1));
    const Drawn d = test::DrawScene(engine, *scene, camera, 200, 100);
    const glm::dmat3 inv(glm::inverse(c.sphereRotation));
    check(d, [&](double u, double v) {
      const double theta = u * c.range + (M_PI - c.range / 2), phi = M_PI * (1 - v);
      return inv * glm::dvec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
    }, c.bound);
    // Without a stabiliser the rotations are uploaded once, on the first state check.
    test::DrawScene(engine, *scene, camera, 20, 10);
    EXPECT_EQ(plane->UploadCount(), 1);
  }
}

TEST_F(SingleFisheyeGl, LensRotationAndMissingLensesFromTheOffset) {
  // C takes (x, y, z) to (z, x, y); with no lens angles L looks along +z.
  FisheyeObjectSetup flat;
  flat.fisheyeModel = OffsetUtil::CreateFisheyeModel(Offset("226_240_240_0_0_0"));
  ASSERT_TRUE(flat.fisheyeModel);
  const glm::mat3 l = SingleFisheyeLensRotation(flat, 0);
  const glm::vec3 axis = glm::transpose(l) * glm::vec3(0, 0, 1);
  EXPECT_NEAR(axis.z, 1.0f, 1e-5f);

  // Lens 1 of a one-lens offset: the error line and -1, nothing drawn, no exception.
  auto sphere = std::make_shared<DynamicVertexSingleFisheyeRenderObject>(setup, 1, "sphere");
  auto plane = std::make_shared<DynamicVertexSingleFisheyeStitchObject>(setup, float(M_PI), 1, "plane");
  for (const std::shared_ptr<FisheyeRenderObject>& object :
       std::vector<std::shared_ptr<FisheyeRenderObject>>{sphere, plane}) {
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    scene->AddChild(object);
    Torvik::test::ClearLog();
    EXPECT_EQ(scene->Init(engine.ctx()), -1);
    auto texture = lensTexture();
    ASSERT_TRUE(object->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
    Torvik::PerspectiveCamera camera(1.5f, 1.0f, "camera", glm::vec3(0, 1, 0));
    const Drawn d = test::DrawScene(engine, *scene, camera, 16, 16);
    for (float v : d.rgba) EXPECT_EQ(v, 0.0f);
  }
}

}  // namespace
}  // namespace kovrender

namespace kovrender {
namespace {

TEST_F(SingleFisheyeGl, VertexRecordsTakeTheSequenceStabilisersRotations) {
  const Eigen::Quaterniond fixed(Eigen::AngleAxisd(0.2, Eigen::Vector3d(1, 2, 3).normalized()));
  auto sequence = test::MakeFixedSequence(fixed);
  const glm::quat expected = sequence->GetMultipleStabilizerQuaternions({0.0})[0];
  ASSERT_GT(std::fabs(expected.w), 0.0f);
  const glm::mat3 rotation(QuatToMatrix(expected));
  auto near = [](const glm::mat3& a, const glm::mat3& b) {
    float d = 0;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) d = std::max(d, std::fabs(a[c][r] - b[c][r]));
    return d < 1e-5f;
  };
  auto texture = lensTexture(Upload::kRgba8);

  // Plane: vertices inside the lens take the stabiliser's rotation, the others the frame's (identity here).
  auto plane = std::make_shared<DynamicVertexSingleFisheyeStitchObject>(setup, float(2 * M_PI), 0, "plane");
  scene->AddChild(plane);
  EXPECT_EQ(scene->Init(engine.ctx()), 1);
  plane->SetStabilizer(sequence);
  plane->EnableStabilizer(true);
  Torvik::OrthographicCamera ortho;
  ortho.SetPosition(glm::vec3(0, 0, 1));
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 40.0 * frame)));
    test::DrawScene(engine, *scene, ortho, 16, 8, false);
  }
  EXPECT_EQ(plane->UploadCount(), 2);  // once per new frame with a sequence stabiliser
  int stabilised = 0, plain = 0;
  for (const glm::mat3& r : plane->VertexRotations()) {
    if (near(r, rotation)) ++stabilised;
    else if (near(r, glm::mat3(1.0f))) ++plain;
  }
  EXPECT_GT(stabilised, 0);
  EXPECT_GT(plain, 0);
  EXPECT_EQ(stabilised + plain, int(plane->VertexRotations().size()));

  // Sphere: the visible vertices take it; the sweep of one fixed rotation keeps culling on.
  scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  auto sphere = std::make_shared<DynamicVertexSingleFisheyeRenderObject>(setup, 0, "sphere");
  scene->AddChild(sphere);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  sphere->SetStabilizer(sequence);
  sphere->EnableStabilizer(true);
  ASSERT_TRUE(sphere->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
  Torvik::PerspectiveCamera camera(1.0f, 1.0f, "camera", glm::vec3(0, 1, 0));
  camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), float(M_PI), glm::vec3(0, 1, 0)));
  test::DrawScene(engine, *scene, camera, 16, 16, false);
  EXPECT_GT(sphere->VisibleIndexCount(), 0);
  EXPECT_LT(sphere->VisibleIndexCount(), 3 * 10000);
  int taken = 0;
  for (const glm::mat3& r : sphere->VertexRotations()) taken += near(r, rotation);
  EXPECT_GT(taken, 0);
  EXPECT_LT(size_t(taken), sphere->VertexCount());
}

}  // namespace
}  // namespace kovrender
