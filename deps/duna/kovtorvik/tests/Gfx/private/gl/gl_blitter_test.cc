// Blits between passes and the display, the blitter's caches, and fences.
#include <vector>

#include <gtest/gtest.h>

#include "gl_call_counter.h"
#include "offscreen_engine.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

// Every test of this fixture starts from a 64 x 48 pass that already holds the pattern, so it only
// has to blit and compare. Member order matters: g is initialised from engine and must stay below
// it.
struct GlBlitter : testing::Test {
  static const int32_t W = 64, H = 48;
  test::OffscreenEngine engine;
  Gfx* g = engine.gfx();
  std::vector<uint8_t> pattern = test::TestPattern(W, H);
  test::Pass source;

  // The source pass holds the pattern, texel for texel.
  void SetUp() override {
    ASSERT_TRUE(g->IsValid());
    source = test::MakePass(g, W, H);
    const Id pip =
        g->CreateResource(PipelineSetup::FromLayoutAndShader(test::QuadLayout(), g->CreateResource(test::TexturedShaderSetup())));
    const Id tex = test::MakeTexture(g, W, H, PixelFormat::RGBA8, pattern.data(), TextureFilterMode::Nearest);
    g->BeginPass(source.pass, PassAction::Clear());
    // The quad covers clip space from -1 to 1, so with nearest filtering the centre of a target
    // pixel falls on the centre of one texel.
    test::DrawMesh(g, pip, test::QuadMesh(g, -1, -1, 1, 1), tex);
    g->EndPass();
    ASSERT_EQ(test::ReadPixels(g, source.pass, W, H), pattern);
  }

  // The CPU picture of a linear blit of the source region onto a w x h target.
  std::vector<float> reference(const int32_t src[4], int32_t w, int32_t h, bool flip) {
    // Maps the centre of a target pixel into the source rectangle and samples the pattern there,
    // keeping unrounded floats. From 64 to 128 columns, x = 0 gives s = 0.5 * 64 / 128 = 0.25.
    std::vector<float> want(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; y++) {
      for (int32_t x = 0; x < w; x++) {
        // The flip mirrors pixel centres, not row numbers: with h = 96, row 0 reads at 95.5 and
        // row 95 at 0.5.
        const double fy = flip ? h - (y + 0.5) : y + 0.5;
        const double s = src[0] + (x + 0.5) * (src[2] - src[0]) / w;
        const double t = src[1] + fy * (src[3] - src[1]) / h;
        double v[4];
        test::Bilinear(pattern, W, H, s, t, v);
        for (int c = 0; c < 4; c++) want[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<float>(v[c]);
      }
    }
    return want;
  }
};

// Moves row y to row h - 1 - y, so row 0 of 48 lands on row 47. Rows are tightly packed at four
// bytes a pixel.
std::vector<uint8_t> flipRows(const std::vector<uint8_t>& img, int32_t w, int32_t h) {
  std::vector<uint8_t> out(img.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int32_t y = 0; y < h; y++) std::copy(img.begin() + y * row, img.begin() + (y + 1) * row, out.begin() + (h - 1 - y) * row);
  return out;
}

TEST_F(GlBlitter, EqualCopyTakesTheFastPathAndFlips) {
  const test::Pass dst = test::MakePass(g, W, H);
  test::GLCallCounter counter;
  GL_HOOK(counter, BlitFramebuffer);
  GL_HOOK(counter, DrawArrays);
  g->Blit(0, 0, W, H, 0, 0, W, H, source.pass, dst.pass);
  EXPECT_EQ(counter["BlitFramebuffer"], 1);
  EXPECT_EQ(counter["DrawArrays"], 0);
  EXPECT_EQ(test::ReadPixels(g, dst.pass, W, H), pattern);

  // Swapping the target's y edges, H before 0, asks for the vertical flip. The counter keeps
  // running, so the second blit brings it to 2.
  g->Blit(0, 0, W, H, 0, H, W, 0, source.pass, dst.pass);
  EXPECT_EQ(counter["BlitFramebuffer"], 2);
  EXPECT_EQ(counter["DrawArrays"], 0);
  EXPECT_EQ(test::ReadPixels(g, dst.pass, W, H), flipRows(pattern, W, H));
}

TEST_F(GlBlitter, LinearUpscaleDrawsAndMatchesTheCPU) {
  struct Case {
    const char* name;
    int32_t src[4];
    int32_t w, h;
    bool flip;
  } cases[] = {
      {"whole 2x", {0, 0, W, H}, 2 * W, 2 * H, false},
      {"whole 2x flipped", {0, 0, W, H}, 2 * W, 2 * H, true},
      {"sub-rectangle 2x", {16, 8, 48, 40}, 64, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Pass dst = test::MakePass(g, c.w, c.h);
    test::GLCallCounter counter;
    GL_HOOK(counter, BlitFramebuffer);
    GL_HOOK(counter, DrawArrays);
    // A change of size must go through one draw and no framebuffer blit. The sub-rectangle case
    // reads 32 x 32 texels, from 16,8 to 48,40, onto 64 x 64 pixels.
    g->Blit(c.src[0], c.src[1], c.src[2], c.src[3], 0, c.flip ? c.h : 0, c.w, c.flip ? 0 : c.h, source.pass, dst.pass);
    EXPECT_EQ(counter["BlitFramebuffer"], 0);
    EXPECT_EQ(counter["DrawArrays"], 1);
    const test::ErrorStats e = test::Compare(test::ReadPixels(g, dst.pass, c.w, c.h), reference(c.src, c.w, c.h, c.flip));
    printf("%s: %s\n", c.name, e.ToString().c_str());
    // An exact match can't be expected: GPU filter weights have limited precision, and the pixels
    // read back are bytes while the reference is unrounded.
    EXPECT_LE(e.max, 2) << e.ToString();
    EXPECT_LT(e.mean, 0.5) << e.ToString();
  }
}

// The display has no texture: it is copied into a transient texture first.
TEST_F(GlBlitter, DisplayAsSource) {
  const DisplayAttrs& display = g->DisplayAttrs();
  ASSERT_GT(display.FramebufferWidth, 0);
  g->BeginPass(PassAction::Clear(glm::vec4(0.2f, 0.4f, 0.6f, 1.0f)));
  g->EndPass();
  const test::Pass dst = test::MakePass(g, 4, 4);
  // The invalid Id stands for the display as source. Its content is one flat colour, so scaling it
  // down to 4 x 4 must not change the values: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
  g->Blit(0, 0, display.FramebufferWidth, display.FramebufferHeight, 0, 0, 4, 4, Id::InvalidId(), dst.pass);
  const std::vector<uint8_t> got = test::ReadPixels(g, dst.pass, 4, 4);
  for (size_t i = 0; i < got.size(); i += 4) {
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + i, got.begin() + i + 4), (std::vector<uint8_t>{51, 102, 153, 255}));
  }
}

