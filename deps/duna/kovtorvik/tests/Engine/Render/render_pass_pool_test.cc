#include <gtest/gtest.h>

#include "Engine/Render/RenderPassPool.h"
#include "fake_gfx.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace render_pass_pool_test {

const TextureWrapMode::Code clamp = TextureWrapMode::ClampToEdge;
const TextureFilterMode::Code linear = TextureFilterMode::Linear;

TEST(RenderPassPool, ReturnedPassIsReusedWithoutCreating) {
  test::FakeContext fx;
  RenderPassPool pool(fx.ctx(), 1);
  RenderPassItem first = pool.FetchRenderPass(64, 32, true, false, clamp, linear);
  ASSERT_EQ(fx.rec().NumCreated(), 2);
  const test::FakeResource* tex = fx.rec().Find(first.PassSetup.ColorAttachments[0].Texture);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->tex.Width, 64);
  EXPECT_EQ(tex->tex.Height, 32);
  EXPECT_EQ(tex->tex.ColorFormat, PixelFormat::RGBA8);
  EXPECT_EQ(tex->tex.DepthFormat, PixelFormat::DEPTH);
  EXPECT_EQ(tex->tex.SampleCount, 1);
  EXPECT_EQ(tex->tex.Sampler.WrapU, clamp);
  EXPECT_EQ(tex->tex.Sampler.MinFilter, linear);
  EXPECT_EQ(tex->tex.Sampler.MagFilter, linear);
  EXPECT_EQ(first.PassSetup.DepthStencilTexture, tex->id);
  EXPECT_EQ(fx.rec().Find(first.PassId)->label, first.Label);
  EXPECT_EQ(tex->label, first.Label);

  pool.ReturnRenderPass(first);
  RenderPassItem second = pool.FetchRenderPass(64, 32, true, false, clamp, linear);
  EXPECT_EQ(second.PassId, first.PassId);
  EXPECT_EQ(fx.rec().NumCreated(), 2);
  EXPECT_TRUE(pool.IdleItems().empty());

  RenderPassItem flat = pool.FetchRenderPass(64, 32, false, false, clamp, linear);
  EXPECT_NE(flat.PassId, first.PassId);
  EXPECT_FALSE(flat.PassSetup.DepthStencilTexture.IsValid());
}

TEST(RenderPassPool, NonMatchingFetchEvictsOnlyTheOldestAtCapacity) {
  test::FakeContext fx;
  RenderPassPool pool(fx.ctx(), 1);
  RenderPassItem a = pool.FetchRenderPass(16, 16, false, false, clamp, linear);
  RenderPassItem b = pool.FetchRenderPass(16, 16, false, false, clamp, linear);
  EXPECT_NE(a.PassId, b.PassId);
  pool.ReturnRenderPass(a);
  pool.ReturnRenderPass(b);
  EXPECT_EQ(pool.IdleItems().size(), 2u);  // returning never evicts
  EXPECT_TRUE(fx.rec().destroyCalls.empty());

  RenderPassItem c = pool.FetchRenderPass(16, 17, false, false, clamp, linear);
  EXPECT_EQ(fx.rec().destroyCalls, (std::vector<ResourceLabel>{a.Label}));
  ASSERT_EQ(pool.IdleItems().size(), 1u);
  EXPECT_EQ(pool.IdleItems().front().PassId, b.PassId);
  // Evicted before the new pass was made.
  EXPECT_GT(fx.rec().Find(c.PassId)->id.SlotIndex, fx.rec().Find(b.PassId)->id.SlotIndex);
}

TEST(RenderPassPool, MatchTakesSamplingWrapAndFilter) {
  test::FakeContext fx;
  RenderPassPool pool(fx.ctx(), 10);
  pool.ReturnRenderPass(pool.FetchRenderPass(8, 8, false, false, clamp, linear));
  struct Case {
    bool msaa;
    TextureWrapMode::Code wrap;
    TextureFilterMode::Code filter;
    bool reused;
  } cases[] = {
      {false, TextureWrapMode::Repeat, linear, false},
      {false, clamp, TextureFilterMode::Nearest, false},
      {true, clamp, linear, false},
  };
  for (const Case& c : cases) {
    const int before = fx.rec().NumCreated();
    RenderPassItem item = pool.FetchRenderPass(8, 8, false, c.msaa, c.wrap, c.filter);
    EXPECT_EQ(fx.rec().NumCreated() == before, c.reused);
    EXPECT_EQ(item.TexSetup.Sampler.WrapV, c.wrap);
    EXPECT_EQ(item.TexSetup.SampleCount, c.msaa ? 4 : 1);
    pool.ReturnRenderPass(item);
  }

  // Without multisampled targets an msaa request gets, and matches, one sample.
  fx.rec().multisampleTargets = false;
  const int before = fx.rec().NumCreated();
  RenderPassItem single = pool.FetchRenderPass(8, 8, false, true, clamp, linear);
  EXPECT_EQ(fx.rec().NumCreated(), before);
  EXPECT_EQ(single.TexSetup.SampleCount, 1);
}

TEST(RenderPassPool, PurgeAndDestructorFreeEveryIdlePass) {
  test::FakeContext fx;
  std::vector<ResourceLabel> labels;
  {
    RenderPassPool pool(fx.ctx(), 2);
    RenderPassItem a = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    RenderPassItem b = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    RenderPassItem held = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    pool.ReturnRenderPass(a);
    pool.ReturnRenderPass(b);
    pool.PurgeUnusedRenderPasses();
    EXPECT_TRUE(pool.IdleItems().empty());
    EXPECT_EQ(fx.rec().destroyCalls, (std::vector<ResourceLabel>{a.Label, b.Label}));
    RenderPassItem c = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    pool.ReturnRenderPass(c);
    labels = {a.Label, b.Label, c.Label};
  }
  EXPECT_EQ(fx.rec().destroyCalls, labels);
  fx.gfx()->CommitFrame();
  EXPECT_EQ(fx.rec().NumAlive(), 2);  // the pass still held by its user
}

TEST(RenderPassPool, DestroyedAfterDiscardTouchesNothing) {
  test::FakeContext fx;
  {
    RenderPassPool pool(fx.ctx(), 1);
    pool.ReturnRenderPass(pool.FetchRenderPass(4, 4, false, false, clamp, linear));
    fx.gfx()->Discard();
  }
  fx.gfx()->Setup(GfxSetup());
  EXPECT_TRUE(fx.rec().destroyCalls.empty());
}

TEST(RenderPassPoolDeath, NoContext) {
  RenderPassPool pool(nullptr, 1);
  EXPECT_TORVIK_DEATH(pool.FetchRenderPass(4, 4, false, false, clamp, linear), "TORVIK ASSERT: this->appContext_");
}

}  // namespace render_pass_pool_test
}  // namespace Torvik
