// The equirectangular objects against the direction oracle: sources painted
// c(d) = 0.5 + 0.5 d, each drawn pixel compared with the direction the
// projection's formulas give for it; plus box sampling, the factory, the
// Mercator size and the frame orientation.
#include "equi_render_object.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Base/RectilinearCamera.h"
#include "render_test_util.h"

namespace kovrender {
namespace {

using test::Drawn;
using test::Upload;

const glm::vec3 kUp(0, 1, 0);

// Each test gets its own offscreen engine and scene. The assertion in SetUp is fatal, so a test
// whose graphics context is invalid stops before its body touches g.
struct EquiGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::shared_ptr<Torvik::Scene> scene = std::make_shared<Torvik::Scene>("scene", kUp);
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  template <typename T>
  std::shared_ptr<T> add(EquiObjectSetup setup = EquiObjectSetup()) {
    // The object joins the scene before Init runs, so one Init call covers it. The check is EXPECT
    // rather than ASSERT because gtest's fatal assertions can't be used in a function that returns
    // a value.
    auto object = std::make_shared<T>(setup, "object");
    scene->AddChild(object);
    EXPECT_EQ(scene->Init(engine.ctx()), 0);
    return object;
  }
  // The panorama painted with the direction of each source pixel.
  test::FloatImage panorama(int w = 512, int h = 256) { return test::PaintDirections(w, h, test::EquiDirection); }

  // max is the worst angular error in degrees. compared counts the pixels that were really
  // measured, so a caller can tell a good result from one where nearly everything was skipped.
  struct Stats {
    double max = 0;
    int compared = 0;
  };
  // Each drawn pixel against c of the direction `want` gives for (u, v) of the
  // output (v = 0 the bottom row); pixels near the poles or the seam aside.
  Stats compare(const Drawn& d, const std::function<bool(double u, double v, glm::dvec3*)>& want, int srcWidth) {
    Stats s;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        glm::dvec3 dir;
        // Sampling at x + 0.5 and y + 0.5 takes the pixel's centre. A `want` that returns false
        // leaves the pixel out of both the maximum and the count.
        if (!want((x + 0.5) / d.width, (y + 0.5) / d.height, &dir)) continue;
        dir = glm::normalize(dir);
        // The limit leaves out directions within about 5.7 degrees of a pole (acos 0.995), where
        // one source row shrinks towards a point.
        if (std::fabs(dir.y) > 0.995) continue;
        // atan2 returns -pi to pi. Adding a full turn to values at or below zero gives a longitude
        // in (0, 2 pi], which grows with the source column, so a direction at pi lands on column
        // 256 of 512.
        double theta = std::atan2(-dir.x, dir.z);
        if (theta <= 0) theta += 2 * M_PI;
        const double texels = theta / (2 * M_PI) * srcWidth;
        // Filtering close to the seam can mix the first and last columns. Leaving out 1.5 texels
        // on either side, about 1 degree for a 512 wide source, keeps that out of the maximum.
        if (texels < 1.5 || texels > srcWidth - 1.5) continue;
        s.max = std::max(s.max, test::AngleDeg(d.at(x, y), dir));
        ++s.compared;
      }
    return s;
  }
};

