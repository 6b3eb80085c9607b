// Textures from RGB / RGBA bytes, drawn back through a pass, and pictures
// decoded into frames.
#include "texture_util.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "image_utils.h"
#include "llog.h"
#include "offscreen_engine.h"

namespace kovrender {
namespace {

using Torvik::Id;
using Torvik::PixelFormat;
using Torvik::TextureFilterMode;
using Torvik::TextureSetup;

// Byte i is i * 7 plus 31 times its row number, cut to 8 bits. The row term helps make rows
// differ, so a missing flip shows up. With 9 bytes per row, byte 9 starts row 1 and is 63 + 31 =
// 94.
std::vector<uint8_t> Rows(int32_t width, int32_t height, int32_t channels) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * channels);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + i / (width * channels) * 31);
  return out;
}

// A separate reference for the code under test, built by copying rows from last to first. The
// pitch is derived from the size, so the rows must be tightly packed and the height not zero.
std::vector<uint8_t> Flipped(const std::vector<uint8_t>& img, int32_t height) {
  const size_t pitch = img.size() / height;
  std::vector<uint8_t> out;
  for (int32_t r = height - 1; r >= 0; --r) out.insert(out.end(), img.begin() + r * pitch, img.begin() + (r + 1) * pitch);
  return out;
}

// Logging goes to stderr only while run executes, so that gtest can capture it. The flag is set
// back to false afterwards, and the captured text is returned for searching.
std::string LogOf(const std::function<void()>& run) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  run();
  std::string out = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  return out;
}

// Each test gets its own engine. Members are initialised in order of declaration, so engine has to
// stay above g, which is taken from it.
struct TextureUtil : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  Id pipeline, quad;
  void SetUp() override {
    // A fatal failure here ends SetUp and gtest then skips the test body, so nothing is drawn with
    // a device that did not start.
    ASSERT_TRUE(g->IsValid());
    pipeline = g->CreateResource(Torvik::PipelineSetup::FromLayoutAndShader(
        Torvik::test::QuadLayout(), g->CreateResource(Torvik::test::TexturedShaderSetup())));
    quad = Torvik::test::QuadMesh(g, -1, -1, 1, 1);
  }
  // The texture drawn 1:1 with nearest sampling, as RGBA rows in upload order.
  std::vector<uint8_t> drawn(const Id& tex, int32_t width, int32_t height) {
    // Each call draws into a target of its own and reads it back before the frame is committed, so
    // a test can call this several times to see a texture before and after an update.
    Torvik::test::Pass target = Torvik::test::MakePass(g, width, height);
    g->BeginPass(target.pass, Torvik::PassAction::Clear());
    Torvik::test::DrawMesh(g, pipeline, quad, tex);
    g->EndPass();
    auto out = Torvik::test::ReadPixels(g, target.pass, width, height);
    g->CommitFrame();
    return out;
  }
  // Drawn pixels are read back as RGBA, so three-channel input gets an alpha of 255 before it is
  // compared. The size must be a multiple of 3.
  static std::vector<uint8_t> rgba(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return out;
  }
  // The hint supplies format, sampler and usage; the real size comes from the create call, which
  // is why the test expects W in the resulting setup and not 1. Nearest filtering keeps the drawn
  // bytes equal to the uploaded ones.
  static TextureSetup hint(PixelFormat::Code format, Torvik::Usage::Code usage) {
    TextureSetup h = TextureSetup::FromPixelData2D(1, 1, 1, format);
    h.Sampler.MinFilter = TextureFilterMode::Nearest;
    h.Sampler.MagFilter = TextureFilterMode::Nearest;
    h.TextureUsage = usage;
    return h;
  }
};

TEST(ReverseRgbImageUpsideDown, SwapsRowsOfOddAndEvenHeightsAndLeavesOneRow) {
  // One row has nothing to swap, two rows are one swap, and with five the middle row must stay in
  // place.
  for (int32_t height : {1, 2, 5}) {
    auto img = Rows(3, height, 3);
    const auto before = img;
    ReverseRgbImageUpsideDown(img.data(), 3, height, PixelFormat::RGB8);
    EXPECT_EQ(img, Flipped(before, height)) << height;
  }
}

