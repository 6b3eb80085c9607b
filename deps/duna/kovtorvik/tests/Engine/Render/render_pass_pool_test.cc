/*
 * Checks how a pool of offscreen render passes hands items out, takes them back and frees them, on
 * a live GL context. The tests watch three things: the pool's idle list, the container's count of
 * live passes, and whether GL still knows a framebuffer name. Framebuffer names are read while
 * their pass is alive and tested after CommitFrame, since that is where the tests expect a
 * deletion to have reached GL.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Render/RenderPassPool.h"
#include "offscreen_engine.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace render_pass_pool_test {

const TextureWrapMode::Code clamp = TextureWrapMode::ClampToEdge;
const TextureFilterMode::Code linear = TextureFilterMode::Linear;

// Slots in use across the engine's whole container, so passes held by a caller count as well as
// the idle ones.
int32_t numPasses(test::OffscreenEngine& fx) {
  return fx.container().RenderPassPool().Size() - fx.container().RenderPassPool().NumFreeSlots();
}

// The pass must still be alive, because the looked-up pointer is dereferenced unchecked. Tests
// that expect a deletion therefore save the GL name beforehand.
GLuint framebufferOf(test::OffscreenEngine& fx, const RenderPassItem& item) {
  return fx.pass(item.PassId)->glFramebuffer;
}

TEST(RenderPassPool, ReturnedPassIsReusedWithoutCreating) {
  test::OffscreenEngine fx;
  RenderPassPool pool(fx.ctx(), 1);
  RenderPassItem first = pool.FetchRenderPass(64, 32, true, false, clamp, linear);
  ASSERT_NE(fx.pass(first.PassId), nullptr);
  EXPECT_EQ(numPasses(fx), 1);
  const _priv::texture* tex = fx.texture(first.PassSetup.ColorAttachments[0].Texture);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->textureAttrs.Width, 64);
  EXPECT_EQ(tex->textureAttrs.Height, 32);
  EXPECT_EQ(tex->textureAttrs.ColorFormat, PixelFormat::RGBA8);
  EXPECT_EQ(tex->textureAttrs.DepthFormat, PixelFormat::DEPTH);
  EXPECT_NE(tex->glDepthRenderbuffer, 0u);
  glBindTexture(GL_TEXTURE_2D, tex->glTextures[0]);
  GLint wrap = 0, minFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(minFilter, GL_LINEAR);
  // Colour and depth share one texture id: the same texture object carries the depth renderbuffer
  // checked above.
  EXPECT_EQ(first.PassSetup.DepthStencilTexture, first.PassSetup.ColorAttachments[0].Texture);

  pool.ReturnRenderPass(first);
  RenderPassItem second = pool.FetchRenderPass(64, 32, true, false, clamp, linear);
  EXPECT_EQ(second.PassId, first.PassId);
  EXPECT_EQ(numPasses(fx), 1);
  // A fetch that matches takes the item out of the idle list, so it cannot be handed out twice.
  EXPECT_TRUE(pool.IdleItems().empty());

  RenderPassItem flat = pool.FetchRenderPass(64, 32, false, false, clamp, linear);
  EXPECT_NE(flat.PassId, first.PassId);
  EXPECT_FALSE(flat.PassSetup.DepthStencilTexture.IsValid());
}

TEST(RenderPassPool, NonMatchingFetchEvictsOnlyTheOldestAtCapacity) {
  test::OffscreenEngine fx;
  RenderPassPool pool(fx.ctx(), 1);
  RenderPassItem a = pool.FetchRenderPass(16, 16, false, false, clamp, linear);
  RenderPassItem b = pool.FetchRenderPass(16, 16, false, false, clamp, linear);
  EXPECT_NE(a.PassId, b.PassId);
  const GLuint fbA = framebufferOf(fx, a);
  const GLuint fbB = framebufferOf(fx, b);
  // The return order sets the age: a becomes the oldest idle item and so the one to be evicted.
  pool.ReturnRenderPass(a);
  pool.ReturnRenderPass(b);
  EXPECT_EQ(pool.IdleItems().size(), 2u);  // returning never evicts
  // Committing here shows that a frame change alone deletes nothing, even with two idle items at
  // capacity 1.
  fx.gfx()->CommitFrame();
  EXPECT_TRUE(glIsFramebuffer(fbA));

  // One row taller than both idle passes, so neither matches. The fetch creates a pass and evicts
  // a, taking the idle list from 2 to 1.
  RenderPassItem c = pool.FetchRenderPass(16, 17, false, false, clamp, linear);
  ASSERT_EQ(pool.IdleItems().size(), 1u);
  EXPECT_EQ(pool.IdleItems().front().PassId, b.PassId);
  fx.gfx()->CommitFrame();
  EXPECT_FALSE(glIsFramebuffer(fbA));
  EXPECT_TRUE(glIsFramebuffer(fbB));
  EXPECT_NE(fx.pass(c.PassId), nullptr);
}

TEST(RenderPassPool, MatchTakesSamplingWrapAndFilter) {
  test::OffscreenEngine fx;
  // Four kinds end up idle, well under the capacity of 10, so eviction cannot disturb the counts.
  RenderPassPool pool(fx.ctx(), 10);
  // Leaves one idle clamp, linear, single-sample pass. Each case below differs from it in exactly
  // one property and must therefore create a new pass.
  pool.ReturnRenderPass(pool.FetchRenderPass(8, 8, false, false, clamp, linear));
  struct Case {
    bool msaa;
    TextureWrapMode::Code wrap;
    TextureFilterMode::Code filter;
  } cases[] = {
      {false, TextureWrapMode::Repeat, linear},
      {false, clamp, TextureFilterMode::Nearest},
      {true, clamp, linear},
  };
  for (const Case& c : cases) {
    const int32_t before = numPasses(fx);
    RenderPassItem item = pool.FetchRenderPass(8, 8, false, c.msaa, c.wrap, c.filter);
    EXPECT_EQ(numPasses(fx), before + 1);
    EXPECT_EQ(item.TexSetup.Sampler.WrapV, c.wrap);
    EXPECT_EQ(fx.texture(item.PassSetup.ColorAttachments[0].Texture)->textureAttrs.SampleCount, c.msaa ? 4 : 1);
    pool.ReturnRenderPass(item);
  }
  // Each kind is found again without a new pass.
  const int32_t before = numPasses(fx);
  for (const Case& c : cases) pool.ReturnRenderPass(pool.FetchRenderPass(8, 8, false, c.msaa, c.wrap, c.filter));
  EXPECT_EQ(numPasses(fx), before);
}

// A 4x pass resolves at EndPass: ReadFrame sees the cleared colour.
TEST(RenderPassPool, MultisampledPassResolves) {
  test::OffscreenEngine fx;
  ASSERT_TRUE(fx.gfx()->QueryFeature(GfxFeature::MultisampleTargets));
  RenderPassPool pool(fx.ctx(), 2);
  RenderPassItem item = pool.FetchRenderPass(8, 4, true, true, clamp, linear);
  const _priv::texture* tex = fx.texture(item.PassSetup.ColorAttachments[0].Texture);
  ASSERT_NE(tex, nullptr);
  EXPECT_NE(tex->glMSAARenderbuffer, 0u);
  fx.gfx()->BeginPass(item.PassId, PassAction::Clear(glm::vec4(0.2f, 0.4f, 0.6f, 1.0f)));
  fx.gfx()->EndPass();
  const std::vector<uint8_t> px = test::ReadPixels(fx.gfx(), item.PassId, 8, 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    // The clear colour in bytes: 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153. The number
    // printed on failure is the pixel index.
    ASSERT_EQ(std::vector<uint8_t>(px.begin() + i, px.begin() + i + 4), (std::vector<uint8_t>{51, 102, 153, 255}))
        << i / 4;
  }
  pool.ReturnRenderPass(item);
}

TEST(RenderPassPool, PurgeAndDestructorFreeEveryIdlePass) {
  test::OffscreenEngine fx;
  std::vector<GLuint> idle;
  GLuint heldFb = 0;
  {
    RenderPassPool pool(fx.ctx(), 2);
    RenderPassItem a = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    RenderPassItem b = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    RenderPassItem held = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    heldFb = framebufferOf(fx, held);
    idle = {framebufferOf(fx, a), framebufferOf(fx, b)};
    pool.ReturnRenderPass(a);
    pool.ReturnRenderPass(b);
    pool.PurgeUnusedRenderPasses();
    EXPECT_TRUE(pool.IdleItems().empty());
    fx.gfx()->CommitFrame();
    for (GLuint fb : idle) EXPECT_FALSE(glIsFramebuffer(fb));
    // Put back after the purge, so it is still idle when the closing brace runs the pool's
    // destructor.
    RenderPassItem c = pool.FetchRenderPass(4, 4, false, false, clamp, linear);
    idle.push_back(framebufferOf(fx, c));
    pool.ReturnRenderPass(c);
  }
  fx.gfx()->CommitFrame();
  EXPECT_FALSE(glIsFramebuffer(idle.back()));
  EXPECT_TRUE(glIsFramebuffer(heldFb));  // the pass still held by its user
  // Only the held pass is left in the container; its owner never gave it back, so neither purge
  // nor destructor reached it.
  EXPECT_EQ(numPasses(fx), 1);
}

TEST(RenderPassPool, DestroyedAfterDiscardTouchesNothing) {
  test::OffscreenEngine fx;
  {
    RenderPassPool pool(fx.ctx(), 1);
    pool.ReturnRenderPass(pool.FetchRenderPass(4, 4, false, false, clamp, linear));
    // Discarding inside the block makes the pool's destructor run afterwards, with an idle item
    // still in its list.
    fx.gfx()->Discard();
  }
  EXPECT_FALSE(fx.gfx()->IsValid());
}

TEST(RenderPassPoolDeath, NoContext) {
  // A null context is accepted at construction; the assertion fires on the first fetch.
  RenderPassPool pool(nullptr, 1);
  EXPECT_TORVIK_DEATH(pool.FetchRenderPass(4, 4, false, false, clamp, linear), "TORVIK ASSERT: this->appContext_");
}

}  // namespace render_pass_pool_test
}  // namespace Torvik