TEST_F(EquiGl, PlaneShowsTheRotatedPanoramaForEveryUpload) {
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)) *
                             glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(1, 0, 0));
  struct Case {
    const char* what;
    Upload upload;
    glm::mat4 sphereRotation;
    bool stabilised;
    // Largest allowed error in degrees. Colour is 0.5 + 0.5 d, so one 8-bit step of 1/255 moves a
    // direction component by 2/255, about 0.45 degrees; that is why the 8-bit, NV12 and YUV cases
    // get 1.5 while the 16-bit ones get 0.05.
    double bound;
  } cases[] = {
      {"identity 16-bit", Upload::kRgba16, glm::mat4(1.0f), false, 0.05},
      {"rotated 16-bit", Upload::kRgba16, rotation, false, 0.05},
      {"rotated and stabilised 16-bit", Upload::kRgba16, rotation, true, 0.05},
      {"identity 8-bit", Upload::kRgba8, glm::mat4(1.0f), false, 1.5},
      {"rotated NV12", Upload::kNv12, rotation, false, 1.5},
      {"rotated YUV", Upload::kYuv420p, rotation, false, 1.5},
  };
  // One plane serves all the cases, so each case has to set every piece of state it depends on,
  // including those it wants off.
  auto plane = add<EquiPlaneRenderObject>();
  const test::FloatImage src = panorama();
  const glm::quat stab = glm::angleAxis(0.4f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.3f)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto texture = test::MakeMediaTexture(g, src, c.upload);
    ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 40.0)));
    plane->SetSphereRotation(c.sphereRotation);
    // Passing null takes away the stabiliser that an earlier case installed; without it the 8-bit
    // and video format cases would be drawn with the wrong rotation.
    plane->SetStabilizer(c.stabilised ? std::make_shared<test::FixedStabilizer>(stab) : nullptr);
    Torvik::OrthographicCamera camera;
    camera.SetPosition(glm::vec3(0, 0, 1));
    const Drawn d = test::DrawScene(engine, *scene, camera, 256, 128);
    // The oracle turns an output direction by the stabiliser first and then by the inverse of the
    // sphere rotation. The order matters, since the two rotations have different axes.
    const glm::dmat3 r(glm::inverse(c.sphereRotation) * (c.stabilised ? QuatToMatrix(stab) : glm::mat4(1.0f)));
    const auto s = compare(d, [&](double u, double v, glm::dvec3* dir) {
      *dir = r * test::EquiDirection(u, 1.0 - v);
      return true;
    }, src.width);
    // At least half of the 32768 pixels must have been measured; otherwise the bound on max could
    // hold merely because the filters in compare dropped everything.
    EXPECT_GT(s.compared, 256 * 128 / 2);
    EXPECT_LT(s.max, c.bound);
    // The same composition as r, written as quaternions. q and -q are the same rotation, so the
    // absolute dot product is compared with 1 rather than the components with each other.
    const glm::quat want = glm::inverse(glm::quat_cast(c.sphereRotation)) * (c.stabilised ? stab : glm::quat(1, 0, 0, 0));
    EXPECT_NEAR(std::fabs(glm::dot(plane->rotationState, want)), 1.0, 1e-5);
  }
}

TEST_F(EquiGl, MercatorPlaneAtAQuarterTurn) {
  EquiObjectSetup setup;
  // The limit is 45 degrees above and below the horizon, so the output covers the source rows from
  // 0.25 to 0.75 of its height.
  setup.maxVerticalAngle = float(M_PI / 4);
  auto mercator = add<MercatorPlaneRenderObject>(setup);
  const test::FloatImage src = panorama();
  auto texture = test::MakeMediaTexture(g, src, Upload::kRgba16);
  ASSERT_TRUE(mercator->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), -0.5f, glm::vec3(0, 0, 1));
  mercator->SetSphereRotation(rotation);
  Torvik::OrthographicCamera camera;
  camera.SetPosition(glm::vec3(0, 0, 1));
  const Drawn d = test::DrawScene(engine, *scene, camera, 256, 128);
  // The Mercator height of the limit: ln(1 / cos 45° + tan 45°) = ln(2.4142) = 0.8814. Twice that
  // is the 1.7627 expected from GetYSize below.
  const double top = std::log(1.0 / std::cos(M_PI / 4) + std::tan(M_PI / 4));
  const glm::dmat3 r(glm::inverse(rotation));
  const auto s = compare(d, [&](double u, double v, glm::dvec3* dir) {
    // The bottom-up v is spread over -top to top, and atan(sinh(y)) turns the height back into a
    // latitude. At v = 1, y is 0.8814, sinh(y) is 1 and the latitude is 45 degrees, so phi,
    // measured from the upper pole, is pi / 4 and the source position is 0.25.
    const double y = (v - 0.5) * 2 * top;
    const double phi = M_PI / 2 - std::atan(std::sinh(y));
    *dir = r * test::EquiDirection(u, phi / M_PI);
    return true;
  }, src.width);
  EXPECT_GT(s.compared, 256 * 128 / 2);
  EXPECT_LT(s.max, 0.05);
  EXPECT_FLOAT_EQ(MercatorPlaneRenderObject::GetYSize(0), 0.0f);
  EXPECT_NEAR(MercatorPlaneRenderObject::GetYSize(float(M_PI / 4)), 1.7627, 1e-4);
  EXPECT_FLOAT_EQ(MercatorPlaneRenderObject::GetXSize(2.5f), 2.5f);
}

