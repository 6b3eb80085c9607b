// Speed of the equirectangular plane: a 3840 x 1920 panorama turned by a
// rotation, drawn and read back once per frame, beside Debian's ffmpeg
// turning the same size by the same angles with its v360 filter (minus the
// cost of making its source frames). Run by hand; prints both figures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Engine/Base/OrthographicCamera.h"
#include "equi_render_object.h"
#include "render_test_util.h"

namespace kovrender {
namespace {

// Both sides of the comparison use these values. kFrames is the loop count here and the -frames:v
// count for ffmpeg, and it divides both totals.
constexpr int kWidth = 3840, kHeight = 1920, kFrames = 20;
constexpr float kYawDeg = 40.0f, kPitchDeg = 17.0f;

// Times a shell command by wall clock, process start included. A non-zero exit gives -1, so a
// caller must test the result before doing sums with it.
double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(EquiPlaneBenchmark, RotatedPanoramaDrawAndReadBack) {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  ASSERT_TRUE(g->IsValid());
  auto scene = std::make_shared<Torvik::Scene>("scene", glm::vec3(0, 1, 0));
  auto plane = std::make_shared<EquiPlaneRenderObject>(EquiObjectSetup(), "EquiPlaneRenderObject");
  scene->AddChild(plane);
  ASSERT_EQ(scene->Init(engine.ctx()), 0);
  // With column vectors the right-hand matrix acts first, so the sphere is pitched by 17 degrees
  // and then yawed by 40.
  plane->SetSphereRotation(glm::rotate(glm::mat4(1.0f), glm::radians(kYawDeg), glm::vec3(0, 1, 0)) *
                           glm::rotate(glm::mat4(1.0f), glm::radians(kPitchDeg), glm::vec3(1, 0, 0)));
  auto texture = test::MakeMediaTexture(g, test::PaintDirections(kWidth, kHeight, test::EquiDirection),
                                        test::Upload::kRgba8);
  Torvik::OrthographicCamera camera;
  camera.SetPosition(glm::vec3(0, 0, 1));
  // The label groups whatever MakePass creates, so the single DestroyResources call after the loop
  // frees it.
  g->PushResourceLabel();
  Torvik::test::Pass target = Torvik::test::MakePass(g, kWidth, kHeight, Torvik::PixelFormat::RGBA8, 1, true);
  const Torvik::ResourceLabel label = g->PopResourceLabel();
  std::vector<uint8_t> pixels;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    // The texture was painted and created before the clock started, so neither cost is in the
    // figure. Only the frame time moves on, by 33.0 per round.
    ASSERT_TRUE(plane->UpdateMediaTextures(test::MakeFrame({texture}), zor::IdxTimed(0, i * 33.0)));
    scene->viewportRect_ = {0, 0, kWidth, kHeight};
    scene->OnBeforeRender(&camera, glm::vec4(0, 0, kWidth, kHeight));
    g->BeginPass(target.pass, Torvik::PassAction::Clear(glm::vec4(0)));
    scene->OnRender(&camera);
    scene->OnAfterRender(&camera);
    g->EndPass();
    // Reading back belongs inside the timed loop: the pixels can only be handed over once the
    // drawing has finished, so the GPU's work is counted too.
    pixels = Torvik::test::ReadPixels(g, target.pass, kWidth, kHeight);
    g->CommitFrame();
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames;
  g->DestroyResources(label);

  // Both ffmpeg runs share this source, so subtracting them cancels process start and frame
  // generation. The null output discards the frames.
  const std::string source = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=" + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight) + ":r=30 -frames:v " + std::to_string(kFrames) + " -pix_fmt rgba";
  const double plain = Seconds(source + " -f null -");
  char v360[128];
  std::snprintf(v360, sizeof(v360), " -vf v360=e:e:yaw=%.1f:pitch=%.1f -f null -", kYawDeg, kPitchDeg);
  const double turned = Seconds(source + v360);
  std::printf("equirectangular plane, %dx%d, rotation yaw %.0f pitch %.0f degrees, %d frames\n", kWidth, kHeight,
              kYawDeg, kPitchDeg, kFrames);
  std::printf("  EquiPlaneRenderObject draw + read-back: %.1f ms per frame\n", ours * 1000);
  // If either run failed, the ffmpeg line is left out and the test still passes. For example, 1.0
  // s plain and 3.0 s turned give 2.0 / 20 * 1000 = 100 ms per frame.
  if (plain >= 0 && turned >= 0)
    std::printf("  ffmpeg v360=e:e (source frames' cost removed): %.1f ms per frame\n",
                (turned - plain) / kFrames * 1000);
}

}  // namespace
}  // namespace kovrender
