// The GL bridge with the test as its host: the host's own context, surface
// and ready marker.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Core/AppContext.h"
#include "Core/Memory.h"
#include "Core/private/qt/glQtBridge.h"
#include "Gfx/Gfx.h"
#include "gfx_probe.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

using Bridge = _priv::glQtBridge;

// Plays the host: it owns the context, the surface and the marker, and the bridge only gets their
// addresses. SetUp leaves the context current, which the helpers need because they call GL
// directly. Creating the display is left to the tests. Members are destroyed in reverse order, so
// the bridge goes before the context and surface it points to.
struct GlQtBridge : testing::Test {
  QOffscreenSurface surface;
  QOpenGLContext context;
  Bridge bridge;
  QOpenGLFunctions_3_3_Core* gl = nullptr;
  int readyMarker = 1;

  void SetUp() override {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    // Qt applies the format when the surface is created, so it has to be set before create.
    surface.setFormat(format);
    surface.create();
    context.setFormat(format);
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    gl = context.versionFunctions<QOpenGLFunctions_3_3_Core>();
    ASSERT_NE(gl, nullptr);
    gl->initializeOpenGLFunctions();
    bridge.context_ = &context;
    bridge.surface_ = &surface;
    bridge.width_ = 16;
    bridge.height_ = 8;
    bridge.glReadyMarker_ = &readyMarker;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp and after a test that has discarded the display
    // itself, so the buffers are destroyed only if they are still valid. This comes before
    // doneCurrent because deleting GL objects needs a current context.
    if (bridge.fbo(0).valid) bridge.destroyDisplay();
    context.doneCurrent();
  }