TEST_F(TextureUtil, CreatedTexturesHoldTheRowsFlippedOrKeptAndTheHintsSampler) {
  // 21 is not a multiple of 4, so an upload that assumed rows padded to four bytes would skew
  // every row after the first.
  const int32_t W = 7, H = 5;  // odd widths: RGB8 rows of 21 bytes
  for (PixelFormat::Code format : {PixelFormat::RGB8, PixelFormat::RGBA8}) {
    const int32_t channels = format == PixelFormat::RGB8 ? 3 : 4;
    const auto original = Rows(W, H, channels);
    for (ReverseUpsideDown reverse : {REVERSE, KEEP}) {
      // A fresh copy for each mode, because REVERSE rewrites the buffer it is given.
      auto bytes = original;
      TextureSetup out;
      TextureSetup h = hint(format, Torvik::Usage::Dynamic);
      h.Sampler.WrapU = Torvik::TextureWrapMode::MirroredRepeat;
      const Id tex = CreateTextureWithRgbData(*g, bytes.data(), W, H, h, out, reverse);
      EXPECT_EQ(bytes, reverse == REVERSE ? Flipped(original, H) : original);  // the caller's buffer
      EXPECT_EQ(out.Width, W);
      EXPECT_EQ(out.TextureUsage, Torvik::Usage::Dynamic);
      EXPECT_EQ(out.Sampler.WrapU, Torvik::TextureWrapMode::MirroredRepeat);
      // Taken from the buffer after the call, so the texture must match the bytes as the call left
      // them, flipped or not.
      const auto want = channels == 3 ? rgba(bytes) : bytes;
      EXPECT_EQ(drawn(tex, W, H), want) << format << " " << reverse;
    }
  }
}

TEST_F(TextureUtil, UpdatesFlipInPlaceOrFromACopyAndRefuseWrongSizesAndImmutables) {
  const int32_t W = 4, H = 3;
  auto first = Rows(W, H, 4);
  TextureSetup setup;
  const Id tex = CreateTextureWithRgbData(*g, first.data(), W, H, hint(PixelFormat::RGBA8, Torvik::Usage::Stream),
                                          setup, KEEP);
  auto next = Rows(W, H, 4);
  // Inverted bytes differ from the first upload everywhere, so an update that did nothing cannot
  // pass.
  for (auto& b : next) b = static_cast<uint8_t>(255 - b);
  const auto original = next;
  // The constness of the pointer picks the behaviour: through a const pointer the flip is done on
  // a copy and the caller's bytes stay, through a mutable one the buffer itself is flipped. The
  // texture ends up the same both ways.
  const uint8_t* constant = next.data();
  ASSERT_TRUE(UpdateTextureContentWithRgbData(*g, tex, setup, constant, W, H, REVERSE));
  EXPECT_EQ(next, original);
  EXPECT_EQ(drawn(tex, W, H), Flipped(original, H));
  ASSERT_TRUE(UpdateTextureContentWithRgbData(*g, tex, setup, next.data(), W, H, REVERSE));
  EXPECT_EQ(next, Flipped(original, H));
  EXPECT_EQ(drawn(tex, W, H), Flipped(original, H));

  // The size is checked against the setup passed in, here changed to 1920 x 1080. The buffer holds
  // just 4 * 3 * 4 = 48 bytes, so the call must refuse before it reads 1280 x 720 pixels from it.
  TextureSetup big = setup;
  big.Width = 1920;
  big.Height = 1080;
  std::string log = LogOf([&] { EXPECT_FALSE(UpdateTextureContentWithRgbData(*g, tex, big, next.data(), 1280, 720, KEEP)); });
  EXPECT_NE(log.find("update texture content, size not match, texture size: 1920x1080, data size: 1280x720"),
            std::string::npos)
      << log;
  TextureSetup fixed;
  const Id still = CreateTextureWithRgbData(*g, first.data(), W, H, hint(PixelFormat::RGBA8, Torvik::Usage::Immutable),
                                            fixed, KEEP);
  // The size matches here, so the refusal can only come from the immutable usage.
  log = LogOf([&] { EXPECT_FALSE(UpdateTextureContentWithRgbData(*g, still, fixed, constant, W, H, KEEP)); });
  EXPECT_NE(log.find("can't update content for immutable texture"), std::string::npos) << log;
}