TEST_F(EquiGl, SphereViewsFromItsCentre) {
  auto sphere = add<EquiSphereRenderObject>();
  const test::FloatImage src = panorama();
  auto texture = test::MakeMediaTexture(g, src, Upload::kRgba16);
  struct View {
    float yaw, pitch;
  } views[] = {{0.0f, 0.0f}, {1.2f, 0.4f}, {-2.5f, -0.6f}};
  const float fov = float(M_PI / 2);
  for (const View& v : views) {
    SCOPED_TRACE(v.yaw);
    ASSERT_TRUE(sphere->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
    Torvik::PerspectiveCamera camera(fov, 2.0f, "camera", kUp);
    // The pitch is applied first and the yaw second, because the right-hand factor acts first. The
    // oracle multiplies its rays by this same matrix, so it is used as camera to world.
    const glm::mat4 view = glm::rotate(glm::mat4(1.0f), v.yaw, glm::vec3(0, 1, 0)) *
                           glm::rotate(glm::mat4(1.0f), v.pitch, glm::vec3(1, 0, 0));
    camera.SetTransformMatrix(view);
    const Drawn d = test::DrawScene(engine, *scene, camera, 256, 128);
    // Half the height of the image plane at distance 1, which is 1 for a 90 degree field of view.
    // With the aspect of 2, the top right corner of the output looks along (2, 1, -1) before the
    // view rotation.
    const double t = std::tan(fov / 2);
    // A 100 x 50 mesh: texture coordinates follow the chords, within a fraction of the grid spacing.
    const auto s = compare(d, [&](double u, double w, glm::dvec3* dir) {
      *dir = glm::dmat3(view) * glm::dvec3((2 * u - 1) * t * 2.0, (2 * w - 1) * t, -1.0);
      return true;
    }, src.width);
    EXPECT_GT(s.compared, 256 * 128 / 2);
    // Fifty rows over 180 degrees are 3.6 degrees apart, so the bound comes to 0.18 degrees,
    // looser than the 0.05 asked of the flat objects.
    const double spacing = 180.0 / 50;
    EXPECT_LT(s.max, 0.05 * spacing);
  }
}

TEST_F(EquiGl, SphereTakesAFrameOrientationForOneUpdate) {
  auto sphere = add<EquiSphereRenderObject>();
  auto texture = test::MakeMediaTexture(g, panorama(64, 32), Upload::kRgba8);
  // Builds a frame whose side data holds the given floats, w first. The length follows the vector,
  // so a caller can also make a block that is too short.
  auto withQuat = [&](std::vector<float> wxyz) {
    auto frame = test::MakeFrame({texture});
    brenk::ReadOnlyBufferRef bytes(reinterpret_cast<const uint8_t*>(wxyz.data()), int(wxyz.size() * 4));
    frame->AddSideData(std::make_shared<ImageCPUData>(ImageCPUData::kRotationQuat, bytes, 1, 1));
    return frame;
  };
  const glm::quat q = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
  ASSERT_TRUE(sphere->UpdateMediaTextures(withQuat({q.w, q.x, q.y, q.z}), zor::IdxTimed(0, 0.0)));
  EXPECT_NEAR(std::fabs(glm::dot(sphere->frameOrientation, q)), 1.0, 1e-6);
  Torvik::PerspectiveCamera camera(1.5f, 1.0f, "camera", kUp);
  test::DrawScene(engine, *scene, camera, 32, 32);
  // The draw uses up the orientation and puts the identity back, so a later frame without side
  // data isn't turned by an old value.
  EXPECT_EQ(sphere->frameOrientation, glm::quat(1, 0, 0, 0));
  // Three floats are 12 bytes, too few for a quaternion, and the whole update reports failure.
  EXPECT_FALSE(sphere->UpdateMediaTextures(withQuat({1, 0, 0}), zor::IdxTimed(0, 0.0)));
  // With a stabiliser the frame's orientation is not used.
  sphere->SetStabilizer(std::make_shared<test::FixedStabilizer>(glm::quat(1, 0, 0, 0)));
  ASSERT_TRUE(sphere->UpdateMediaTextures(withQuat({q.w, q.x, q.y, q.z}), zor::IdxTimed(0, 0.0)));
  test::DrawScene(engine, *scene, camera, 32, 32);
  // The value is still q after the draw, unlike in the first half of the test, because the draw
  // neither applied nor reset it.
  EXPECT_NEAR(std::fabs(glm::dot(sphere->frameOrientation, q)), 1.0, 1e-6);
}

TEST_F(EquiGl, BoxSamplingOfA3840WidePanoramaDrawnAt960IsTheBoxMean) {
  auto plane = add<EquiPlaneRenderObject>();
  // 3840 source columns drawn on 960 pixels make 4 texels per pixel each way, so a box of 4 covers
  // each source texel exactly once.
  plane->fixedBoxFilteringSize_ = 4.0f;
  test::FloatImage src;
  src.width = 3840;
  src.height = 1920;
  src.rgba.resize(size_t(src.width) * src.height * 4);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      float* p = src.at(x, y);
      // Neighbouring texels differ strongly, for example by 37 steps from one column to the next
      // in red, so a box that is shifted or has the wrong size shows up in the mean. A smooth
      // source would hide it.
      p[0] = float(((x * 37 + y * 11) % 256) / 255.0);
      p[1] = float(((x * 5 + y * 53) % 256) / 255.0);
      p[2] = float(((x ^ y) % 256) / 255.0);
      p[3] = 1.0f;
    }
  auto texture = test::MakeMediaTexture(g, src, Upload::kRgba8);
  ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, 0.0)));
  Torvik::OrthographicCamera camera;
  camera.SetPosition(glm::vec3(0, 0, 1));
  const Drawn d = test::DrawScene(engine, *scene, camera, 960, 480);
  double maxError = 0;
  for (int y = 4; y < d.height - 4; ++y)
    for (int x = 4; x < d.width - 4; ++x) {
      // The drawn row 0 is the bottom one while source rows run from the top. Drawn row 4 of 480
      // therefore takes its box from source row 4 * 475 = 1900 onwards.
      const int sx = 4 * x, sy = 4 * (d.height - 1 - y);
      for (int c = 0; c < 3; ++c) {
        double mean = 0;
        // The source values are rounded to 8 bits first, as the upload stores them, so the
        // comparison measures the filter and not the quantisation. The error is counted in 8-bit
        // steps.
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) mean += std::lround(src.at(sx + i, sy + j)[c] * 255.0) / 255.0;
        maxError = std::max(maxError, std::fabs(d.at(x, y)[c] - mean / 16) * 255.0);
      }
    }
  EXPECT_LT(maxError, 1.0);
}