TEST_F(GlBlitter, GeometryCacheReusesAndEvicts) {
  const test::Pass dst = test::MakePass(g, 2 * W, 2 * H);
  auto blitTo = [&](int32_t x1) { g->Blit(0, 0, x1, H, 0, 0, 2 * W, 2 * H, source.pass, dst.pass); };
  // This blit fills the cache before the hooks are in place, so what it creates is not counted.
  blitTo(W);
  test::GLCallCounter counter;
  GL_HOOK(counter, GenBuffers);
  GL_HOOK(counter, DeleteBuffers);
  GL_HOOK(counter, GenTextures);
  blitTo(W);
  EXPECT_EQ(counter.total(), 0);  // the same geometry creates nothing
  // Widths 63, 62 and 61 are new geometries with one buffer each. Together with width 64 that
  // makes four cached entries, and none is deleted yet.
  for (int32_t i = 1; i <= 3; i++) blitTo(W - i);
  EXPECT_EQ(counter["GenBuffers"], 3);
  EXPECT_EQ(counter["DeleteBuffers"], 0);
  blitTo(W - 4);  // a fifth geometry evicts the oldest
  EXPECT_EQ(counter["GenBuffers"], 4);
  EXPECT_EQ(counter["DeleteBuffers"], 1);
  EXPECT_EQ(counter["GenTextures"], 0);
}

TEST_F(GlBlitter, FenceAfterADraw) {
  FenceSync fence;
  EXPECT_FALSE(fence.IsSubmited());
  const test::Pass dst = test::MakePass(g, 2 * W, 2 * H);
  g->Blit(0, 0, W, H, 0, 0, 2 * W, 2 * H, source.pass, dst.pass);
  fence.Singal(g);
  EXPECT_TRUE(fence.IsSubmited());
  const SyncWaitState::Code state = fence.CpuWait(1000000000LL);
  // Which of the two codes comes back depends on whether the GPU had finished before the wait
  // began, so both pass.
  EXPECT_TRUE(state == SyncWaitState::ConditionSatisfied || state == SyncWaitState::AlreadySignaled) << state;
  EXPECT_FALSE(fence.IsSubmited());
  // A second signal replaces the first; any wait consumes it.
  fence.Singal(g);
  fence.Singal(g);
  // The state returned for a zero timeout depends on timing and is not checked; what counts is
  // that the fence is used up either way.
  fence.CpuWait(0);
  EXPECT_FALSE(fence.IsSubmited());
}

// A wait needs a signal before it. Because a wait consumes the fence, the same assertion guards a
// second wait in a row.
TEST(GlBlitterDeath, WaitWithoutSignal) {
  test::OffscreenEngine engine;
  FenceSync fence;
  EXPECT_TORVIK_DEATH(fence.CpuWait(0), "TORVIK ASSERT: glSync_ != nullptr");
}

}  // namespace
}  // namespace Torvik
