// The closed-form image-effect programs drawn on a small picture against
// their formulas computed on the CPU.
#include <cmath>
#include <cstring>
#include <functional>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "Gfx/PipelineSetup.h"
#include "effect_programs.h"
#include "offscreen_engine.h"
#include "render_programs.h"

namespace kovrender {
namespace {

// The cut case depends on this size: its window from 0.25 to 0.75 covers texels 4 to 11, so output
// column 15 reads 4 + 15 / 2 = 11.
constexpr int kSize = 16;

using Colour = glm::vec4;

// Gives the expected value of a texel without reading the picture back. Texel (1, 1) of picture 0
// is 48, 58, 7, 52 and that of picture 1 is 98, 58, 97, 72. Green is the same in both, so swapped
// inputs show in the other channels. Alpha varies too, which exposes a program that takes it from
// the wrong input.
Colour Texel(int which, int x, int y) {
  const int v[4] = {(x * 37 + y * 11 + which * 50) % 256, (x * 5 + y * 53) % 256, (x * y * 7 + which * 90) % 256,
                    (x * 9 + y * 3 + 40 + which * 20) % 256};
  return Colour(v[0], v[1], v[2], v[3]) / 255.0f;
}

// Stores the same values as bytes, row by row from y = 0. Rounding is needed because v / 255 * 255
// in float can fall just below v, and a plain cast would then lose one.
std::vector<uint8_t> Picture(int which) {
  std::vector<uint8_t> out(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int c = 0; c < 4; ++c) out[(y * kSize + x) * 4 + c] = uint8_t(std::lround(Texel(which, x, y)[c] * 255));
  return out;
}

// One uniform block to upload before the draw. Each row is 16 bytes, and the rows must fill the
// block the program declares at this stage and slot.
struct Block {
  Torvik::ShaderStage::Code stage;
  int32_t slot;
  std::vector<glm::vec4> rows;
};

// A draw and its expected result per pixel. A negative red from want leaves that pixel unchecked.
struct Case {
  const char* what;
  Torvik::ShaderSetup setup;
  std::vector<Block> blocks;
  int textures;  // pictures 0, 1, ... bound to fragment slots 0, 1, ...
  std::function<Colour(int x, int y)> want;
};

// Reads the block's hash from the set-up, as users do.
uint32_t HashOf(const Torvik::ShaderSetup& s, Torvik::ShaderStage::Code stage, int32_t slot) {
  // Stage and slot together identify a block, since both stages number their slots from 0.
  for (int32_t i = 0; i < s.NumUniformBlocks(); ++i)
    if (s.UniformBlockBindStage(i) == stage && s.UniformBlockBindSlot(i) == slot) return s.UniformBlockTypeHash(i);
  return 0;
}

TEST(EffectProgramsGl, ClosedFormEffectsMatchTheirFormulas) {
  // Strictly between 0 and 1, so the blends take their mixing branch. Some of the cases capture
  // this and mixc by reference, so both must outlive the list.
  const float w = 0.3f;
  // Follows GLSL mix: t = 0 gives a and t = 1 gives b. Picture 0 is passed as b, so w is the
  // weight of the texture in slot 0.
  auto mixc = [](Colour a, Colour b, float t) { return a * (1 - t) + b * t; };
  std::vector<Case> cases = {
      {"grey", GrayScaleProgram::Setup(), {}, 1, [](int x, int y) {
         // The three weights add up to 1, so white stays white. The expected alpha is 1, whatever
         // the picture holds.
         const Colour c = Texel(0, x, y);
         const float l = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
         return Colour(l, l, l, 1);
       }},
      {"alpha blend", AlphaBlendProgram::Setup(), {{Torvik::ShaderStage::FS, 0, {{w, 0, 0, 0}}}}, 2,
       [&](int x, int y) { return mixc(Texel(1, x, y), Texel(0, x, y), w); }},
      {"motion blur", MotionBlurProProgram::Setup(), {{Torvik::ShaderStage::FS, 0, {{w, 0, 0, 0}}}}, 2,
       [&](int x, int y) {
         // Only colour is blended here; alpha is put back from picture 0, unlike in the plain
         // alpha blend above.
         Colour c = mixc(Texel(1, x, y), Texel(0, x, y), w);
         c.a = Texel(0, x, y).a;
         return c;
       }},
      {"export blend 0.3", WREXMotionBlurProgram::Setup(), {{Torvik::ShaderStage::FS, 0, {{w, 0, 0, 0}}}}, 2,
       [&](int x, int y) {
         Colour c = mixc(Texel(1, x, y), Texel(0, x, y), w);
         c.a = Texel(0, x, y).a;
         return c;
       }},
      {"export blend 1", WREXMotionBlurProgram::Setup(), {{Torvik::ShaderStage::FS, 0, {{1, 0, 0, 0}}}}, 2,
       [](int x, int y) { return Texel(0, x, y); }},
      {"export blend 0", WREXMotionBlurProgram::Setup(), {{Torvik::ShaderStage::FS, 0, {{0, 0, 0, 0}}}}, 2,
       [](int x, int y) { return Texel(1, x, y); }},
      {"sharpen 0", SharpenProgram::Setup(),
       {{Torvik::ShaderStage::VS, 0, {{1.0f / kSize, 1.0f / kSize, 0, 0}}}, {Torvik::ShaderStage::FS, 0, {{0, 0, 0, 0}}}},
       1, [](int x, int y) { return Texel(0, x, y); }},
      {"sharpen 0.5", SharpenProgram::Setup(),
       {{Torvik::ShaderStage::VS, 0, {{1.0f / kSize, 1.0f / kSize, 0, 0}}}, {Torvik::ShaderStage::FS, 0, {{0.5f, 0, 0, 0}}}},
       1, [](int x, int y) {
         // Neighbours beyond the border repeat the edge texel, so the expected result assumes a
         // texture clamped at its edges.
         auto t = [](int i, int j) { return Texel(0, std::min(kSize - 1, std::max(0, i)), std::min(kSize - 1, std::max(0, j))); };
         const Colour c = t(x, y);
         const Colour around = t(x - 1, y) + t(x + 1, y) + t(x, y - 1) + t(x, y + 1);
         // At strength 0.5 this is c + 0.5 * (4c - around). In a flat area around is 4c, so 3c -
         // 2c leaves the colour as it was. Near strong edges the result can leave 0 to 1.
         Colour out = c * 3.0f - around * 0.5f;
         out.a = c.a;
         return out;
       }},
      {"alpha override", OriginProgram::Setup(), {{Torvik::ShaderStage::FS, 0, {{1, 0.25f, 0, 0}}}}, 1,
       [](int x, int y) {
         Colour c = Texel(0, x, y);
         c.a = 0.25f;
         return c;
       }},
      {"cut", CutFilterProgram::Setup(), {{Torvik::ShaderStage::FS, 0, {{0.25f, 0.25f, 0.75f, 0.75f}}}}, 1,
       [](int x, int y) { return Texel(0, 4 + x / 2, 4 + y / 2); }},
      {"rounded, no radius or margin", RoundedRectangleProgram::Setup(),
       {{Torvik::ShaderStage::FS, 0, {{0, 0, float(kSize), float(kSize)}}}}, 1,
       [](int x, int y) { return Texel(0, x, y); }},
      {"rounded corner", RoundedRectangleProgram::Setup(),
       {{Torvik::ShaderStage::FS, 0, {{6, 1, float(kSize), float(kSize)}}}}, 1,
       [](int x, int y) {
         // Distances are taken from pixel centres, in pixels.
         const glm::vec2 p(x + 0.5f, y + 0.5f);
         // Radius 6 plus margin 1 puts the centre of each corner circle 7 pixels in from both
         // edges.
         const float k = 7;
         auto outside = [&](glm::vec2 c, bool square) { return square && glm::distance(p, c) > 6; };
         // A pixel is hidden in the one-pixel margin, or in a corner square when farther than 6
         // from that corner's centre. Pixel (1, 1) is at (1.5, 1.5), about 7.8 from (7, 7), and is
         // hidden; pixel (3, 3) is about 4.9 away and shows.
         const bool hidden = p.x < 1 || p.x > kSize - 1 || p.y < 1 || p.y > kSize - 1 ||
                             outside({k, k}, p.x < k && p.y < k) || outside({k, kSize - k}, p.x < k && p.y > kSize - k) ||
                             outside({kSize - k, k}, p.x > kSize - k && p.y < k) ||
                             outside({kSize - k, kSize - k}, p.x > kSize - k && p.y > kSize - k);
         return hidden ? Colour(1, 1, 1, 0) : Texel(0, x, y);
       }},
      {"radial zoom at its centre", RadialBlurProgram0::Setup(),
       {{Torvik::ShaderStage::FS, 0, {{(7.5f) / kSize, (7.5f) / kSize, 1.0f / kSize, 1.0f / kSize}, {3, 4, 0, 0}}}}, 1,
       [](int x, int y) -> Colour {
         // The centre passed in, 7.5 / 16, is the middle of pixel 7, so this pixel lies exactly on
         // it.
         if (x == 7 && y == 7) return Texel(0, 7, 7);
         return Colour(-1);  // only the centre is checked
       }},
  };

  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  ASSERT_TRUE(g->IsValid());
  std::vector<Torvik::Id> pictures;
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> px = Picture(i);
    // Nearest filtering makes a fetch inside a texel return its stored value, so the formulas need
    // no filter of their own.
    pictures.push_back(Torvik::test::MakeTexture(g, kSize, kSize, Torvik::PixelFormat::RGBA8, px.data(),
                                                 Torvik::TextureFilterMode::Nearest));
  }
  // Covers the whole clip space, so each pixel of the target is drawn.
  const Torvik::Id quad = Torvik::test::QuadMesh(g, -1, -1, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Torvik::Id shader = g->CreateOrGetResourceFromCache(c.setup);
    ASSERT_TRUE(shader.IsValid());
    Torvik::PipelineSetup ps = Torvik::PipelineSetup::FromLayoutAndShader(Torvik::test::QuadLayout(), shader);
    // A float target keeps values outside 0 to 1, which sharpening produces, and adds no rounding
    // to 8 bits. The format must equal that of the pass made below.
    ps.BlendState.ColorFormat = Torvik::PixelFormat::RGBA32F;
    ps.BlendState.DepthFormat = Torvik::PixelFormat::None;
    const Torvik::Id pipeline = g->CreateResource(ps);
    Torvik::test::Pass target = Torvik::test::MakePass(g, kSize, kSize, Torvik::PixelFormat::RGBA32F);
    g->BeginPass(target.pass, Torvik::PassAction::Clear(glm::vec4(0)));
    Torvik::DrawState ds;
    ds.Pipeline = pipeline;
    ds.Mesh[0] = quad;
    for (int i = 0; i < c.textures; ++i) ds.FSTexture[i] = pictures[size_t(i)];
    g->ApplyDrawState(ds);
    // Blocks are uploaded after the draw state has selected the pipeline and before the draw that
    // reads them.
    for (const Block& b : c.blocks)
      g->applyUniformBlock(b.stage, b.slot, HashOf(c.setup, b.stage, b.slot), reinterpret_cast<const uint8_t*>(b.rows.data()),
                           int32_t(b.rows.size() * 16));
    g->Draw(0, 1);
    g->EndPass();
    std::vector<uint8_t> bytes = Torvik::test::ReadPixels(g, target.pass, kSize, kSize, Torvik::PixelFormat::RGBA32F);
    g->CommitFrame();
    // The read-back holds four floats per pixel: 16 * 16 * 16 bytes become 1024 floats. Copying
    // avoids reading the byte buffer through a float pointer.
    std::vector<float> got(bytes.size() / 4);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    double worst = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const Colour want = c.want(x, y);
        if (want.r < 0) continue;
        for (int k = 0; k < 4; ++k) worst = std::max(worst, double(std::fabs(got[(y * kSize + x) * 4 + k] - want[k])));
      }
    // The largest error over the checked pixels and channels must stay below 0.6 of one 8-bit
    // step.
    EXPECT_LT(worst * 255, 0.6);
  }
}

}  // namespace
}  // namespace kovrender
