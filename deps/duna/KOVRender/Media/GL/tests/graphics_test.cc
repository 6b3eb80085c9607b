// The quad drawer on the real facade: plain, flipped and uv-transformed
// copies, box-sampled downscaling and the two paddings, each against a CPU
// reference of nearest-sampled or averaged texels.
#include "graphics.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "llog.h"
#include "offscreen_engine.h"

namespace kovrender {
namespace {

using Torvik::Id;

// Computes a texel from its position, so the references below can ask for expected values without
// holding an image. Values wrap at 8 bits: x = 40, y = 0, c = 0 gives 280 & 0xff = 24. The
// channels weigh x and y differently, so swapped axes or channels show up, and alpha is 255
// throughout.
uint8_t Channel(int x, int y, int c) {
  const int v[4] = {x * 7 + y, y * 13 + x / 3, x * 3 + y * 5, 255};
  return uint8_t(v[c] & 0xff);
}

// The layout is tightly packed RGBA with row 0 first, the same indexing MaxError uses on read-back
// pixels. Changing one without the other breaks the comparisons.
std::vector<uint8_t> Image(int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) out[(size_t(y) * w + x) * 4 + c] = Channel(x, y, c);
  return out;
}

// Read-back pixel (x, y) expected from image texels.
using Reference = std::function<double(int x, int y, int c)>;

// Returns the worst difference over all pixels and channels, rounded to whole levels: 0.4 counts
// as 0 and 0.5 as 1. A result of 0 therefore means within half a level of a fractional reference.
// The buffer must hold w * h * 4 bytes.
int MaxError(const std::vector<uint8_t>& got, int w, int h, const Reference& want) {
  int err = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        err = std::max(err, int(std::lround(std::abs(got[(size_t(y) * w + x) * 4 + c] - want(x, y, c)))));
  return err;
}

// Collects what is logged to stderr between construction and Text(). Googletest permits one stderr
// capture at a time, so Text() has to run before another Captured is built; it also turns the
// logging flag off again.
struct Captured {
  Captured() {
    zor::log_to_stderr = true;
    testing::internal::CaptureStderr();
  }
  std::string Text() {
    std::string s = testing::internal::GetCapturedStderr();
    zor::log_to_stderr = false;
    return s;
  }
};

// Maps u to 1 - u and leaves v alone. glm indexes columns first, so m[3][0] is the translation in
// x: u = 0.25 becomes -0.25 + 1 = 0.75.
const glm::mat4 kMirrorU = [] {
  glm::mat4 m(1.0f);
  m[0][0] = -1.0f;
  m[3][0] = 1.0f;
  return m;
}();

// The engine is declared ahead of g because members are initialised in declaration order and g is
// taken from it.
struct GraphicsGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  // Nearest filtering keeps a one-to-one copy exact, which the comparisons with a tolerance of 0
  // rely on.
  Id texture(int w, int h) {
    const auto pixels = Image(w, h);
    return Torvik::test::MakeTexture(g, w, h, Torvik::PixelFormat::RGBA8, pixels.data(),
                                     Torvik::TextureFilterMode::Nearest);
  }
  // Runs body inside a pass on a target made for this call, so no case sees pixels of an earlier
  // one. The read-back comes after EndPass, when the drawing is recorded, and before the frame is
  // committed. An empty body yields the bare clear colour.
  std::vector<uint8_t> draw(int w, int h, const std::function<void()>& body) {
    Torvik::test::Pass target = Torvik::test::MakePass(g, w, h);
    g->BeginPass(target.pass, Torvik::PassAction::Clear());
    body();
    g->EndPass();
    auto out = Torvik::test::ReadPixels(g, target.pass, w, h);
    g->CommitFrame();
    return out;
  }
};

TEST_F(GraphicsGl, PlainQuadCopiesFlipsAndTransformsTextureCoordinates) {
  const int W = 64, H = 48;
  Graphics graphics(engine.ctx());
  const Id tex = texture(W, H);
  struct Case {
    const char* name;
    // Filled by position below: flipY comes first and uvTransform third, so reordering the members
    // of DrawOptions would change what these cases test.
    Graphics::DrawOptions options;
    Reference want;
  } cases[] = {
      {"plain", {}, [](int x, int y, int c) { return Channel(x, y, c); }},
      {"flipY false", {false, {}, {}}, [](int x, int y, int c) { return Channel(x, y, c); }},
      {"flipY", {true, {}, {}}, [=](int x, int y, int c) { return Channel(x, H - 1 - y, c); }},
      {"uv mirrored", {{}, {}, kMirrorU}, [=](int x, int y, int c) { return Channel(W - 1 - x, y, c); }},
  };
  for (const Case& c : cases) {
    const auto got = draw(W, H, [&] { graphics.DrawQuad(tex, c.options); });
    EXPECT_EQ(MaxError(got, W, H, c.want), 0) << c.name;
  }

  // A viewport confines the quad; the rest keeps the clear colour.
  const auto clear = draw(W, H, [] {});
  Graphics::DrawOptions sub;
  // The fractions show that the viewport is truncated and not rounded: x 16.9 becomes 16 and width
  // 32.5 becomes 32, hence columns 16 to 47 below. With 8 free rows before and 16 after it, a
  // viewport counted from the wrong edge would also be noticed.
  sub.viewport = std::array<float, 4>{16.9f, 8.2f, 32.5f, 24.0f};
  const auto got = draw(W, H, [&] { graphics.DrawQuad(tex, sub); });
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const size_t i = (size_t(y) * W + x) * 4;
      const bool inside = x >= 16 && x < 48 && y >= 8 && y < 32;
      if (inside) {
        // Alpha is 255 in each texel, so this holds however the image is scaled into the viewport.
        EXPECT_EQ(got[i + 3], 255) << x << "," << y;
      } else {
        EXPECT_EQ(got[i + 3], clear[i + 3]) << x << "," << y;
      }
    }
  }
}

