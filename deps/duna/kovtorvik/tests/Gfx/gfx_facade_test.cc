// The facade's own behaviour: creation caches, deferred destruction, native
// info, stale Ids, frame waits and its assertions.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Memory.h"
#include "offscreen_engine.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

// Each TEST_F gets a fresh engine whose Gfx is already set up. If IsValid() fails in SetUp, the
// fatal assertion makes gtest skip the test body, so the tests can use g without checking it
// again.
struct GfxFacade : testing::Test {
  test::OffscreenEngine engine;
  // Members are initialised in the order they are declared, so engine has to stay above g, which
  // is fetched from it.
  Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }
  int32_t shadersInUse() {
    return engine.container().ShaderPool().Size() - engine.container().ShaderPool().NumFreeSlots();
  }
};

TEST_F(GfxFacade, ShaderCacheSharesByLocator) {
  const Id a = g->CreateOrGetResourceFromCache(test::ColorShaderSetup("cached"));
  // A different setup under the same name still yields the first Id: the locator decides the match
  // and the contents take no part in it.
  ShaderSetup other = test::TexturedShaderSetup("cached");
  const Id b = g->CreateOrGetResourceFromCache(other);
  EXPECT_TRUE(a.IsValid());
  EXPECT_EQ(a, b);

  // A failed shader stays cached: no second attempt.
  ShaderSetup broken{Locator("broken")};
  broken.SetProgramFromSources(ShaderLang::GLSL330, "#version 330 core\nnot glsl\n", "also not");
  const int32_t before = shadersInUse();
  test::ClearLog();
  EXPECT_FALSE(g->CreateOrGetResourceFromCache(broken).IsValid());
  EXPECT_TRUE(test::Logged("Compile Vertex shader failed.\n"));
  // Without this clear the message from the first attempt would still be in the log, and the check
  // for a silent second attempt would fail.
  test::ClearLog();
  EXPECT_FALSE(g->CreateOrGetResourceFromCache(broken).IsValid());
  EXPECT_FALSE(test::Logged("Compile Vertex shader failed.\n"));
  EXPECT_LE(shadersInUse(), before + 1);
}

TEST_F(GfxFacade, PipelineCacheMatch) {
  const Id shader = g->CreateOrGetResourceFromCache(test::ColorShaderSetup());
  const PipelineSetup base = PipelineSetup::FromLayoutAndShader(test::QuadLayout(), shader);
  const Id first = g->CreateOrGetResourceFromCache(base);
  ASSERT_TRUE(first.IsValid());
  // Each case edits a copy of base and says whether the result still matches first. BlendColor
  // starts at 1, so the first two edits give 0.9995 and 0.998 in x: a difference of 0.0005 is
  // within the match tolerance and 0.002 is outside it. The step function isn't part of the match.
  // NaN compares unequal to everything, itself included, so that setup finds no entry.
  struct Case {
    const char* name;
    void (*edit)(PipelineSetup&);
    bool shared;
  } cases[] = {
      {"blend colour +0.0005", [](PipelineSetup& s) { s.BlendColor.x -= 0.0005f; }, true},
      {"blend colour +0.002", [](PipelineSetup& s) { s.BlendColor.x -= 0.002f; }, false},
      {"step function", [](PipelineSetup& s) { s.Layouts[0].StepFunction = VertexStepFunction::PerInstance; }, true},
      {"NaN blend colour", [](PipelineSetup& s) { s.BlendColor.y = NAN; }, false},
      {"primitive type", [](PipelineSetup& s) { s.PrimType = PrimitiveType::Lines; }, false},
  };
  for (const Case& c : cases) {
    PipelineSetup setup = base;
    c.edit(setup);
    EXPECT_EQ(g->CreateOrGetResourceFromCache(setup) == first, c.shared) << c.name;
  }
}

