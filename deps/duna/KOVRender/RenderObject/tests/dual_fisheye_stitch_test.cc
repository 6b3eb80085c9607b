// The dual-fisheye stitching objects against the direction oracle: both
// lenses of the test's own equidistant pair are painted with c(d) of the
// direction they see, and the maps handed over as side data send every
// panorama direction to its place in each lens, so a right stitch draws c(d)
// of each output pixel's direction whatever the blend weight.
#include "dynamic_stitch_double_fisheye.h"
#include "pov_dynamic_stitch_single_fisheye.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Base/RectilinearCamera.h"
#include "image_cpu_data.h"
#include "offset_util.h"
#include "render_test_util.h"
#include "stitch_rig.h"

namespace kovrender {
namespace {

using test::Drawn;
using test::Upload;

// 128 columns over 360 degrees make a step of 2.8 degrees, the figure kMapBound is built on.
constexpr int kMapW = 128, kMapH = 64;
constexpr int kLensPx = 384;  // each lens picture
// Each lens sees 10 degrees past its own half, so both see the directions with |z| below about
// 0.17. AlphaMap's blend band of 0.1 lies inside that.
constexpr double kHalfFov = 100.0 * M_PI / 180.0;

// Lens 0 looks along +z, lens 1 along -z; frame u of lens i lies in [i/2, (i+1)/2].
glm::dvec2 LensUv(int lens, glm::dvec3 d) {
  // A half turn about y brings lens 1's axis onto +z, so one formula serves both lenses.
  if (lens == 1) d = glm::dvec3(-d.x, d.y, -d.z);
  // The clamp guards acos against a component rounded slightly beyond 1, which would give NaN.
  const double a = std::acos(std::clamp(d.z, -1.0, 1.0)), az = std::atan2(d.y, d.x);
  // Equidistant lens: the radius grows linearly with the angle and reaches 0.5 at the half field
  // of view. For (1, 0, 0) the angle is 90 degrees and r is 0.45, so lens 0 has u = 0.475 and lens
  // 1 has u = 0.525.
  const double r = a / kHalfFov * 0.5;
  return glm::dvec2((0.5 + r * std::cos(az) + lens) * 0.5, 0.5 + r * std::sin(az));
}

// Inverse of LensUv within a lens. (0.475, 0.5) lies in lens 0 with lu = 0.45, which gives 90
// degrees and the direction (1, 0, 0). Corners outside the lens circle get directions past 100
// degrees, so sampling near the rim still meets continuous colours.
glm::dvec3 LensDirection(double u, double v) {
  const int lens = u < 0.5 ? 0 : 1;
  const double lu = u * 2 - lens - 0.5, lv = v - 0.5;
  const double a = std::hypot(lu, lv) / 0.5 * kHalfFov, az = std::atan2(lv, lu);
  glm::dvec3 d(std::sin(a) * std::cos(az), std::sin(a) * std::sin(az), std::cos(a));
  if (lens == 1) d = glm::dvec3(-d.x, d.y, -d.z);
  return d;
}

// The direction of map pixel (i, j) as the programs read the map.
glm::dvec3 MapDirection(double i, double j) {
  // Columns wrap, so they are divided by the full width; rows include both poles, so they are
  // divided by height - 1. Column 0 on the middle rows faces +z, column 32 faces -x; row 0 is +y
  // and row 63 is -y.
  const double theta = 2 * M_PI * i / kMapW, phi = M_PI * j / (kMapH - 1);
  return glm::dvec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
}

std::shared_ptr<ImageCPUData> Map(ImageCPUData::Usage usage, int w, int h, int channels,
                                  const std::function<void(int, int, float*)>& fill) {
  // Row after row, with the channels interleaved. ImageCPUData is told the usage and size but not
  // the channel count, so callers must pass the count that suits the usage.
  std::vector<float> values(size_t(w) * h * channels);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) fill(i, j, &values[(size_t(j) * w + i) * channels]);
  brenk::WritableBufferRef buffer(int(values.size() * sizeof(float)));
  std::memcpy(buffer.WritableData(), values.data(), values.size() * sizeof(float));
  return std::make_shared<ImageCPUData>(usage, brenk::ReadOnlyBufferRef(std::move(buffer)), w, h);
}

// MapDirection uses kMapW and kMapH whatever size is passed. Another size therefore holds wrong
// directions and serves only the case that expects the map to be refused.
std::shared_ptr<ImageCPUData> UvMap(int w = kMapW, int h = kMapH) {
  return Map(ImageCPUData::kStitchUvMap, w, h, 4, [](int i, int j, float* p) {
    const glm::dvec3 d = MapDirection(i, j);
    const glm::dvec2 l = LensUv(0, d), r = LensUv(1, d);
    // Lens 0's coordinate goes in the first two channels and lens 1's in the last two.
    p[0] = float(l.x), p[1] = float(l.y), p[2] = float(r.x), p[3] = float(r.y);
  });
}

// Left weight: 1 on the +z side, a band of |z| < 0.1 where both lenses see.
std::shared_ptr<ImageCPUData> AlphaMap() {
  // The ramp gives 0.5 at z = 0, 0.75 at z = 0.05 and 1 from z = 0.1 on. A lens's weight has
  // reached 0 before the direction leaves its field of view.
  return Map(ImageCPUData::kStitchAlphaMap, kMapW, kMapH, 1,
             [](int i, int j, float* p) { *p = float(std::clamp(0.5 + 5 * MapDirection(i, j).z, 0.0, 1.0)); });
}

// googletest builds a new fixture for each test, so edits to setup stay within one test. Inside a
// test they carry over from case to case, so the loops set again the fields they vary. The engine
// is declared first because g is taken from it.
struct DualFisheyeGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  std::shared_ptr<Torvik::Scene> scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  FisheyeObjectSetup setup;

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without a graphics device.
    ASSERT_TRUE(g->IsValid());
    setup.offset = stitch_rig::LensPairOffset();
    setup.fisheyeModel = OffsetUtil::CreateFisheyeModel(setup.offset);
    setup.mapWidth = kMapW;
    setup.mapHeight = kMapH;
  }
  // The optional hook runs before Init, for settings that must be in place when the object creates
  // its resources. The object also joins the scene, so drawing the scene draws it.
  template <typename T>
  std::shared_ptr<T> add(const std::function<void(T&)>& before = nullptr) {
    auto object = std::make_shared<T>(setup, "object");
    if (before) before(*object);
    scene->AddChild(object);
    EXPECT_EQ(scene->Init(engine.ctx()), 0);
    return object;
  }
  // The lens pair painted with directions, as one texture or one per lens.
  std::vector<std::shared_ptr<MediaTexture>> lensTextures(Upload upload, bool split) {
    // Painted once as a 768x384 picture. The split form is cut from the same pixels, so both
    // layouts show identical lenses.
    const test::FloatImage pair = test::PaintDirections(2 * kLensPx, kLensPx, LensDirection);
    if (!split) return {test::MakeMediaTexture(g, pair, upload)};
    std::vector<std::shared_ptr<MediaTexture>> out;
    for (int lens = 0; lens < 2; ++lens) {
      test::FloatImage half;
      half.width = half.height = kLensPx;
      half.rgba.resize(size_t(kLensPx) * kLensPx * 4);
      // Lens 1 starts at column 384. Rows are copied singly because the halves lie side by side in
      // the pair.
      for (int y = 0; y < kLensPx; ++y)
        std::memcpy(half.at(0, y), pair.at(lens * kLensPx, y), kLensPx * 4 * sizeof(float));
      out.push_back(test::MakeMediaTexture(g, half, upload));
    }
    return out;
  }
  std::shared_ptr<FrameTextureData> frameWithMaps(Upload upload, bool split) {
    auto frame = test::MakeFrame(lensTextures(upload, split));
    frame->AddSideData(UvMap());
    frame->AddSideData(AlphaMap());
    return frame;
  }
  // Largest angle between the drawn colour and c(dirOf) over the pixels off the poles and the map's seam.
  static double worst(const Drawn& d, const std::function<glm::dvec3(double u, double v)>& dirOf, int* compared) {
    // Returned in degrees. The number of pixels compared is handed back too, so that callers can
    // demand enough of them and a test can't pass on an empty comparison.
    double w = 0;
    *compared = 0;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        // Taken at the pixel's centre. The direction function may return a vector of any length,
        // as it is normalised here.
        const glm::dvec3 dir = glm::normalize(dirOf((x + 0.5) / d.width, (y + 0.5) / d.height));
        // Leaves out about 14 degrees around each pole, where the map's columns crowd together.
        if (std::fabs(dir.y) > 0.97) continue;
        // Inverse of MapDirection's longitude, brought into the range 0 to 2 pi.
        double theta = std::atan2(-dir.x, dir.z);
        if (theta <= 0) theta += 2 * M_PI;
        // About two map columns on either side of the seam, where the last column meets the first.
        if (theta < 0.1 || theta > 2 * M_PI - 0.1) continue;
        w = std::max(w, test::AngleDeg(d.at(x, y), dir));
        ++*compared;
      }
    return w;
  }
};

