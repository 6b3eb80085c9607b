// Speed of the dual-fisheye stitch on the export's road: a 3840 x 1920
// side-by-side lens pair stitched into a 3840 x 1920 panorama through maps
// handed over as side data, drawn and read back once per frame, beside
// Debian's ffmpeg stitching the same size with v360=dfisheye:e (minus the
// cost of making its source frames). Run by hand; prints both figures.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "dynamic_stitch_double_fisheye.h"
#include "image_cpu_data.h"
#include "render_test_util.h"
#include "stitch_rig.h"

namespace kovrender {
namespace {

constexpr int kWidth = 3840, kHeight = 1920, kFrames = 20, kMapW = 512, kMapH = 256;
// Half of a 200 degree lens, in radians. It must agree with the ih_fov and iv_fov given to ffmpeg
// below, or the two sides stitch different pictures.
constexpr double kHalfFov = 100.0 * M_PI / 180.0;

// Runs the command through the shell and returns its wall time, or -1 if it did not exit with
// success.
double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fills a float map by calling fill once per texel with that texel's viewing direction. The
// two-lens map takes 512 * 256 * 4 * 4 bytes, about 2 MB.
std::shared_ptr<ImageCPUData> Map(ImageCPUData::Usage usage, int channels,
                                  const std::function<void(glm::dvec3, float*)>& fill) {
  brenk::WritableBufferRef buffer(kMapW * kMapH * channels * int(sizeof(float)));
  float* out = reinterpret_cast<float*>(buffer.WritableData());
  for (int j = 0; j < kMapH; ++j)
    for (int i = 0; i < kMapW; ++i) {
      // Columns divide by the full width, because column 512 would repeat column 0. Rows divide by
      // the height less one, so the first and last row lie exactly on the poles.
      const double theta = 2 * M_PI * i / kMapW, phi = M_PI * j / (kMapH - 1);
      fill(glm::dvec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)),
           out + (size_t(j) * kMapW + i) * channels);
    }
  // The buffer is moved away here, so out must not be used after this point.
  return std::make_shared<ImageCPUData>(usage, brenk::ReadOnlyBufferRef(std::move(buffer)), kMapW, kMapH);
}

// Two equidistant lenses back to back, lens 0 along +z.
glm::dvec2 LensUv(int lens, glm::dvec3 d) {
  // A half turn about the y axis makes lens 1 look along -z and lets both lenses share the formula
  // below.
  if (lens == 1) d = glm::dvec3(-d.x, d.y, -d.z);
  // The radius grows evenly with the angle from the axis and reaches 0.5 at 100 degrees. Rounding
  // can push d.z just past 1, where acos would give NaN, hence the clamp.
  const double r = std::acos(std::clamp(d.z, -1.0, 1.0)) / kHalfFov * 0.5, az = std::atan2(d.y, d.x);
  // Each lens fills one half of the width. The direction (1, 0, 0) is 90 degrees off both axes, so
  // r is 0.45; lens 0 gives u = 0.475 and lens 1 gives 0.525, both with v = 0.5.
  return glm::dvec2((0.5 + r * std::cos(az) + lens) * 0.5, 0.5 + r * std::sin(az));
}

TEST(DualFisheyeStitchBenchmark, SideDataMapsDrawAndReadBack) {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  ASSERT_TRUE(g->IsValid());
  FisheyeObjectSetup setup;
  setup.offset = stitch_rig::LensPairOffset();  // two lenses: the blend map is uploaded too
  setup.mapWidth = kMapW;
  setup.mapHeight = kMapH;
  auto scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  auto plane = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(setup, "DynamicStitchDoubleFisheyeStitchObject");
  plane->SetUseExternalMap(true);
  ASSERT_EQ(plane->Maps().lensCount, 2);
  scene->AddChild(plane);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  auto texture = test::MakeMediaTexture(
      g, test::PaintDirections(kWidth, kHeight, [](double u, double v) { return glm::dvec3(u, v, 1.0 - u); }),
      test::Upload::kRgba8);
  // Computed once, before the clock starts, so filling the maps is not part of the measured time.
  const auto uv = Map(ImageCPUData::kStitchUvMap, 4, [](glm::dvec3 d, float* p) {
    const glm::dvec2 l = LensUv(0, d), r = LensUv(1, d);
    p[0] = float(l.x), p[1] = float(l.y), p[2] = float(r.x), p[3] = float(r.y);
  });
  // A ramp across the seam: 1 from d.z = 0.1 upwards, 0 from -0.1 downwards and 0.75 at 0.05. The
  // band reaches about 5.7 degrees to either side.
  const auto alpha = Map(ImageCPUData::kStitchAlphaMap, 1,
                         [](glm::dvec3 d, float* p) { *p = float(std::clamp(0.5 + 5 * d.z, 0.0, 1.0)); });
  Torvik::OrthographicCamera camera;
  camera.SetPosition(glm::vec3(0, 0, 1));
  // Resources made between the push and the pop carry one label, by which they are destroyed
  // together after the loop.
  g->PushResourceLabel();
  Torvik::test::Pass target = Torvik::test::MakePass(g, kWidth, kHeight, Torvik::PixelFormat::RGBA8, 1, true);
  const Torvik::ResourceLabel label = g->PopResourceLabel();
  std::vector<uint8_t> pixels;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    // Each round hands over a new frame that shares the same texture and maps.
    auto frame = test::MakeFrame({texture});
    frame->AddSideData(uv);
    frame->AddSideData(alpha);
    ASSERT_TRUE(plane->UpdateMediaTextures(frame, zor::IdxTimed(0, i * 33.0)));
    scene->viewportRect_ = {0, 0, kWidth, kHeight};
    scene->OnBeforeRender(&camera, glm::vec4(0, 0, kWidth, kHeight));
    g->BeginPass(target.pass, Torvik::PassAction::Clear(glm::vec4(0)));
    scene->OnRender(&camera);
    scene->OnAfterRender(&camera);
    g->EndPass();
    // The pixels must be in memory before this returns, so the time includes finishing the draw
    // and not just submitting it.
    pixels = Torvik::test::ReadPixels(g, target.pass, kWidth, kHeight);
    g->CommitFrame();
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames;
  g->DestroyResources(label);

  const std::string source = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=" + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight) + ":r=30 -frames:v " + std::to_string(kFrames) + " -pix_fmt rgba";
  // The same source without the filter. Subtracting its time also removes the start-up of the
  // process, which both runs have in common.
  const double plain = Seconds(source + " -f null -");
  const double stitched = Seconds(source + " -vf v360=dfisheye:e:ih_fov=200:iv_fov=200 -f null -");
  std::printf("dual-fisheye stitch, %dx%d lens pair to %dx%d panorama, %dx%d side-data maps, %d frames\n", kWidth,
              kHeight, kWidth, kHeight, kMapW, kMapH, kFrames);
  std::printf("  DynamicStitchDoubleFisheyeStitchObject upload + draw + read-back: %.1f ms per frame\n", ours * 1000);
  // A run that failed returned -1, and a difference made from it would mean nothing, so the
  // comparison is then left out.
  if (plain >= 0 && stitched >= 0)
    std::printf("  ffmpeg v360=dfisheye:e (source frames' cost removed): %.1f ms per frame\n",
                (stitched - plain) / kFrames * 1000);
}

}  // namespace
}  // namespace kovrender