// Past 256 distinct setups the facade creates without caching.
TEST(GfxFacadeCache, FullCacheCreatesUncached) {
  AppContext* ctx = Memory::New<AppContext>();
  ctx->core()->Setup();
  ctx->gfx()->SetAppContext(ctx);
  GfxSetup setup = GfxSetup::Offscreen(nullptr, nullptr);
  // The test needs 256 cached pipelines plus two uncached ones, 258 in all, so the default pool of
  // 128 slots would run out before the cache does. The size has to be in place before Setup.
  setup.ResourcePoolSize[GfxResourceType::Pipeline] = 300;
  Gfx* g = ctx->gfx();
  g->Setup(setup);
  ASSERT_TRUE(g->IsValid());
  const Id shader = g->CreateOrGetResourceFromCache(test::ColorShaderSetup());
  PipelineSetup ps = PipelineSetup::FromLayoutAndShader(test::QuadLayout(), shader);
  for (int i = 0; i < 256; i++) {
    // Steps of 0.01 run from 0 to 2.55 and are wider than the match tolerance, so each turn adds
    // an entry of its own. The 300 used below lies far outside that range.
    ps.BlendColor.x = i * 0.01f;
    ASSERT_TRUE(g->CreateOrGetResourceFromCache(ps).IsValid());
  }
  test::ClearLog();
  ps.BlendColor.x = 300.0f;
  const Id a = g->CreateOrGetResourceFromCache(ps);
  EXPECT_TRUE(test::Logged("cache is full"));
  const Id b = g->CreateOrGetResourceFromCache(ps);
  EXPECT_TRUE(a.IsValid());
  EXPECT_NE(a, b);
  g->Discard();
  ctx->core()->Discard();
  Memory::Delete(ctx);
}

TEST_F(GfxFacade, DestroyedResourcesLiveUntilCommit) {
  const ResourceLabel label = g->PushResourceLabel();
  const test::Pass p = test::MakePass(g, 8, 8);
  const Id mesh = test::QuadMesh(g, -1, -1, 1, 1);
  g->PopResourceLabel();
  // The GL names are copied out now because the pool objects are gone after the commit, while
  // glIsTexture and its siblings still need a name to ask about.
  const GLuint tex = engine.texture(p.texture)->glTextures[0];
  const GLuint fb = engine.pass(p.pass)->glFramebuffer;
  const GLuint vb = engine.container().MeshPool().Lookup(mesh)->buffers[0].glBuffers[0];

  g->DestroyResources(label);
  EXPECT_NE(engine.pass(p.pass), nullptr);
  EXPECT_TRUE(glIsTexture(tex) && glIsFramebuffer(fb) && glIsBuffer(vb));
  g->CommitFrame();
  EXPECT_EQ(engine.pass(p.pass), nullptr);
  EXPECT_FALSE(glIsTexture(tex));
  EXPECT_FALSE(glIsFramebuffer(fb));
  EXPECT_FALSE(glIsBuffer(vb));
  // Queries of what is gone, or of no resource at all, give the defaults.
  EXPECT_EQ(g->QueryTextureSetup(p.texture).Width, TextureSetup().Width);
  EXPECT_EQ(g->QueryTextureSetup(Id::InvalidId()).Width, TextureSetup().Width);
  EXPECT_FALSE(g->QueryPassSetup(Id::InvalidId()).ColorAttachments[0].Texture.IsValid());
}

TEST_F(GfxFacade, NativeInfoOfTexturesAndPasses) {
  // With one sample there is nothing to resolve and the resolve framebuffer is reported as 0. Four
  // samples add a separate framebuffer for resolving, which the info has to expose.
  for (int32_t samples : {1, 4}) {
    SCOPED_TRACE(samples);
    const test::Pass p = test::MakePass(g, 8, 8, PixelFormat::RGBA8, samples);
    const _priv::texture* t = engine.texture(p.texture);
    const ResourceNativeInfo texInfo = g->QueryResourceNativeInfo(p.texture);
    EXPECT_EQ(texInfo.Type, GfxResourceType::Texture);
    EXPECT_EQ(texInfo.NativeTexture, t->glTextures[0]);
    const ResourceNativeInfo info = g->QueryResourceNativeInfo(p.pass);
    EXPECT_EQ(info.Type, GfxResourceType::RenderPass);
    EXPECT_EQ(info.Framebuffer, engine.pass(p.pass)->glFramebuffer);
    EXPECT_EQ(info.NumAttachments, 1);
    EXPECT_EQ(info.Attachments[0].Texture, t->glTextures[0]);
    EXPECT_EQ(info.IsMultisample, samples == 4);
    EXPECT_EQ(info.Attachments[0].ResolveFramebuffer,
              samples == 4 ? engine.pass(p.pass)->glMSAAResolveFramebuffers[0] : 0u);
    // The comparison above would also hold if both sides were 0, so a real framebuffer name is
    // demanded here.
    if (samples == 4) EXPECT_NE(info.Attachments[0].ResolveFramebuffer, 0u);
    EXPECT_EQ(g->QueryPassSetup(p.pass).ColorAttachments[0].Texture, p.texture);
    EXPECT_EQ(g->QueryTextureSetup(p.texture).SampleCount, samples);
  }
}