// The map interpolates lens coordinates over its 2.8 degree grid.
constexpr double kMapBound = 0.15 * 2.8;

// Negates x and z. It is diagonal and its own inverse, so neither storage order nor direction of
// use matters.
const glm::dmat3 kHalfTurnY(-1, 0, 0, 0, 1, 0, 0, 0, -1);

// Draws the flat panorama and compares it with the direction of each output pixel, for different
// upload formats, one or two textures and a rotated sphere.
TEST_F(DualFisheyeGl, PlaneDrawsEachDirectionThroughTheFramesMaps) {
  struct Case {
    const char* what;
    Upload upload;
    bool split;
    glm::mat4 sphereRotation;
    // In degrees. The 16-bit cases are held to the map's interpolation error; the 8-bit, NV12 and
    // YUV uploads carry colours more coarsely and get 1.5.
    double bound;
  } cases[] = {
      {"16-bit, one texture", Upload::kRgba16, false, glm::mat4(1.0f), kMapBound},
      {"16-bit, rotated", Upload::kRgba16, false, glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.3f, 1, 0)), kMapBound},
      {"16-bit, two textures", Upload::kRgba16, true, glm::mat4(1.0f), kMapBound},
      {"8-bit", Upload::kRgba8, false, glm::mat4(1.0f), 1.5},
      {"NV12, two textures", Upload::kNv12, true, glm::mat4(1.0f), 1.5},
      {"YUV", Upload::kYuv420p, false, glm::mat4(1.0f), 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scene for each case, otherwise the previous case's object would be drawn as well.
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    setup.imageLayout = c.split ? ImageLayout::RESPECTIVE_2_IMAGES : ImageLayout::SINGLE_IMAGE;
    auto plane = add<DynamicStitchDoubleFisheyeStitchObject>();
    EXPECT_EQ(plane->RequiredTextureCount(), c.split ? 2 : 1);
    EXPECT_TRUE(plane->UsesDynamicStitcher());
    auto frame = frameWithMaps(c.upload, c.split);
    ASSERT_TRUE(plane->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
    plane->SetSphereRotation(c.sphereRotation);
    Torvik::OrthographicCamera camera;
    camera.SetPosition(glm::vec3(0, 0, 1));
    const Drawn d = test::DrawScene(engine, *scene, camera, 256, 128);
    // Takes an output direction back through the sphere rotation, then by half a turn into the
    // map's frame.
    const glm::dmat3 r = kHalfTurnY * glm::inverse(glm::dmat3(c.sphereRotation));
    int compared = 0;
    // v is reversed because EquiDirection counts rows from the opposite end to the drawn image.
    const double w = worst(d, [&](double u, double v) { return r * test::EquiDirection(u, 1.0 - v); }, &compared);
    // More than half of the 32768 pixels must take part.
    EXPECT_GT(compared, 256 * 128 / 2);
    EXPECT_LT(w, c.bound);
  }
}