TEST_F(TextureUtil, ImageResourcesStreamAndSampleWithTheirWraps) {
  const Id tex = ImageResource::CreateImageResource(engine.ctx(), 4, 2, PixelFormat::RGBA8, TextureFilterMode::Nearest,
                                                    TextureFilterMode::Nearest);
  const auto bytes = Rows(4, 2, 4);
  ImageResource::UpdateImageResource(engine.ctx(), tex, bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(drawn(tex, 4, 2), bytes);
  // U repeats: u 1..2 shows the picture again; V clamps.
  const Id shifted = Torvik::test::QuadMesh(g, -1, -1, 1, 1, 0.0f, 1.0f, 0.0f, 2.0f, 1.0f);
  // Draws by hand because drawn() uses the fixture's quad, whose texture coordinates are not
  // shifted.
  Torvik::test::Pass target = Torvik::test::MakePass(g, 4, 2);
  g->BeginPass(target.pass, Torvik::PassAction::Clear());
  Torvik::test::DrawMesh(g, pipeline, shifted, tex);
  g->EndPass();
  EXPECT_EQ(Torvik::test::ReadPixels(g, target.pass, 4, 2), bytes);
}

TEST(ImageUtils, DecodesPngAndJpegIntoTheFirstPackedFormatAndRefusesTheRest) {
  const std::string dir = fftest::SharedFixtureDir("image-utils", "png48 png24 jpg v2", [](const std::string& d) {
    // 5x3 samples of 16 bits, big-endian, each high byte 0x10/0x80/0xF0 with
    // a low byte that differs.
    std::vector<uint8_t> raw;
    // The low bytes tell truncation from rounding: 0x10FF cut to its high byte is 0x10, while
    // rounding to 8 bits would give 0x11. The loop writes 15 samples of 6 bytes, 90 in all.
    for (int i = 0; i < 15; ++i) raw.insert(raw.end(), {0x10, uint8_t(0xFF - i), 0x80, uint8_t(i), 0xF0, 0x7F});
    return fftest::WriteAll(d + "/deep.rgb48", raw) &&
           fftest::RunFfmpegTool({"-f", "rawvideo", "-pix_fmt", "rgb48be", "-s", "5x3", "-i", d + "/deep.rgb48",
                                  "-frames:v", "1", d + "/deep.png"}) &&
           fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=33x17", "-frames:v", "1", "-pix_fmt", "rgb24",
                                  d + "/flat.png"}) &&
           fftest::RunFfmpegTool({"-f", "lavfi", "-i", "testsrc=size=32x16", "-frames:v", "1", d + "/photo.jpg"});
  });
  ASSERT_FALSE(dir.empty());
  const auto deep = fftest::ReadAll(dir + "/deep.png");
  std::shared_ptr<AVFrame> frame;
  // NV12 comes first in the list but is passed over as it is not packed RGB; RGBA is taken because
  // it stands before RGB24.
  ASSERT_TRUE(ImageUtils::DecodeToFrame(deep.data(), static_cast<int>(deep.size()),
                                        {AV_PIX_FMT_NV12, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGB24}, frame));
  EXPECT_EQ(frame->format, AV_PIX_FMT_RGBA);
  EXPECT_EQ(frame->width, 5);
  EXPECT_EQ(frame->height, 3);
  // 16-bit samples keep their high byte.
  const uint8_t* p = frame->data[0] + frame->linesize[0] * 2 + 4 * 4;
  // p is the last pixel, row 2 and column 4 at 4 bytes each. The row step uses linesize, which may
  // be larger than the width times 4.
  EXPECT_EQ(p[0], 0x10);
  EXPECT_EQ(p[1], 0x80);
  EXPECT_EQ(p[2], 0xF0);
  // The source has no alpha channel, so the decoder has to fill it as opaque.
  EXPECT_EQ(p[3], 255);

  for (const char* name : {"flat.png", "photo.jpg"}) {
    const auto bytes = fftest::ReadAll(dir + "/" + name);
    std::shared_ptr<AVFrame> rgb;
    ASSERT_TRUE(ImageUtils::DecodeToFrame(bytes.data(), static_cast<int>(bytes.size()), {AV_PIX_FMT_RGB24}, rgb))
        << name;
    EXPECT_EQ(rgb->format, AV_PIX_FMT_RGB24);
    // Rows must be packed without padding: the 33 pixel wide PNG needs exactly 99 bytes per row,
    // which an aligned allocation would exceed.
    EXPECT_EQ(rgb->linesize[0], rgb->width * 3);
  }

  std::shared_ptr<AVFrame> none;
  // The picture itself is good; it is refused because the list holds planar YUV formats alone.
  std::string log = LogOf([&] {
    EXPECT_FALSE(ImageUtils::DecodeToFrame(deep.data(), static_cast<int>(deep.size()),
                                           {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}, none));
  });
  EXPECT_NE(log.find("formats not support"), std::string::npos) << log;
  const std::vector<uint8_t> garbage(300, 0x5A);
  log = LogOf([&] {
    EXPECT_FALSE(ImageUtils::DecodeToFrame(garbage.data(), static_cast<int>(garbage.size()), {AV_PIX_FMT_RGBA}, none));
  });
  EXPECT_NE(log.find("failed to load image with error: "), std::string::npos) << log;
  // Half of a valid PNG still starts with a proper signature, so this gets further than the
  // garbage bytes and has to fail on the missing data.
  std::vector<uint8_t> cut(deep.begin(), deep.begin() + deep.size() / 2);
  EXPECT_FALSE(ImageUtils::DecodeToFrame(cut.data(), static_cast<int>(cut.size()), {AV_PIX_FMT_RGBA}, none));
  // None of the failed calls may leave a frame behind in the output pointer.
  EXPECT_EQ(none, nullptr);
}

TEST(ImageUtilsDeath, EmptyFormatListIsAProgrammingError) {
  std::shared_ptr<AVFrame> frame;
  const uint8_t byte = 0;
  // The process must abort rather than return false. gtest runs the statement in a child process
  // and matches the text against its stderr as a regular expression.
  EXPECT_DEATH(ImageUtils::DecodeToFrame(&byte, 1, {}, frame), "acceptFormats.empty");
}

}  // namespace
}  // namespace kovrender