TEST_F(GfxFacade, StaleIdsDrawIntoTheDisplayAndUpdateNothing) {
  const ResourceLabel label = g->PushResourceLabel();
  const test::Pass p = test::MakePass(g, 8, 8);
  const Id mesh = test::QuadMesh(g, -1, -1, 1, 1, 0, 0, 0, 1, 1, Usage::Stream);
  const Id tex = test::MakeTexture(g, 2, 2, PixelFormat::RGBA8, nullptr, TextureFilterMode::Nearest, Usage::Stream);
  g->PopResourceLabel();
  g->DestroyResources(label);
  g->CommitFrame();

  // Both forms of BeginPass, without and with an explicit action, must fall back to the display
  // when the pass Id is stale: framebuffer 0 is bound and the pass attributes are those of the
  // display.
  for (int form = 0; form < 2; form++) {
    if (form == 0) {
      g->BeginPass(p.pass);
    } else {
      g->BeginPass(p.pass, PassAction::Clear());
    }
    // Starts at -1 so that a query that writes nothing can't pass for framebuffer 0.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(g->PassAttrs().FramebufferWidth, g->DisplayAttrs().FramebufferWidth);
    g->EndPass();
  }

  uint8_t bytes[64] = {};
  ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  test::ClearLog();
  g->UpdateVertices(mesh, bytes, sizeof(bytes));
  g->UpdateIndices(mesh, bytes, 12);
  g->UpdateTexture(tex, bytes, attrs);
  EXPECT_TRUE(test::Logged("Gfx::UpdateVertices: no live mesh"));
  EXPECT_TRUE(test::Logged("Gfx::UpdateIndices: no live mesh"));
  EXPECT_TRUE(test::Logged("Gfx::UpdateTexture: no live texture"));
}

TEST_F(GfxFacade, FrameIdleAndQueries) {
  EXPECT_TRUE(g->WaitFrameIdle(0));
  EXPECT_TRUE(g->WaitFrameIdle(-1));
  EXPECT_EQ(g->Backend(), 0);
  EXPECT_EQ(g->TextureCoordOrigin(), 0);
  EXPECT_EQ(g->GfxSetup().DepthFormat, PixelFormat::DEPTH);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  EXPECT_EQ(g->QueryGPULimit(GPUCapability::MaxTextureSize), maxSize);
}

TEST_F(GfxFacade, DiscardAndSetupAgain) {
  // Puts an entry in the shader cache first, so the zero count after the second Setup proves a
  // reset.
  g->CreateOrGetResourceFromCache(test::ColorShaderSetup());
  g->Discard();
  EXPECT_FALSE(g->IsValid());
  g->Discard();  // nothing happens
  g->Setup(GfxSetup::Offscreen(nullptr, nullptr));
  ASSERT_TRUE(g->IsValid());
  // The caches start empty again.
  EXPECT_EQ(g->State()->shaderCache.count, 0);
  EXPECT_EQ(g->State()->shaderCache.label, InvalidResourceLabel);
  EXPECT_TRUE(g->CreateOrGetResourceFromCache(test::ColorShaderSetup()).IsValid());
}

TEST_F(GfxFacade, Assertions) {
  EXPECT_TORVIK_DEATH(g->Setup(GfxSetup::Offscreen(nullptr, nullptr)), "TORVIK ASSERT: !IsValid\\(\\)");
  const test::Pass p = test::MakePass(g, 4, 4);
  // The death statement runs in a child process. The pass begun there is not open in the parent,
  // so the checks that follow start outside a pass.
  EXPECT_TORVIK_DEATH(
      {
        g->BeginPass(p.pass);
        g->Blit(0, 0, 4, 4, 0, 0, 4, 4, p.pass, p.pass);
      },
      "TORVIK ASSERT: !state->inPass");
  // One live pass is enough for this condition; it fails only when both are null.
  EXPECT_TORVIK_DEATH(g->Blit(0, 0, 1, 1, 0, 0, 1, 1, Id::InvalidId(), Id::InvalidId()),
                      "TORVIK ASSERT: srcPass != nullptr \\|\\| dstPass != nullptr");
  EXPECT_TORVIK_DEATH(g->QueryResourceNativeInfo(Id::InvalidId()), "TORVIK ASSERT: id.IsValid\\(\\)");
  // A valid Id of another type asserts, unlike an invalid Id, for which the same query returns a
  // default setup.
  EXPECT_TORVIK_DEATH(g->QueryTextureSetup(p.pass), "TORVIK ASSERT: id.Type == GfxResourceType::Texture");
}

}  // namespace
}  // namespace Torvik