TEST_F(GraphicsGl, BoxSamplingAveragesCoveredTexelsAndIgnoresUvTransform) {
  struct Case {
    // The ratios cover 2 and 3 on both axes, 2 on one axis only, 70/64 = 1.09 just under the
    // threshold for averaging, and an exact copy.
    int W, H, w, h;  // texture, pass
  } cases[] = {{3840, 8, 1920, 4}, {192, 48, 64, 16}, {128, 48, 64, 48}, {70, 48, 64, 48}, {64, 48, 64, 48}};
  Graphics graphics(engine.ctx());
  for (const Case& c : cases) {
    const Id tex = texture(c.W, c.H);
    const double bx = double(c.W) / c.w, by = double(c.H) / c.h;
    // Up to 1.1 texels per pixel on both axes the plain copy is expected, which takes the texel
    // under the pixel centre. For 70 into 64, pixel 63 reads int(63.5 * 1.09375) = 69, the last
    // column.
    const bool plain = bx <= 1.1 && by <= 1.1;
    Reference want = [&](int x, int y, int ch) {
      if (plain) return double(Channel(int((x + 0.5) * bx), int((y + 0.5) * by), ch));
      const double px = (x + 0.5) * bx, py = (y + 0.5) * by;
      // Selects the texels whose centres lie in the half-open box around the pixel, so
      // neighbouring boxes never share one. With bx = 3 and x = 1, px is 4.5 and the box spans 3
      // to 6: x0 = ceil(2.5) = 3 and x1 = ceil(5.5) - 1 = 5.
      const int x0 = int(std::ceil(px - bx / 2 - 0.5)), x1 = int(std::ceil(px + bx / 2 - 0.5)) - 1;
      const int y0 = int(std::ceil(py - by / 2 - 0.5)), y1 = int(std::ceil(py + by / 2 - 0.5)) - 1;
      double sum = 0;
      for (int v = y0; v <= y1; ++v)
        for (int u = x0; u <= x1; ++u) sum += Channel(u, v, ch);
      return sum / ((x1 - x0 + 1) * (y1 - y0 + 1));
    };
    Graphics::DrawOptions options;
    // The reference does not mirror, so the test passes only if the transform is ignored, in the
    // averaged cases and the plain ones alike.
    options.uvTransform = kMirrorU;
    const auto got = draw(c.w, c.h, [&] { graphics.DrawQuadWithBoxSampling(tex, options); });
    // One level of slack, since an average can be fractional and its rounding to 8 bits may go
    // either way.
    EXPECT_LE(MaxError(got, c.w, c.h, want), 1) << c.W << "x" << c.H << " into " << c.w << "x" << c.h;
  }
}

TEST_F(GraphicsGl, PaddingFillsMarginsWithWrappedOrMirroredImage) {
  struct Case {
    const char* name;
    bool mirror;
    float image[2], buffer[2];
    // Repeat centres the image and wraps into both margins: 100 in 103 leaves one column on the
    // left, so pixel 0 shows texel 99, pixel 1 texel 0 and pixel 101 texel 0 again. Mirror keeps
    // the image at the origin and reflects it past the far edge, repeating the edge texel: pixel
    // 64 shows 127 - 64 = 63.
    std::function<int(int)> column, row;  // buffer pixel to image texel
  } cases[] = {
      {"repeat 100 in 103", false, {100, 8}, {103, 8}, [](int x) { return (x + 99) % 100; }, [](int y) { return y; }},
      {"repeat 64 in 80", false, {64, 8}, {80, 8}, [](int x) { return (x + 56) % 64; }, [](int y) { return y; }},
      {"mirror right and bottom", true, {64, 48}, {80, 56}, [](int x) { return x < 64 ? x : 127 - x; },
       [](int y) { return y < 48 ? y : 95 - y; }},
      {"mirror bottom only", true, {64, 48}, {64, 56}, [](int x) { return x; },
       [](int y) { return y < 48 ? y : 95 - y; }},
  };
  Graphics graphics(engine.ctx());
  for (const Case& c : cases) {
    const Id tex = texture(int(c.image[0]), int(c.image[1]));
    const int w = int(c.buffer[0]), h = int(c.buffer[1]);
    Graphics::DrawOptions options;
    options.uvTransform = kMirrorU;  // not honoured by padding
    const auto got = draw(w, h, [&] {
      if (c.mirror)
        graphics.DrawQuadWithMirrorPadding(tex, options, c.image, c.buffer);
      else
        graphics.DrawQuadWithRepeatPadding(tex, options, c.image, c.buffer);
    });
    EXPECT_EQ(MaxError(got, w, h, [&](int x, int y, int ch) { return Channel(c.column(x), c.row(y), ch); }), 0)
        << c.name;
  }
}