// Flat lenses reveal the weight: mix(right, left, a), a normalised by the fisheye alpha.
TEST_F(DualFisheyeGl, BlendWeightFollowsTheAlphaAndFisheyeAlphaMaps) {
  // The alphas are the constant values written into each lens's half of the fisheye alpha map. The
  // case without that map uses 1 and 1, which leave the weight unchanged in the formula below.
  struct Case {
    bool fisheyeAlpha;
    float leftAlpha, rightAlpha;
  } cases[] = {{false, 1, 1}, {true, 1.0f, 0.5f}, {true, 0.25f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fisheyeAlpha);
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    setup.imageLayout = ImageLayout::RESPECTIVE_2_IMAGES;
    // Switches on the third map, which the frame must then bring along.
    setup.stitchOptimize = c.fisheyeAlpha;
    setup.fisheyeAlphaMapWidth = 16;
    setup.fisheyeAlphaMapHeight = 16;
    auto plane = add<DynamicStitchDoubleFisheyeStitchObject>();
    test::FloatImage flat[2];
    for (int lens = 0; lens < 2; ++lens) {
      flat[lens].width = flat[lens].height = 64;
      // Each lens is one flat grey, so the result depends on the weight alone: 0.2 is pure left
      // and 0.8 pure right.
      flat[lens].rgba.assign(64 * 64 * 4, lens == 0 ? 0.2f : 0.8f);
    }
    auto frame = test::MakeFrame({test::MakeMediaTexture(g, flat[0], Upload::kRgba16),
                                  test::MakeMediaTexture(g, flat[1], Upload::kRgba16)});
    frame->AddSideData(UvMap());
    // Weight rising along the map's columns, exact under bilinear lookups.
    frame->AddSideData(Map(ImageCPUData::kStitchAlphaMap, kMapW, kMapH, 1,
                           [](int i, int, float* p) { *p = float(i) / (kMapW - 1); }));
    // One 32x16 map holds both lenses side by side: columns 0 to 15 belong to lens 0 and the rest
    // to lens 1.
    if (c.fisheyeAlpha)
      frame->AddSideData(Map(ImageCPUData::kOptStitchMap, 32, 16, 1,
                             [&](int i, int, float* p) { *p = i < 16 ? c.leftAlpha : c.rightAlpha; }));
    ASSERT_TRUE(plane->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
    Torvik::OrthographicCamera camera;
    camera.SetPosition(glm::vec3(0, 0, 1));
    const Drawn d = test::DrawScene(engine, *scene, camera, 128, 64);
    double worstDiff = 0;
    int compared = 0;
    for (int y = 4; y < d.height - 4; ++y)
      for (int x = 4; x < d.width - 4; ++x) {
        const glm::dvec3 dir = kHalfTurnY * test::EquiDirection((x + 0.5) / d.width, 1.0 - (y + 0.5) / d.height);
        double theta = std::atan2(-dir.x, dir.z);
        if (theta <= 0) theta += 2 * M_PI;
        // The output longitude as a map column, in the same scale as MapDirection.
        const double column = theta / (2 * M_PI) * kMapW;
        // Past column 126.5 the lookup nears the wrap from weight 1 back to weight 0, where the
        // simple ramp no longer holds.
        if (column > kMapW - 1.5) continue;
        // Both lens coordinates well inside their own half of the fisheye alpha map.
        const glm::dvec2 l = LensUv(0, dir), r = LensUv(1, dir);
        // A margin of one row, or two of the 32 columns, of the fisheye alpha map. It keeps
        // bilinear lookups from mixing the two lenses' alphas.
        const double e = 1.0 / 16;
        if (l.x < e || l.x > 0.5 - e || r.x < 0.5 + e || r.x > 1 - e || std::min(l.y, r.y) < e ||
            std::max(l.y, r.y) > 1 - e)
          continue;
        ++compared;
        // Repeats the expected blend on the CPU. At column 63.5 with alphas 1 and 0.5, a = 0.5
        // gives wl = 0.5 and wr = 0.25, so a becomes 2/3 and the expected grey is 0.4.
        double a = std::clamp(column / (kMapW - 1), 0.0, 1.0);
        const double wl = a * c.leftAlpha, wr = (1 - a) * c.rightAlpha;
        // With both weights at zero the division has no meaning, and a keeps its map value.
        if (wl > 0 || wr > 0) a = wl / (wl + wr);
        // One channel is enough, since the lenses are grey.
        const double diff = std::fabs(d.at(x, y)[1] - (0.8 * (1 - a) + 0.2 * a));
        worstDiff = std::max(worstDiff, diff);
      }
    EXPECT_GT(compared, 500);
    // About half of one 8-bit step, which is why this test uses 16-bit uploads.
    EXPECT_LT(worstDiff, 2e-3);
  }
}

// Goes through the ways an update can lack or refuse a map, checking the false result and the
// logged reason. The last case then supplies the missing map and expects the same object to
// recover.
TEST_F(DualFisheyeGl, MapFailuresAreLoggedAndAFailedFisheyeAlphaIsAskedAgain) {
  struct Case {
    const char* what;
    bool external, stitchOptimize, withUv, badSize;
    const char* log;
  } cases[] = {
      {"external, no uv map", true, false, false, false, "use external map perform dynamic stitch, but uv map is empty"},
      {"no stitcher", false, false, false, false, "no stitcher set"},
      {"uv map of the wrong size", false, false, true, true, "does not fit its 128x64 texture"},
      {"fisheye alpha without a stitcher", false, true, true, false, "no stitcher set, but require it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    setup.stitchOptimize = c.stitchOptimize;
    // Size for one lens; the map added further down is 16x8 because it holds both.
    setup.fisheyeAlphaMapWidth = setup.fisheyeAlphaMapHeight = 8;
    auto plane = add<DynamicStitchDoubleFisheyeStitchObject>(
        [&](DynamicStitchDoubleFisheyeStitchObject& o) { o.SetUseExternalMap(c.external); });
    // Choosing the external map means the object does not rely on a stitcher.
    EXPECT_EQ(plane->UsesDynamicStitcher(), !c.external);
    auto frame = test::MakeFrame(lensTextures(Upload::kRgba8, false));
    if (c.withUv) {
      // 128x32 instead of 128x64, to reach the size check.
      frame->AddSideData(c.badSize ? UvMap(kMapW, kMapH / 2) : UvMap());
      frame->AddSideData(AlphaMap());
    }
    // Created just before the update, so messages from building the object stay out of the text.
    test::CapturedLog log;
    EXPECT_FALSE(plane->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
    EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.text;
    // Only the fisheye alpha case goes on to the retry.
    if (!c.stitchOptimize) continue;
    // The next frame bringing the map has it uploaded.
    frame->AddSideData(Map(ImageCPUData::kOptStitchMap, 16, 8, 1, [](int, int, float* p) { *p = 1; }));
    // Counted after the failed update, so the comparison covers the retry alone. The frame now
    // carries three maps, and three uploads are expected.
    const int before = plane->Maps().uploads;
    EXPECT_TRUE(plane->UpdateMediaTextures(frame, zor::IdxTimed(0, 40.0)));
    EXPECT_EQ(plane->Maps().uploads, before + 3);
  }
}

// Turns on image fusion and colour adjustment for one lens and for two, and expects both requests
// to be ignored with a single lens.
TEST_F(DualFisheyeGl, SwitchesTakeEffectOnlyWithTwoLenses) {
  for (int lenses : {1, 2}) {
    SCOPED_TRACE(lenses);
    setup.offset = lenses == 2 ? stitch_rig::LensPairOffset()
                               : "1_192.000_192.000_190.000_0.000_0.000_0.000_384_384_12";
    // Built directly, without scene or Init: the switches are plain state and can be checked
    // without drawing.
    DynamicStitchDoubleFisheyeStitchObject plane(setup, "plane");
    test::CapturedLog log;
    plane.SetImageFusionEnable(true);
    plane.SetColorAdjustEnable(true);
    EXPECT_EQ(plane.Maps().lensCount, lenses);
    EXPECT_EQ(plane.UsesStitchFusion(), lenses == 2);
    EXPECT_EQ(plane.Maps().colorAdjustEnable, lenses == 2);
    // The comparison works both ways: the message must appear with two lenses and must be absent
    // with one.
    EXPECT_EQ(log.Text().find("enable image fusion ?  YES") != std::string::npos, lenses == 2) << log.text;
  }
}

// Looks at the stitched sphere from its inside with a perspective camera and checks the direction
// behind each pixel.
TEST_F(DualFisheyeGl, SphereShowsEachViewDirection) {
  struct Case {
    const char* what;
    Upload upload;
    bool split;
    glm::mat4 sphereRotation;
    double bound;
  } cases[] = {{"16-bit", Upload::kRgba16, false, glm::mat4(1.0f), kMapBound},
               {"16-bit, rotated", Upload::kRgba16, false, glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(1, 0.5f, 0)),
                kMapBound},
               {"16-bit, two textures", Upload::kRgba16, true, glm::mat4(1.0f), kMapBound},
               {"NV12", Upload::kNv12, false, glm::mat4(1.0f), 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
    setup.imageLayout = c.split ? ImageLayout::RESPECTIVE_2_IMAGES : ImageLayout::SINGLE_IMAGE;
    auto sphere = add<DynamicStatichDoubleFisheyeRenderObject>();
    auto frame = frameWithMaps(c.upload, c.split);
    ASSERT_TRUE(sphere->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
    sphere->SetSphereRotation(c.sphereRotation);
    // The sphere mesh meets the map half a turn about y from the world.
    const glm::dmat3 k = kHalfTurnY * glm::inverse(glm::dmat3(c.sphereRotation));
    const float fov = float(M_PI / 2);
    // Without sphere rotation the first yaw looks mainly into lens 0 and the second mainly into
    // lens 1, so both pictures are exercised.
    for (float yaw : {0.4f, 2.0f}) {
      Torvik::PerspectiveCamera camera(fov, 1.0f, "camera", glm::vec3(0, 1, 0));
      // Camera-to-world rotation: the pitch acts first, then the yaw. The same matrix turns the
      // expected rays below.
      const glm::mat4 view = glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 1, 0)) *
                             glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(1, 0, 0));
      camera.SetTransformMatrix(view);
      const Drawn d = test::DrawScene(engine, *scene, camera, 128, 128);
      // Half the image plane's width at distance 1, which is 1 for this 90 degree view.
      const double t = std::tan(fov / 2);
      int compared = 0;
      const double w = worst(d, [&](double u, double v) {
        // The ray through the pixel for a camera looking along -z: the image centre gives (0, 0,
        // -1). Width and height share t because the aspect is 1.
        return k * glm::dmat3(view) * glm::dvec3((2 * u - 1) * t, (2 * v - 1) * t, -1);
      }, &compared);
      EXPECT_GT(compared, 128 * 128 / 2);
      EXPECT_LT(w, c.bound);
    }
  }
}

// The export's road and the stitcher's give one picture: the object asks the
// lent stitcher once and leaves its maps on the frame for the next consumer.
TEST_F(DualFisheyeGl, PlaneThroughTheLentStitcherMatchesItsMapsAsSideData) {
  const stitch_rig::Material& m = stitch_rig::MaterialOf(stitch_rig::Pattern::kTestSrc2);
  // The map size must be the rig's, because the same numbers go to the stitcher below.
  setup.mapWidth = stitch_rig::kMapWidth;
  setup.mapHeight = stitch_rig::kMapHeight;
  test::FloatImage image;
  image.width = m.fisheye.cols, image.height = m.fisheye.rows;
  image.rgba.resize(size_t(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const cv::Vec3b p = m.fisheye.at<cv::Vec3b>(y, x);
      float* q = image.at(x, y);
      // The channels keep their stored order, and the sample below is made from the same bytes, so
      // the texture and the stitcher's input show the same picture.
      q[0] = p[0] / 255.0f, q[1] = p[1] / 255.0f, q[2] = p[2] / 255.0f, q[3] = 1.0f;
    }
  auto texture = test::MakeMediaTexture(g, image, Upload::kRgba8);
  auto sampled = stitch_rig::MakeFrame(m.fisheye, AV_PIX_FMT_RGB24, 1, 0.0);
  // The entry pairs the GPU texture with the sample made from the same picture, giving the
  // stitcher its own source.
  auto frame = std::make_shared<FrameTextureData>(
      std::vector<TextureData>{{texture, sampled->GetTextureData(0).sample, 0}});

  auto plane = add<DynamicStitchDoubleFisheyeStitchObject>();
  // Set after Init and before the first update, which is where the maps are requested.
  plane->stitcher_ = std::make_shared<DynamicStitcher>(setup.offset, setup.mapWidth, setup.mapHeight,
                                                       stitch_rig::kBlendAngle, 15);
  ASSERT_TRUE(plane->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
  // Fatal checks, because the second half draws from the maps the first object leaves on this
  // frame.
  ASSERT_TRUE(frame->HasSideData(ImageCPUData::kStitchUvMap));
  ASSERT_TRUE(frame->HasSideData(ImageCPUData::kStitchAlphaMap));
  Torvik::OrthographicCamera camera;
  camera.SetPosition(glm::vec3(0, 0, 1));
  const Drawn viaStitcher = test::DrawScene(engine, *scene, camera, 384, 192);

  scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  auto external = add<DynamicStitchDoubleFisheyeStitchObject>(
      [](DynamicStitchDoubleFisheyeStitchObject& o) { o.SetUseExternalMap(true); });
  // The same frame again, this time with its side data as the source of the maps.
  ASSERT_TRUE(external->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
  const Drawn viaSideData = test::DrawScene(engine, *scene, camera, 384, 192);
  // Exact equality is intended: the same texture and the same maps must give the same values in
  // both draws.
  EXPECT_EQ(viaStitcher.rgba, viaSideData.rgba);
  double sum = 0;
  for (float v : viaStitcher.rgba) sum += v;
  EXPECT_GT(sum / viaStitcher.rgba.size(), 0.2);  // the pattern, not black
}

// Maps an output coordinate to the place it reads in the 4:3 view. The centre and the borders stay
// fixed, since the sine and the product in y vanish there. (0.75, 0.5) reads from (0.783, 0.5),
// further out, while (0.5, 0.75) reads from (0.5, 0.739), nearer the centre.
glm::dvec2 CompressMap(glm::dvec2 c) {
  const double x = 2 * c.x - 1, y = 2 * c.y - 1;
  return {c.x + 0.5 * 0.0659716576 * std::sin(M_PI * x),
          c.y + 0.5 * y * (y + 1) * (y - 1) * (0.0782371908 * x * x + 0.0580854900)};
}

// Draws the two-pass view and compares it with a CPU resampling of the same stitched sphere, so
// the compress map is tested apart from the stitching.
TEST_F(DualFisheyeGl, PovStitchDrawsTheFourByThreeViewThroughTheCompressMap) {
  setup.povMode = RenderModelType::ASPECT_4x3_TO_16x9;
  auto pov = std::make_shared<PovDynamicStitchSingleFisheyeRenderObject>(setup, "PovDynamicStitchObject");
  pov->SetPovMode(true);
  scene->AddChild(pov);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  auto frame = frameWithMaps(Upload::kRgba16, false);
  ASSERT_TRUE(pov->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
  Torvik::PerspectiveCamera camera(1.2f, 1.3333334f, "camera", glm::vec3(0, 1, 0));
  camera.SetTransformMatrix(glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)));
  const Drawn out = test::DrawScene(engine, *scene, camera, 192, 108);
  // The first pass is 4:3 at the output's width: 192 * 3 / 4 = 144 rows, although the output has
  // 108.
  EXPECT_EQ(pov->QuadFsParams(), glm::vec4(192, 144, 0, 0));

  // Reference: the stitched sphere drawn straight with the 4:3 camera.
  auto plainScene = std::make_shared<Torvik::Scene>("plain", glm::vec3(0, 1, 0));
  // Shares the frame and camera with the object under test, so differences can come only from the
  // compress pass and its resampling.
  auto plain = std::make_shared<DynamicStatichDoubleFisheyeRenderObject>(setup, "plain");
  plainScene->AddChild(plain);
  ASSERT_EQ(plainScene->Init(engine.ctx()), 0);
  ASSERT_TRUE(plain->UpdateMediaTextures(frame, zor::IdxTimed(0, 0.0)));
  // Same size as the first pass, so texel positions agree with those the compress pass samples.
  const Drawn view = test::DrawScene(engine, *plainScene, camera, 192, 144);
  double worst = 0;
  int compared = 0;
  for (int y = 2; y < out.height - 2; ++y)
    for (int x = 2; x < out.width - 2; ++x) {
      const glm::dvec2 w = CompressMap({(x + 0.5) / out.width, (y + 0.5) / out.height});
      // Moves from texture coordinates to pixel indices, whose centres lie at half steps. A w.x of
      // 0.5 gives 95.5, an equal mix of columns 95 and 96.
      const double sx = w.x * view.width - 0.5, sy = w.y * view.height - 0.5;
      const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
      // Leaves room for the right and lower neighbours and keeps away from the view's edge.
      if (ix < 1 || iy < 1 || ix >= view.width - 2 || iy >= view.height - 2) continue;
      const double fx = sx - ix, fy = sy - iy;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        // Bilinear mix of the four neighbours, as a linear sampler would compute it.
        const double want = (1 - fy) * ((1 - fx) * view.at(ix, iy)[c] + fx * view.at(ix + 1, iy)[c]) +
                            fy * ((1 - fx) * view.at(ix, iy + 1)[c] + fx * view.at(ix + 1, iy + 1)[c]);
        // Expressed in 8-bit steps, the unit of the limit below.
        worst = std::max(worst, std::fabs(out.at(x, y)[c] - want) * 255);
      }
    }
  EXPECT_GT(compared, 192 * 108 / 2);
  EXPECT_LT(worst, 3.0);  // the pass is 8-bit
}

}  // namespace
}  // namespace kovrender
