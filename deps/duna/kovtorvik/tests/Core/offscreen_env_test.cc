// Engines on worker threads, the surface pool's limit, and teardown cycles.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "offscreen_engine.h"

namespace Torvik {
namespace {

// Each thread clears and draws its own colour over many frames; the pictures
// never mix.
TEST(OffscreenEnv, WorkerThreadsRenderWithoutCrossTalk) {
  const int kThreads = 4;
  std::atomic<int> ready{0};
  std::vector<int> failures(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t, &ready, &failures] {
      OffscreenEnv env(t % 2 == 1, nullptr, false);
      Gfx* g = env.appContext()->gfx();
      if (!g->IsValid()) return;
      const uint8_t level = static_cast<uint8_t>(40 + 50 * t);
      const glm::vec4 color(level / 255.0f, 1.0f - level / 255.0f, 0.0f, 1.0f);
      const Id pip = g->CreateResource(
          PipelineSetup::FromLayoutAndShader(test::QuadLayout(), g->CreateResource(test::ColorShaderSetup())));
      const Id quad = test::QuadMesh(g, -1, -1, 1, 1);
      const test::Pass pass = test::MakePass(g, 16, 16);
      ready++;
      while (ready < kThreads) std::this_thread::yield();
      int bad = 0;
      for (int frame = 0; frame < 30; frame++) {
        g->BeginPass(pass.pass, PassAction::Clear(glm::vec4(0, 0, 1, 1)));
        test::ApplyState(g, pip, quad);
        g->applyUniformBlock(ShaderStage::FS, 0, 7, reinterpret_cast<const uint8_t*>(&color[0]), 16);
        g->Draw(0, 1);
        g->EndPass();
        const std::vector<uint8_t> px = test::ReadPixels(g, pass.pass, 16, 16);
        for (size_t i = 0; i < px.size(); i += 4) {
          if (px[i] != level || px[i + 1] != 255 - level || px[i + 2] != 0) bad++;
        }
        g->CommitFrame();
      }
      failures[t] = bad;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// The pool holds 10 plain and 5 multisampled surfaces.
TEST(OffscreenEnv, SixteenthEngineWithToleranceIsInvalid) {
  std::vector<std::unique_ptr<OffscreenEnv>> envs;
  for (int i = 0; i < 15; i++) {
    envs.emplace_back(new OffscreenEnv(i >= 10, nullptr, false));
    ASSERT_TRUE(envs.back()->appContext()->gfx()->IsValid()) << i;
  }
  test::ClearLog();
  for (bool multisample : {false, true}) {
    OffscreenEnv extra(multisample, nullptr, true);
    EXPECT_FALSE(extra.appContext()->gfx()->IsValid());
  }
  EXPECT_TRUE(test::Logged("Offscreen surface resource insufficient!\n"));
  EXPECT_TRUE(test::Logged("Gfx::Setup failed. DisplayManager is invalid.\n"));
  // Each engine goes with its own context current.
  while (!envs.empty()) {
    Gfx* g = envs.back()->appContext()->gfx();
    ASSERT_TRUE(test::MakeCurrent(g->NativeContext(), test::StateOf(g)->displayManager.Surface()));
    envs.pop_back();
  }
}

// Engines that share objects with a long-lived one: after teardown none of
// their GL names is left in the share group, and no surface is kept (a kept
// surface would end the process after 15 cycles).
TEST(OffscreenEnv, SetupTeardownCyclesLeakNothing) {
  test::OffscreenEngine host;
  std::vector<GLuint> textures, buffers;
  for (int cycle = 0; cycle < 100; cycle++) {
    OffscreenEnv env(cycle % 2 == 0, host.ctx(), false);
    Gfx* g = env.appContext()->gfx();
    ASSERT_TRUE(g->IsValid()) << cycle;
    const test::Pass pass = test::MakePass(g, 8, 8);
    const Id mesh = test::QuadMesh(g, -1, -1, 1, 1);
    g->CreateOrGetResourceFromCache(test::ColorShaderSetup());
    textures.push_back(test::StateOf(g)->resourceContainer.TexturePool().Lookup(pass.texture)->glTextures[0]);
    buffers.push_back(test::StateOf(g)->resourceContainer.MeshPool().Lookup(mesh)->buffers[0].glBuffers[0]);
  }
  ASSERT_TRUE(host.makeCurrent());
  for (GLuint name : textures) EXPECT_FALSE(glIsTexture(name)) << name;
  for (GLuint name : buffers) EXPECT_FALSE(glIsBuffer(name)) << name;
}

TEST(OffscreenEnv, ExportRendererForm) {
  OffscreenEnv env(nullptr, nullptr, 0, 0, true, 4);
  Gfx* g = env.appContext()->gfx();
  ASSERT_TRUE(g->IsValid());
  EXPECT_EQ(g->GfxSetup().SampleCount, 4);
  EXPECT_EQ(g->GfxSetup().DepthFormat, PixelFormat::DEPTH);
  EXPECT_TRUE(g->GfxSetup().IsOffscreen);
  EXPECT_NE(env.appContext()->PlatformData(), nullptr);
}

}  // namespace
}  // namespace Torvik