TEST_F(GraphicsGl, PaddingSizeErrorsAreLoggedAndFallBackOrDrawNothing) {
  // Sizes of zero or less draw nothing, while positive sizes that do not suit the padding still
  // give a plain quad. Repeat turns down a buffer equal to the image and one of another height (9
  // for 8); mirror turns down one narrower than the image (60 for 64).
  struct Case {
    bool mirror;
    float image[2], buffer[2];
    const char* line;
    bool drawsPlain;
  } cases[] = {
      {false, {64, 8}, {0, 8}, "Error: image/buffer size should greater than zero. Please check.", false},
      {true, {64, -8}, {64, 8}, "Error: image/buffer size should greater than zero. Please check.", false},
      {false, {64, 8}, {64, 8},
       "Error: repeat-padding-drawQuad failed by size-not-match, fallback to no-padding drawQuad.", true},
      {false, {64, 8}, {67, 9},
       "Error: repeat-padding-drawQuad failed by size-not-match, fallback to no-padding drawQuad.", true},
      {true, {64, 8}, {60, 8},
       "Error: mirror-padding-drawQuad failed with negative size, fallback to no-padding drawQuad.", true},
  };
  Graphics graphics(engine.ctx());
  const Id tex = texture(64, 8);
  const auto clear = draw(64, 8, [] {});
  for (const Case& c : cases) {
    Captured log;
    const auto got = draw(64, 8, [&] {
      if (c.mirror)
        graphics.DrawQuadWithMirrorPadding(tex, {}, c.image, c.buffer);
      else
        graphics.DrawQuadWithRepeatPadding(tex, {}, c.image, c.buffer);
    });
    const std::string text = log.Text();
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    // The pass is 64 by 8 like the texture, whatever sizes the case passes in, so the fallback
    // must be an exact copy.
    if (c.drawsPlain) {
      EXPECT_EQ(MaxError(got, 64, 8, [](int x, int y, int ch) { return Channel(x, y, ch); }), 0) << c.line;
    } else {
      EXPECT_EQ(got, clear) << c.line;
    }
  }
}

TEST_F(GraphicsGl, PipelinesAreSharedPerSetupAndLabelsBalance) {
  Torvik::DisplayAttrs attrs;
  attrs.ColorPixelFormat = Torvik::PixelFormat::RGBA8;
  attrs.DepthPixelFormat = Torvik::PixelFormat::None;
  const int32_t depth = engine.labelDepth();
  {
    Graphics a(engine.ctx());
    Graphics b(engine.ctx());
    // Constructing both objects must leave the label stack as deep as it was, or resources made
    // later would land under a label of theirs.
    EXPECT_EQ(engine.labelDepth(), depth);
    const Id quad = a.GetQuadPipeline(attrs);
    EXPECT_TRUE(quad.IsValid());
    // Equal attributes give the same id from a different object, so the pipelines are shared
    // beyond the instance that asked first.
    EXPECT_EQ(b.GetQuadPipeline(attrs), quad);
    EXPECT_NE(a.GetNormalPipeline(attrs), quad);
    EXPECT_FALSE(a.GetPaddingPipeline(attrs, PADDING_NONE).IsValid());
    // A value outside the named paddings gives an invalid id, not some default pipeline.
    EXPECT_FALSE(a.GetPaddingPipeline(attrs, PaddingType(7)).IsValid());
    const Id repeat = a.GetPaddingPipeline(attrs, PADDING_REPEAT);
    const Id mirror = a.GetPaddingPipeline(attrs, PADDING_MIRROR);
    EXPECT_TRUE(repeat.IsValid());
    EXPECT_TRUE(mirror.IsValid());
    EXPECT_NE(repeat, mirror);
    // Only the sample count changes, which proves that it takes part in choosing the pipeline.
    attrs.SampleCount = 4;
    EXPECT_NE(a.GetQuadPipeline(attrs), quad);
  }
  // The facade still draws after both objects destroyed their labels.
  Graphics c(engine.ctx());
  const Id tex = texture(64, 48);
  const auto got = draw(64, 48, [&] { c.DrawQuad(tex, {}); });
  EXPECT_EQ(MaxError(got, 64, 48, [](int x, int y, int ch) { return Channel(x, y, ch); }), 0);
}

}  // namespace
}  // namespace kovrender
