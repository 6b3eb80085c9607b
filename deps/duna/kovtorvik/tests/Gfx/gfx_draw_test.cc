// Drawing through the facade on llvmpipe, read back with ReadFrame and
// compared with pictures computed on the CPU.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gl_call_counter.h"
#include "offscreen_engine.h"

namespace Torvik {
namespace {

using test::ErrorStats;

// g is initialised from engine, so engine has to stay declared first.
struct GfxDraw : testing::Test {
  test::OffscreenEngine engine;
  Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  // edit is a plain function pointer, so only lambdas without captures can be passed. Null keeps
  // the setup as derived from layout and shader.
  Id pipeline(const Id& shader, void (*edit)(PipelineSetup&) = nullptr) {
    PipelineSetup setup = PipelineSetup::FromLayoutAndShader(test::QuadLayout(), shader);
    if (edit) edit(setup);
    return g->CreateResource(setup);
  }
  // Sends one vec4, 16 bytes, to the fragment stage. Slot 0 is the one the colour shader reads;
  // the blending test passes 1 to hit an unmapped slot.
  void setColor(const glm::vec4& c, int32_t slot = 0) {
    g->applyUniformBlock(ShaderStage::FS, slot, 7, reinterpret_cast<const uint8_t*>(&c[0]), 16);
  }
};

// Points at the four bytes of an RGBA pixel inside img, without a bounds check, and is valid only
// as long as img is.
const uint8_t* px(const std::vector<uint8_t>& img, int32_t width, int32_t x, int32_t y) {
  return &img[(static_cast<size_t>(y) * width + x) * 4];
}

TEST_F(GfxDraw, TexturedQuadAtTwiceTheSize) {
  const int32_t W = 64, H = 48;
  const std::vector<uint8_t> pattern = test::TestPattern(W, H);
  const Id pip = pipeline(g->CreateResource(test::TexturedShaderSetup()));
  const Id upright = test::QuadMesh(g, -1, -1, 1, 1);
  // The same rectangle with v running from 1 down to 0, which turns the picture upside down.
  const Id flipped = test::QuadMesh(g, -1, -1, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  const test::Pass target = test::MakePass(g, 2 * W, 2 * H);
  for (TextureFilterMode::Code filter : {TextureFilterMode::Nearest, TextureFilterMode::Linear}) {
    const Id tex = test::MakeTexture(g, W, H, PixelFormat::RGBA8, pattern.data(), filter);
    for (bool flip : {false, true}) {
      g->BeginPass(target.pass, PassAction::Clear());
      test::DrawMesh(g, pip, flip ? flipped : upright, tex);
      g->EndPass();
      const std::vector<uint8_t> got = test::ReadPixels(g, target.pass, 2 * W, 2 * H);
      std::vector<float> want(got.size());
      for (int32_t y = 0; y < 2 * H; y++) {
        for (int32_t x = 0; x < 2 * W; x++) {
          // Target pixel centres in texel units: x = 0 and x = 1 give 0.25 and 0.75, both inside
          // texel 0. No sample falls on a texel border, so nearest filtering has one right answer.
          const double s = (x + 0.5) / 2.0;
          // Flipped, row 0 reads t = 48 - 0.25 = 47.75, the last texel row. t never reaches H, so
          // the index stays in range.
          const double t = flip ? H - (y + 0.5) / 2.0 : (y + 0.5) / 2.0;
          double v[4];
          if (filter == TextureFilterMode::Nearest) {
            const uint8_t* p = px(pattern, W, static_cast<int32_t>(s), static_cast<int32_t>(t));
            for (int c = 0; c < 4; c++) v[c] = p[c];
          } else {
            test::Bilinear(pattern, W, H, s, t, v);
          }
          for (int c = 0; c < 4; c++) want[(static_cast<size_t>(y) * 2 * W + x) * 4 + c] = static_cast<float>(v[c]);
        }
      }
      const ErrorStats e = test::Compare(got, want);
      SCOPED_TRACE(e.ToString());
      printf("filter %d flip %d: %s\n", filter, flip, e.ToString().c_str());
      // Nearest only copies bytes and must be exact; linear may differ slightly through the
      // precision of the filter weights.
      if (filter == TextureFilterMode::Nearest) {
        EXPECT_EQ(e.max, 0);
      } else {
        EXPECT_LE(e.max, 2);
        EXPECT_LT(e.mean, 0.5);
      }
    }
    g->CommitFrame();
  }
}

TEST_F(GfxDraw, DepthOrderGivesOneImage) {
  // Without the depth test and depth writes the later quad would win, and the two orders would
  // give different images.
  const Id pip = pipeline(g->CreateResource(test::ColorShaderSetup()), [](PipelineSetup& s) {
    s.DepthStencilState.DepthCmpFunc = CompareFunc::LessEqual;
    s.DepthStencilState.DepthWriteEnabled = true;
  });
  // On 32 pixels the far quad covers columns 0 to 23 and the near one 8 to 31, so they overlap in
  // 8 to 23. The checks below sample column 2 and column 16.
  const Id farQuad = test::QuadMesh(g, -1, -1, 0.5f, 1, 0.5f);
  const Id nearQuad = test::QuadMesh(g, -0.5f, -1, 1, 1, -0.5f);
  const test::Pass target = test::MakePass(g, 32, 8, PixelFormat::RGBA8, 1, true);
  std::vector<uint8_t> images[2];
  for (int order = 0; order < 2; order++) {
    g->BeginPass(target.pass, PassAction::Clear());
    for (int i = 0; i < 2; i++) {
      // Order 0 draws far then near, order 1 near then far.
      const bool drawFar = (i == 0) == (order == 0);
      test::ApplyState(g, pip, drawFar ? farQuad : nearQuad);
      setColor(drawFar ? glm::vec4(1, 0, 0, 1) : glm::vec4(0, 1, 0, 1));
      g->Draw(0, 1);
    }
    g->EndPass();
    images[order] = test::ReadPixels(g, target.pass, 32, 8);
    g->CommitFrame();
  }
  EXPECT_EQ(test::Compare(images[0], images[1]).max, 0);
  // Left: only the far quad; the overlap and the right: the near one.
  EXPECT_EQ(std::vector<uint8_t>(px(images[0], 32, 2, 4), px(images[0], 32, 2, 4) + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(px(images[0], 32, 16, 4), px(images[0], 32, 16, 4) + 4),
            (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(GfxDraw, AlphaBlendingAndUniformBlocks) {
  const Id shader = g->CreateResource(test::ColorShaderSetup());
  const Id plain = pipeline(shader);
  const Id blended = pipeline(shader, [](PipelineSetup& s) {
    s.BlendState.BlendEnabled = true;
    s.BlendState.SrcFactorRGB = BlendFactor::SrcAlpha;
    s.BlendState.DstFactorRGB = BlendFactor::OneMinusSrcAlpha;
    s.BlendState.SrcFactorAlpha = BlendFactor::SrcAlpha;
    s.BlendState.DstFactorAlpha = BlendFactor::OneMinusSrcAlpha;
  });
  const Id quad = test::QuadMesh(g, -1, -1, 1, 1);
  const test::Pass target = test::MakePass(g, 4, 4);

  // Only the unmapped block is given: the program keeps its zero colour.
  g->BeginPass(target.pass, PassAction::Clear(glm::vec4(1, 1, 1, 1)));
  test::ApplyState(g, plain, quad);
  // Has to run before any colour is sent to slot 0: uniforms start at zero when a program is
  // linked and keep their last value afterwards, and both pipelines share this shader. Zero colour
  // over a white clear then gives 64 zero bytes.
  setColor(glm::vec4(1, 0, 0, 1), 1);
  g->Draw(0, 1);
  g->EndPass();
  EXPECT_EQ(test::ReadPixels(g, target.pass, 4, 4), std::vector<uint8_t>(64, 0));
  g->CommitFrame();

  const glm::vec4 src(0.9f, 0.1f, 0.5f, 0.25f);
  const glm::vec4 dst(0.2f, 0.4f, 0.6f, 1.0f);
  g->BeginPass(target.pass, PassAction::Clear(dst));
  test::ApplyState(g, blended, quad);
  setColor(src);
  g->Draw(0, 1);
  g->EndPass();
  const std::vector<uint8_t> got = test::ReadPixels(g, target.pass, 4, 4);
  std::vector<float> want;
  for (int i = 0; i < 16; i++) {
    for (int c = 0; c < 4; c++) {
      // The target holds 8-bit values, so blending starts from the rounded clear colour, not from
      // the float.
      const float d = std::round(dst[c] * 255.0f);
      // For red: 0.9 * 255 * 0.25 + 51 * 0.75 = 57.4 + 38.25 = 95.6. Alpha uses the same factors
      // and comes to about 207, not 255.
      want.push_back(src[c] * 255.0f * src.w + d * (1.0f - src.w));
    }
  }
  const ErrorStats e = test::Compare(got, want);
  printf("blending: %s\n", e.ToString().c_str());
  EXPECT_LE(e.max, 1) << e.ToString();
}

TEST_F(GfxDraw, MultisampledEdgesResolveForReadFrameAndBlit) {
  ASSERT_TRUE(g->QueryFeature(GfxFeature::MultisampleTargets));
  const int32_t W = 32, H = 16;
  const Id pip = pipeline(g->CreateResource(test::ColorShaderSetup()));
  // The right edge at x = 20.8 px crosses pixel 20.
  const float edge = 20.8f;
  // Converts the pixel edge to NDC: 20.8 / 32 * 2 - 1 = 0.3.
  const Id quad = test::QuadMesh(g, -1, -1, edge / W * 2 - 1, 1);
  const test::Pass msaa = test::MakePass(g, W, H, PixelFormat::RGBA8, 4);
  const test::Pass single = test::MakePass(g, W, H);
  g->BeginPass(msaa.pass, PassAction::Clear(glm::vec4(0, 0, 0, 1)));
  test::ApplyState(g, pip, quad);
  setColor(glm::vec4(1, 1, 1, 1));
  g->Draw(0, 1);
  g->EndPass();
  const std::vector<uint8_t> got = test::ReadPixels(g, msaa.pass, W, H);
  for (int32_t y = 0; y < H; y++) {
    EXPECT_EQ(px(got, W, 5, y)[0], 255);
    EXPECT_EQ(px(got, W, 19, y)[0], 255);
    EXPECT_EQ(px(got, W, 21, y)[0], 0);
    EXPECT_EQ(px(got, W, 30, y)[0], 0);
  }
  // Coverage 0.8 of the edge pixel, within one of four samples.
  const int32_t edgeValue = px(got, W, 20, H / 2)[0];
  printf("edge pixel %d against %.1f\n", edgeValue, 0.8 * 255);
  EXPECT_GT(edgeValue, 0);
  EXPECT_LT(edgeValue, 255);
  // One of four samples is worth 63.75, so the value may lie about 65 either side of 204. That
  // range includes 255, hence the separate check that the pixel is only partly covered.
  EXPECT_NEAR(edgeValue, 0.8 * 255, 255 / 4.0 + 1);

  // Resolving through a blit must give the same bytes as reading the multisampled pass directly.
  g->Blit(0, 0, W, H, 0, 0, W, H, msaa.pass, single.pass);
  EXPECT_EQ(test::ReadPixels(g, single.pass, W, H), got);
}

TEST_F(GfxDraw, ViewportOriginTopLeft) {
  const int32_t W = 4, H = 1080;
  const Id pip = pipeline(g->CreateResource(test::ColorShaderSetup()));
  const Id quad = test::QuadMesh(g, -1, -1, 1, 1);
  const test::Pass target = test::MakePass(g, W, H);
  // y counts from the top while rows are read back from the bottom: 1080 - 10 - 100 = 970. The
  // full-height case gives row 0 with either origin, so the second one tells them apart.
  struct Case {
    int32_t y, h, firstRow;
  } cases[] = {{0, 1080, 0}, {10, 100, 970}};
  for (const Case& c : cases) {
    g->BeginPass(target.pass, PassAction::Clear(glm::vec4(0, 0, 0, 1)));
    g->ApplyViewPort(0, c.y, W, c.h, true);
    test::ApplyState(g, pip, quad);
    setColor(glm::vec4(1, 1, 1, 1));
    g->Draw(0, 1);
    g->EndPass();
    const std::vector<uint8_t> got = test::ReadPixels(g, target.pass, W, H);
    int32_t first = -1, rows = 0;
    for (int32_t y = 0; y < H; y++) {
      if (px(got, W, 1, y)[0] == 255) {
        if (first < 0) first = y;
        rows++;
      }
    }
    EXPECT_EQ(first, c.firstRow);
    EXPECT_EQ(rows, c.h);
    g->CommitFrame();
  }
}

TEST_F(GfxDraw, ReadFormats) {
  const glm::vec4 clear(0.2f, 0.4f, 0.6f, 0.8f);
  // Expected bytes of one pixel in memory order: 0.2, 0.4, 0.6 and 0.8 become 51, 102, 153 and
  // 204, with blue first for BGRA8. R8 has a single byte, so the modulo below repeats it.
  struct Case {
    PixelFormat::Code format;
    std::vector<uint8_t> want;
  } cases[] = {
      {PixelFormat::RGBA8, {51, 102, 153, 204}},
      {PixelFormat::BGRA8, {153, 102, 51, 204}},
      {PixelFormat::R8, {51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const test::Pass target = test::MakePass(g, 3, 2, c.format);
    ASSERT_NE(engine.pass(target.pass), nullptr);
    g->BeginPass(target.pass, PassAction::Clear(clear));
    g->EndPass();
    const std::vector<uint8_t> got = test::ReadPixels(g, target.pass, 3, 2, c.format);
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], c.want[i % c.want.size()]) << i;
  }
  // Floats come back as floats.
  const test::Pass target = test::MakePass(g, 3, 2, PixelFormat::RGBA32F);
  ASSERT_NE(engine.pass(target.pass), nullptr);
  g->BeginPass(target.pass, PassAction::Clear(clear));
  g->EndPass();
  float got[24];
  g->ReadFrame(0, 0, 3, 2, PixelFormat::RGBA32F, got, target.pass, 0);
  // Exact comparison works because a 32-bit float target stores the clear values without
  // conversion.
  for (int i = 0; i < 24; i++) EXPECT_EQ(got[i], clear[i % 4]) << i;
}

TEST_F(GfxDraw, StreamTextureUpdates) {
  const int32_t W = 4, H = 2;
  const Id tex = test::MakeTexture(g, W, H, PixelFormat::RGBA8, nullptr, TextureFilterMode::Nearest, Usage::Stream);
  ASSERT_NE(engine.texture(tex), nullptr);
  std::vector<uint8_t> first(W * H * 4, 10), second(W * H * 4);
  // The largest value is 31 * 7 = 217, so nothing wraps and all bytes differ; a shifted or swapped
  // row would show.
  for (size_t i = 0; i < second.size(); i++) second[i] = static_cast<uint8_t>(i * 7);
  ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  attrs.Offsets[0][0] = 0;
  attrs.Sizes[0][0] = W * H * 4;
  // Empties the log so that the two checks see only what these updates write.
  test::ClearLog();
  g->UpdateTexture(tex, first.data(), attrs);
  EXPECT_FALSE(test::Logged("Update texture data more than once per texture and frame!\n"));
  // A second update in one frame is reported but still takes effect: the draw below must show the
  // second picture.
  g->UpdateTexture(tex, second.data(), attrs);
  EXPECT_TRUE(test::Logged("Update texture data more than once per texture and frame!\n"));

  const Id pip = pipeline(g->CreateResource(test::TexturedShaderSetup()));
  const test::Pass target = test::MakePass(g, W, H);
  g->BeginPass(target.pass, PassAction::Clear());
  test::DrawMesh(g, pip, test::QuadMesh(g, -1, -1, 1, 1), tex);
  g->EndPass();
  EXPECT_EQ(test::ReadPixels(g, target.pass, W, H), second);

  // An odd-width R8 plane from a buffer of exactly its size.
  const int32_t RW = 13, RH = 3;
  const Id plane = test::MakeTexture(g, RW, RH, PixelFormat::R8, nullptr, TextureFilterMode::Nearest, Usage::Stream);
  std::vector<uint8_t> rows(RW * RH);
  for (size_t i = 0; i < rows.size(); i++) rows[i] = static_cast<uint8_t>(i * 5 + 1);
  // Rows are 13 bytes, not a multiple of 4. With GL's default unpack alignment the upload would
  // step 16 bytes per row and read past the 39-byte buffer.
  attrs.Sizes[0][0] = RW * RH;
  g->CommitFrame();
  g->UpdateTexture(plane, rows.data(), attrs);
  const _priv::texture* t = engine.texture(plane);
  // The fill value 238 does not occur in rows, whose largest byte is 191, so a byte that was never
  // written back stands out.
  std::vector<uint8_t> back(rows.size(), 0xEE);
  // A texture object can hold several GL textures; activeSlot picks the one currently in use.
  glBindTexture(GL_TEXTURE_2D, t->glTextures[t->activeSlot]);
  // Tight packing, as the default alignment of 4 would write padded rows beyond the end of back.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, back.data());
  // The bind above went straight to GL, behind the facade's state cache, which would otherwise
  // trust an outdated binding.
  g->ResetStateCache();
  EXPECT_EQ(back, rows);
}

// The state cache: a repeated draw state issues no GL call.
TEST_F(GfxDraw, RepeatedDrawStateMakesNoGLCall) {
  const Id pip = pipeline(g->CreateResource(test::TexturedShaderSetup()));
  const Id quad = test::QuadMesh(g, -1, -1, 1, 1);
  const Id tex = test::MakeTexture(g, 2, 2, PixelFormat::RGBA8, test::TestPattern(2, 2).data(),
                                   TextureFilterMode::Nearest);
  const test::Pass target = test::MakePass(g, 4, 4);
  DrawState ds;
  ds.Pipeline = pip;
  ds.Mesh[0] = quad;
  ds.FSTexture[0] = tex;
  g->BeginPass(target.pass, PassAction::Clear());
  // The first application does the real GL work and fills the cache. The hooks come after it, so
  // they count only the repeat.
  g->ApplyDrawState(ds);
  test::GLCallCounter counter;
  GL_HOOK(counter, UseProgram);
  GL_HOOK(counter, BindBuffer);
  GL_HOOK(counter, VertexAttribPointer);
  GL_HOOK(counter, EnableVertexAttribArray);
  GL_HOOK(counter, DisableVertexAttribArray);
  GL_HOOK(counter, BindTexture);
  GL_HOOK(counter, ActiveTexture);
  GL_HOOK(counter, Enable);
  GL_HOOK(counter, Disable);
  GL_HOOK(counter, BlendFuncSeparate);
  GL_HOOK(counter, BlendColor);
  GL_HOOK(counter, DepthFunc);
  GL_HOOK(counter, DepthMask);
  GL_HOOK(counter, ColorMask);
  GL_HOOK(counter, Uniform4fv);
  g->ApplyDrawState(ds);
  EXPECT_EQ(counter.total(), 0);
  // An unmapped uniform slot sends nothing either.
  const glm::vec4 c(1.0f);
  // Slot 2 is not mapped by this shader, so the value must be dropped before any glUniform4fv
  // call.
  g->applyUniformBlock(ShaderStage::FS, 2, 0, reinterpret_cast<const uint8_t*>(&c[0]), 16);
  EXPECT_EQ(counter["Uniform4fv"], 0);
  g->EndPass();
}

}  // namespace
}  // namespace Torvik