TEST(EquiRenderObject, FactoryByRenderModelType) {
  struct Case {
    RenderModelType::Type type;
    const char* name;
  } cases[] = {{RenderModelType::Type(3), "EquiSphereRenderObject"},
               {RenderModelType::Type(12), "EquiPlaneRenderObject"},
               {RenderModelType::Type(15), "MercatorPlaneRenderObject"}};
  // Beyond the class that is chosen, the factory has to carry the box size and the slice count
  // over from the render model type.
  for (const Case& c : cases) {
    RenderModelType type(c.type);
    type.fixedBoxFilteringSize_ = 3.0f;
    std::unique_ptr<EquiRenderObject> object(EquiRenderObject::CreateObject(type, VideoStream::kMain));
    EXPECT_EQ(object->Name(), c.name);
    EXPECT_FLOAT_EQ(object->fixedBoxFilteringSize_, 3.0f);
    EXPECT_EQ(object->ObjectSetup().sphereSlices, uint32_t(type.GetSphereSlices()));
    EXPECT_FALSE(object->IsFisheyeObject());
  }
  // A type outside the three above has to end the process with this message. gtest runs the
  // statement in a child process, so the test itself goes on.
  EXPECT_DEATH(
      {
        RenderModelType type(RenderModelType::Type(11));
        delete EquiRenderObject::CreateObject(type, VideoStream::kMain);
      },
      "RenderModelType is not EquiRenderObject");
}

}  // namespace
}  // namespace kovrender
