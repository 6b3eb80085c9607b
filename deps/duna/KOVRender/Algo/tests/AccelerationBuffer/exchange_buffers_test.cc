// Exchange buffers on the real engine: wrappers' copies and transfers, the
// acceleration buffer's kinds, and the fenced queue's cycles and paddings.
#include <gtest/gtest.h>

#include "accleration_buffer_queue.h"
#include "cv_pixel_buffer_wrapper.h"
#include "gl_frames.h"
#include "graphics.h"
#include "opengl_texture_wrapper.h"

namespace kovrender {
namespace {

using test::Image;
using Torvik::Id;
constexpr unsigned kReadBack = BufferUsage::CPU_READ | BufferUsage::GPU_RENDER_TARGET;  // 9
constexpr unsigned kUpload = BufferUsage::CPU_WRITE | BufferUsage::GPU_SAMPLING;        // 6

// Each test gets its own offscreen engine, and a failed SetUp assertion keeps the test body from
// running.
struct ExchangeGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  // Must stay declared after engine, because members are initialised in declaration order and this
  // one reads it.
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  Image download(BufferWrapperInterface& buffer, int w, int h) {
    Image out{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    // ASSERT macros need a void function, so a failed download is only recorded and the
    // zero-filled image is still returned.
    EXPECT_TRUE(buffer.DownloadData(out.rgba.data(), int(out.rgba.size())));
    return out;
  }
};

TEST_F(ExchangeGl, OpenGLWrapperCopiesInScalesAndUploadsOut) {
  const Image src = test::Pattern(40, 24);
  const test::Frame frame = test::Upload(g, src);

  OpenGLTextureWrapper same(40, 24, kReadBack);
  ASSERT_TRUE(same.Init(engine.ctx()));
  // Taken after the first Init, so an unchanged depth shows that the second one pushed no further
  // label.
  const int label = engine.labelDepth();
  EXPECT_TRUE(same.Init(engine.ctx()));  // nothing new
  EXPECT_EQ(engine.labelDepth(), label);
  EXPECT_GT(same.GetGLID(), 0);
  // From the pass, and from the render-target texture alone (temporary pass).
  for (const auto& [tex, pass] : {std::pair<Id, Id>{Id::InvalidId(), frame.pass}, {frame.texture, Id::InvalidId()}}) {
    EXPECT_TRUE(same.CopyFromTexture(tex, pass, true));
    EXPECT_EQ(test::MaxDiff(download(same, 40, 24), src), 0);
  }

  // The whole source is scaled onto a buffer of another size.
  const test::Frame flat = test::Upload(g, test::Flat(40, 24, 10, 120, 230));
  // A flat colour survives any averaging filter unchanged, which lets the scaled result be
  // compared with no tolerance.
  OpenGLTextureWrapper half(20, 12, kReadBack);
  ASSERT_TRUE(half.Init(engine.ctx()));
  EXPECT_TRUE(half.CopyFromTexture(Id::InvalidId(), flat.pass, true));
  EXPECT_EQ(test::MaxDiff(download(half, 20, 12), test::Flat(20, 12, 10, 120, 230)), 0);

  // Upload side: CPU bytes in, sampled texture out through a copy to a pass.
  OpenGLTextureWrapper upload(40, 24, kUpload);
  ASSERT_TRUE(upload.Init(engine.ctx()));
  // Usage 6 lacks the render-target bit, so there is no pass to read from; the pixels are checked
  // by drawing them into a second buffer.
  EXPECT_FALSE(upload.GetPassID().IsValid());
  EXPECT_TRUE(upload.UploadData(src.rgba.data(), int(src.rgba.size())));
  OpenGLTextureWrapper back(40, 24, kReadBack);
  ASSERT_TRUE(back.Init(engine.ctx()));
  // The draw must lie between BeginPass and EndPass, and the pass is closed before its pixels are
  // downloaded.
  g->BeginPass(back.GetPassID(), Torvik::PassAction::Clear());
  Graphics(engine.ctx()).DrawQuad(upload.GetTorvikID(), {});
  g->EndPass();
  EXPECT_EQ(test::MaxDiff(download(back, 40, 24), src), 0);
  // CopyToTexture blits the buffer into the given pass.
  const test::Frame target = test::Upload(g, test::Flat(40, 24, 0, 0, 0));
  // The target starts black, so a match with the pattern can only come from this blit.
  EXPECT_TRUE(back.CopyToTexture(Id::InvalidId(), target.pass, true));
  EXPECT_EQ(test::MaxDiff(test::ReadBack(g, target.pass, 40, 24), src), 0);
  g->CommitFrame();
}

TEST_F(ExchangeGl, PixelBufferAndAndroidKindsRefuseHere) {
  CVPixelBufferWrapper pixel(16, 16, 12);
  // A null context is refused with false here, while OpenGLTextureWrapper ends the process on one.
  EXPECT_FALSE(pixel.Init(nullptr));
  {
    test::CapturedLog log;
    EXPECT_FALSE(pixel.Init(engine.ctx()));
    EXPECT_NE(log.Text().find("CVOpenGLTextureCacheCreate failed."), std::string::npos);
  }
  // After both failed Inits the getter still answers, with null.
  EXPECT_EQ(pixel.GetCVPixelBuffer(), nullptr);

  AHardwareBufferWrapper android(16, 16, 9);
  // Exactly 16 * 16 * 4 = 1024 bytes, so the refusals below cannot be blamed on a wrong size.
  uint8_t bytes[16 * 16 * 4] = {};
  EXPECT_FALSE(android.Init(engine.ctx()));
  EXPECT_FALSE(android.DownloadData(bytes, sizeof bytes));
  EXPECT_FALSE(android.UploadData(bytes, sizeof bytes));
  EXPECT_FALSE(AHardwareBufferWrapper::IsSupportAndroidAHardwareBuffer());

  using Type = AccelerationBuffer::Type;
  for (Type type : {Type::CVPIXELBUFFER, Type::AHARDWAREBUFFER}) {
    AccelerationBuffer buffer(16, 16, 9, ColorFormat::RGBA, type);
    // Captures the messages of the expected failures; its text is not examined.
    test::CapturedLog quiet;
    EXPECT_FALSE(buffer.Init(engine.ctx())) << int(type);
  }
  AccelerationBuffer gl(16, 16, 9, ColorFormat::RGBA, Type::OPENGL);
  ASSERT_TRUE(gl.Init(engine.ctx()));
  EXPECT_EQ(gl.GetPixelBufferRef(), nullptr);
  AccelerationBuffer android2(16, 16, 9, ColorFormat::RGBA, Type::AHARDWAREBUFFER);
  // Asked without any Init, so this also covers a buffer that was never set up.
  EXPECT_EQ(android2.GetPixelBufferRef(), nullptr);
  // Leaving out the fifth argument selects CVPIXELBUFFER.
  EXPECT_EQ(AccelerationBuffer(16, 16, 9, ColorFormat::RGBA).GetType(), Type::CVPIXELBUFFER);
}

// Frames through a queue: the colour each cycle's fetched buffer holds.
std::vector<int> RunCycles(Torvik::test::OffscreenEngine& engine, int capacity, const std::vector<int>& inputs) {
  // Each cycle fills all free items with one flat colour, fetches one item, notes its red value
  // and releases it. Capacity thus decides how many frames the output trails the input.
  Torvik::Gfx* g = engine.gfx();
  AcclerationBufferQueue queue(capacity);
  EXPECT_TRUE(queue.Init(8, 8, kReadBack, AccelerationBuffer::Type::OPENGL, engine.ctx(), PaddingType::NONE));
  std::vector<int> seen;
  for (int value : inputs) {
    const test::Frame frame = test::Upload(g, test::Flat(8, 8, uint8_t(value), 0, 0));
    int blits = 0;
    while (queue.FreeSize() > 0) {
      EXPECT_TRUE(queue.Blit(frame.texture, frame.pass, *g, false, 0.0));
      ++blits;
    }
    // The first cycle finds every item free; later ones find only the item released at the end of
    // the cycle before.
    EXPECT_EQ(blits, seen.empty() ? capacity : 1);
    // With nothing free, Blit must report false and not overwrite a filled item.
    EXPECT_FALSE(queue.Blit(frame.texture, frame.pass, *g, false, 0.0));
    auto item = queue.Fetch();
    EXPECT_NE(item, nullptr);
    // A null item would be dereferenced below, and ASSERT is not available in a function that
    // returns a value.
    if (!item) break;
    EXPECT_EQ(queue.Fetch(), nullptr);  // fewer filled than the capacity
    std::vector<uint8_t> px(8 * 8 * 4);
    item->buffer->DownloadData(px.data(), int(px.size()));
    seen.push_back(px[0]);
    // Released only after the download, since a released item is free for the next Blit to
    // overwrite.
    queue.Release(item);
    g->CommitFrame();
  }
  return seen;
}

TEST_F(ExchangeGl, QueueCyclesLagOneFrameWithTwoBuffers) {
  EXPECT_EQ(RunCycles(engine, 1, {10, 20, 30}), (std::vector<int>{10, 20, 30}));
  // With two buffers the first cycle stores 10 twice and fetches one. The second adds 20 but
  // fetches the older 10, the third adds 30 and fetches 20, and the fourth adds 40 and fetches 30.
  EXPECT_EQ(RunCycles(engine, 2, {10, 20, 30, 40}), (std::vector<int>{10, 10, 20, 30}));
}

TEST_F(ExchangeGl, QueueClearFreesFilledItemsButNotLoans) {
  AcclerationBufferQueue queue(2);
  ASSERT_TRUE(queue.Init(8, 8, kReadBack, AccelerationBuffer::Type::OPENGL, engine.ctx(), PaddingType::NONE));
  EXPECT_EQ(queue.FreeSize(), 2);
  const test::Frame frame = test::Upload(g, test::Flat(8, 8, 1, 2, 3));
  while (queue.FreeSize() > 0) queue.Blit(frame.texture, frame.pass, *g, false, 0.0);
  // Both items are filled at this point; one goes out on loan and the other stays filled in the
  // queue.
  auto loan = queue.Fetch();
  ASSERT_NE(loan, nullptr);
  queue.Clear();
  // Only the item still queued was freed; the loan counts again once it is released.
  EXPECT_EQ(queue.FreeSize(), 1);
  queue.Release(loan);
  EXPECT_EQ(queue.FreeSize(), 2);
  EXPECT_EQ(queue.Fetch(), nullptr);

  // A buffer kind that fails keeps the items made before it.
  AcclerationBufferQueue failing(2);
  test::CapturedLog log;
  EXPECT_FALSE(failing.Init(8, 8, 12, AccelerationBuffer::Type::CVPIXELBUFFER, engine.ctx(), PaddingType::NONE));
  EXPECT_NE(log.Text().find("AccelerationBuffer init failed. BufferType:1"), std::string::npos);
  // Zero because the very first buffer failed, before any item was made.
  EXPECT_EQ(failing.FreeSize(), 0);
  g->CommitFrame();
}

TEST_F(ExchangeGl, QueueFlipsAndPadsWhileCopying) {
  const Image src = test::Pattern(64, 48);
  const test::Frame frame = test::Upload(g, src);
  auto fetched = [&](int w, int h, PaddingType padding, bool flip) {
    // With a capacity of one, a single Blit is enough for Fetch to hand the item out.
    AcclerationBufferQueue queue(1);
    EXPECT_TRUE(queue.Init(w, h, kReadBack, AccelerationBuffer::Type::OPENGL, engine.ctx(), padding));
    EXPECT_TRUE(queue.Blit(frame.texture, frame.pass, *g, flip, 0.0));
    auto item = queue.Fetch();
    Image out{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    item->buffer->DownloadData(out.rgba.data(), int(out.rgba.size()));
    queue.Release(item);
    return out;
  };
  struct Case {
    const char* name;
    int w, h;
    PaddingType padding;
    bool flip;
    // These state the expected result independently of the renderer. REPEAT splits the 16 extra
    // columns evenly: x = 0 reads (0 + 56) % 64 = 56, x = 8 reads 0 and x = 72 reads 0 again.
    // MIRROR pads only after the last column and row: x = 64 reads 63, x = 79 reads 48 and y = 55
    // reads 40.
    std::function<int(int)> column, row;  // buffer pixel to source texel
  } cases[] = {
      {"plain", 64, 48, PaddingType::NONE, false, [](int x) { return x; }, [](int y) { return y; }},
      {"flipped", 64, 48, PaddingType::NONE, true, [](int x) { return x; }, [](int y) { return 47 - y; }},
      {"repeat 64 in 80", 80, 48, PaddingType::REPEAT, false, [](int x) { return (x + 56) % 64; },
       [](int y) { return y; }},
      {"mirror 64x48 in 80x56", 80, 56, PaddingType::MIRROR, false, [](int x) { return x < 64 ? x : 127 - x; },
       [](int y) { return y < 48 ? y : 95 - y; }},
      // Padding ignores the flip.
      {"mirror ignores flip", 72, 56, PaddingType::MIRROR, true, [](int x) { return x < 64 ? x : 127 - x; },
       [](int y) { return y < 48 ? y : 95 - y; }},
  };
  for (const Case& c : cases) {
    const Image got = fetched(c.w, c.h, c.padding, c.flip);
    // Every pixel and channel must match exactly, so an offset of one texel in the padding already
    // fails the case.
    EXPECT_EQ(test::MaxDiff(got, [&](int x, int y, int ch) { return src.at(c.column(x), c.row(y), ch); }), 0)
        << c.name;
  }
  g->CommitFrame();
}

using ExchangeDeathTest = ExchangeGl;

TEST_F(ExchangeDeathTest, ProgrammingErrorsEndTheProcess) {
  // The threadsafe style starts the test binary afresh for each death check instead of only
  // forking, which suits a process that may hold threads and a graphics context.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(OpenGLTextureWrapper(8, 8, 9).Init(nullptr), "appContext != nullptr");
  // Usage 3 is not a supported combination; the pattern "false" matches the text of the failed
  // check.
  EXPECT_DEATH(OpenGLTextureWrapper(8, 8, 3).Init(engine.ctx()), "false");
  // Type 4 lies past the last kind, OPENGL = 3, and the constructor alone already ends the
  // process.
  EXPECT_DEATH(AccelerationBuffer(8, 8, 9, ColorFormat::RGBA, AccelerationBuffer::Type(4)), "false");
  // The size getter needs a live texture, so calling it before Init fails the check.
  EXPECT_DEATH(OpenGLTextureWrapper(8, 8, 9).GetWidth(), "glID_ > 0");
  const Id plain = Torvik::test::MakeTexture(g, 8, 8, Torvik::PixelFormat::RGBA8, test::Flat(8, 8, 1, 1, 1).rgba.data(),
                                             Torvik::TextureFilterMode::Nearest);
  OpenGLTextureWrapper buffer(8, 8, 9);
  ASSERT_TRUE(buffer.Init(engine.ctx()));
  // A bare texture can be copied only if it is a render target, as in the first test; this one is
  // not, and no pass is given to replace it.
  EXPECT_DEATH(buffer.CopyFromTexture(plain, Id::InvalidId(), false),
               "src pass invaild and texture not render target, copy failed");
}

}  // namespace
}  // namespace kovrender