  // Asks GL which object is attached to fb at the given point. It leaves framebuffer 0 bound, so a
  // caller has to bind its target again before drawing.
  GLint attachment(GLuint fb, GLenum point, GLenum what) {
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fb);
    GLint value = 0;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, what, &value);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return value;
  }
  // Clears whatever the bridge binds as its default framebuffer, which is the back buffer. The
  // colour becomes the front picture at the next commitFrame.
  void clearBack(float r, float g, float b) {
    bridge.bindDefaultFrameBuffer(GL_FRAMEBUFFER);
    gl->glViewport(0, 0, bridge.fbo(0).width, bridge.fbo(0).height);
    gl->glClearColor(r, g, b, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
  }
  // Reads the texture itself, not the framebuffer, so with multisampling it shows only what has
  // been resolved. A 16 by 8 buffer gives 16 * 8 * 4 = 512 bytes. The 0xEE fill matches none of
  // the colours the tests look for, so a read that wrote nothing is noticed.
  std::vector<uint8_t> textureOf(const Bridge::FBO& fbo) {
    std::vector<uint8_t> px(static_cast<size_t>(fbo.width) * fbo.height * 4, 0xEE);
    gl->glBindTexture(GL_TEXTURE_2D, fbo.texture);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // Alpha is not compared. An empty picture counts as a mismatch, so a buffer without size cannot
  // pass.
  static bool allPixels(const std::vector<uint8_t>& px, uint8_t r, uint8_t g, uint8_t b) {
    for (size_t i = 0; i < px.size(); i += 4) {
      if (px[i] != r || px[i + 1] != g || px[i + 2] != b) return false;
    }
    return !px.empty();
  }
};

TEST_F(GlQtBridge, SingleSampledBuffersAndCommit) {
  ASSERT_TRUE(bridge.isGLInited());
  // The defaults ask for neither multisampling nor depth, so the texture is attached straight to
  // the framebuffer and the other objects stay 0.
  Bridge::DisplayParam param;
  ASSERT_TRUE(bridge.createDisplay(param));
  for (int i = 0; i < 2; i++) {
    const Bridge::FBO& f = bridge.fbo(i);
    EXPECT_TRUE(f.valid);
    EXPECT_NE(f.texture, 0u);
    EXPECT_NE(f.framebuffer, 0u);
    EXPECT_EQ(f.resolveFramebuffer, 0u);
    EXPECT_EQ(f.msaaColorRenderbuffer, 0u);
    EXPECT_EQ(f.depthRenderbuffer, 0u);
    EXPECT_EQ(attachment(f.framebuffer, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(f.texture));
  }
  // The two buffers take turns: currentIndex is the front one and drawing goes to 1 -
  // currentIndex. One commit swaps them, a second swaps them back.
  const int32_t first = bridge.currentIndex();
  clearBack(1, 0, 0);
  bridge.commitFrame();
  EXPECT_EQ(bridge.currentIndex(), 1 - first);
  EXPECT_TRUE(bridge.fbo(1 - first).presentable);
  EXPECT_TRUE(allPixels(textureOf(bridge.fbo(1 - first)), 255, 0, 0));
  bridge.commitFrame();
  EXPECT_EQ(bridge.currentIndex(), first);
}

TEST_F(GlQtBridge, MultisampledWithDepthStencilResolvesAtCommit) {
  Bridge::DisplayParam param;
  param.depthBits = 24;
  param.stencilBits = 8;
  param.samples = 4;
  ASSERT_TRUE(bridge.createDisplay(param));
  for (int i = 0; i < 2; i++) {
    const Bridge::FBO& f = bridge.fbo(i);
    EXPECT_NE(f.msaaColorRenderbuffer, 0u);
    EXPECT_NE(f.resolveFramebuffer, 0u);
    EXPECT_NE(f.depthRenderbuffer, 0u);
    // One renderbuffer holds depth and stencil together, so both attachment points must name the
    // same object.
    EXPECT_EQ(attachment(f.framebuffer, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(f.depthRenderbuffer));
    EXPECT_EQ(attachment(f.framebuffer, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(f.depthRenderbuffer));
    EXPECT_EQ(attachment(f.resolveFramebuffer, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(f.texture));
  }
  const int32_t back = 1 - bridge.currentIndex();
  clearBack(0, 1, 0);
  // The clear went to the multisampled renderbuffer. The texture receives it only when commitFrame
  // resolves the samples.
  EXPECT_FALSE(allPixels(textureOf(bridge.fbo(back)), 0, 255, 0));  // not resolved yet
  bridge.commitFrame();
  EXPECT_TRUE(allPixels(textureOf(bridge.fbo(back)), 0, 255, 0));
}

TEST_F(GlQtBridge, RecreateKeepsTheFrontPictureScaled) {
  Bridge::DisplayParam param;
  ASSERT_TRUE(bridge.createDisplay(param));
  clearBack(0, 0, 1);
  bridge.commitFrame();
  const int32_t front = bridge.currentIndex();
  // Goes from 16 by 8 to 32 by 12. The front buffer keeps its index and its picture, stretched to
  // the new size, so every pixel must still be blue. The back buffer starts without a finished
  // picture and is not presentable.
  bridge.recreateFrameBuffer(32, 12);
  const Bridge::FBO& f = bridge.fbo(front);
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.height, 12);
  EXPECT_TRUE(f.presentable);
  EXPECT_TRUE(allPixels(textureOf(f), 0, 0, 255));
  EXPECT_FALSE(bridge.fbo(1 - front).presentable);
  EXPECT_EQ(bridge.fbo(1 - front).width, 32);
}

// The display manager in bridge mode draws into the back buffer, commits at
// Present, and follows a size change.
TEST_F(GlQtBridge, FacadeDrawsThroughTheBridge) {
  AppContext* ctx = Memory::New<AppContext>();
  Ptr<PlatformData> data(Memory::New<PlatformData>());
  data->bridge = &bridge;
  ctx->AssignPlatformData(data);
  // The core is set up before the Gfx object and discarded after it. The platform data with the
  // bridge is already assigned by then.
  ctx->core()->Setup();
  Gfx* g = ctx->gfx();
  g->SetAppContext(ctx);
  GfxSetup setup;
  setup.IsOffscreen = false;
  g->Setup(setup);
  ASSERT_TRUE(g->IsValid());
  // The setup names no size; 16 by 8 comes from the width and height of the bridge.
  EXPECT_EQ(g->DisplayAttrs().FramebufferWidth, 16);
  EXPECT_EQ(g->DisplayAttrs().FramebufferHeight, 8);
  EXPECT_NE(bridge.fbo(0).depthRenderbuffer, 0u);  // the setup's depth format

  const int32_t back = 1 - bridge.currentIndex();
  g->BeginPass(PassAction::Clear(glm::vec4(1, 1, 0, 1)));
  g->EndPass();
  g->CommitFrame();
  EXPECT_EQ(bridge.currentIndex(), back);
  EXPECT_TRUE(allPixels(textureOf(bridge.fbo(back)), 255, 255, 0));

  // 12345 is only a marker in the cached GL state. It must be 0 after the resize, which shows that
  // the cache is dropped when the buffers are made anew.
  test::SetCachedProgram(g, 12345);
  bridge.width_ = 24;
  bridge.height_ = 10;
  // So far only the fields of the bridge have changed. The buffers and the display attributes
  // follow once display events are processed.
  test::ProcessDisplayEvents(g);
  EXPECT_EQ(bridge.fbo(0).width, 24);
  EXPECT_EQ(bridge.fbo(1).height, 10);
  EXPECT_EQ(test::CachedProgram(g), 0u);
  EXPECT_EQ(g->DisplayAttrs().FramebufferWidth, 24);

  // This also destroys the display of the bridge, so TearDown finds fbo(0) invalid and does not
  // destroy it again.
  g->Discard();
  EXPECT_FALSE(bridge.fbo(0).valid);
  ctx->core()->Discard();
  Memory::Delete(ctx);
}

TEST(GlQtBridgeDeath, MakeCurrentWithoutContext) {
  Bridge bridge;
  EXPECT_TORVIK_DEATH(bridge.makeCurrent(), "TORVIK ASSERT: context_ != nullptr && surface_ != nullptr");
}

}  // namespace
}  // namespace Torvik
