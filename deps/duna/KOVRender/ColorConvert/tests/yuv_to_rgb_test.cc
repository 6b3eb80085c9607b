// YUV planes in native GL textures drawn into an RGBA pass by the cached
// converters, against swscale's RGBA of the same picture (same matrix and
// range).
#include <cstring>

#include <gtest/gtest.h>

#include "Gfx/private/gl/gfxLoader.h"
#include "color_convert_cache.h"
#include "media_texture.h"
#include "native_texture_programs.h"
#include "offscreen_engine.h"
#include "quad_programs.h"
#include "yuv_programs.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kovrender {
namespace {

using Torvik::Id;

// One test case: the YUV layout, range and matrix that swscale and the converter must both be
// given.
struct Picture {
  AVPixelFormat format;
  AVColorRange range;
  AVColorSpace space;
};

// The caller frees the frame with av_frame_free. Alignment 0 lets libav choose the row padding, so
// linesize may exceed the visible row and rows must be stepped by it.
AVFrame* Alloc(int w, int h, AVPixelFormat format) {
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = format;
  av_frame_get_buffer(f, 0);
  return f;
}

// Serves both directions: toYuv tells which side is the YUV one, and so which side p.range applies
// to.
void Convert(const AVFrame* src, AVFrame* dst, const Picture& p, bool toYuv) {
  // Point sampling repeats chroma samples instead of blending them, to match the nearest filter
  // set in Upload.
  SwsContext* sws = sws_getContext(src->width, src->height, AVPixelFormat(src->format), dst->width, dst->height,
                                   AVPixelFormat(dst->format), SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                   nullptr, nullptr, nullptr);
  const int* coeffs = sws_getCoefficients(p.space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // YUVJ420P is full range by definition, whatever the range field says.
  const int full = p.range == AVCOL_RANGE_JPEG || p.format == AV_PIX_FMT_YUVJ420P;
  // The RGB side is always full range, so its flag is 1. A limited-range picture going to YUV
  // passes 1 for the source and 0 for the destination. Brightness 0 with contrast and saturation
  // of 1 << 16, which is 1.0 in 16.16 fixed point, leaves the values unadjusted.
  sws_setColorspaceDetails(sws, coeffs, toYuv ? 1 : full, coeffs, toYuv ? full : 1, 0, 1 << 16, 1 << 16);
  sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  sws_freeContext(sws);
}

// A smooth picture: chroma upsampling methods agree on it.
AVFrame* Smooth(int w, int h) {
  AVFrame* rgba = Alloc(w, h, AV_PIX_FMT_RGBA);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = rgba->data[0] + y * rgba->linesize[0];
    for (int x = 0; x < w; ++x) {
      // Red rises from 20 to 235 across the row and green falls from 235 to 35 down the picture.
      // The divisors mean that w and h must be at least 2.
      row[4 * x] = uint8_t(20 + 215 * x / (w - 1));
      row[4 * x + 1] = uint8_t(235 - 200 * y / (h - 1));
      row[4 * x + 2] = uint8_t(60 + 120 * ((x + y) % 64) / 63);
      row[4 * x + 3] = 255;
    }
  }
  return rgba;
}

std::unique_ptr<STex> Upload(const uint8_t* data, int linesize, int w, int h, bool twoChannels,
                             GLenum target = GL_TEXTURE_2D) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(target, name);
  // Rows are stepped by ROW_LENGTH below, so alignment 1 keeps GL from rounding the step up
  // further.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL counts the row length in pixels, not bytes: a two-channel plane with a linesize of 128 has
  // rows of 64 pixels.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, linesize / (twoChannels ? 2 : 1));
  glTexImage2D(target, 0, twoChannels ? GL_RG8 : GL_R8, w, h, 0, twoChannels ? GL_RG : GL_RED, GL_UNSIGNED_BYTE, data);
  // These are GL's defaults, put back so that later uploads on this context are not read with this
  // plane's stride.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The default minifying filter of a 2D texture needs mipmaps, and no others are uploaded here.
  // Nearest also gives each output pixel one whole chroma sample.
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(target, 0);
  // The wrapper must carry the target's type, since the rectangle tests expect a converter chosen
  // by it.
  return std::make_unique<STex>(name, target == GL_TEXTURE_RECTANGLE ? Torvik::TextureType::TextureRectangle
                                                                     : Torvik::TextureType::Texture2D);
}

// Plane row 0 lies at the bottom of the pass, where read-back starts.
int MaxError(const std::vector<uint8_t>& got, const AVFrame* want) {
  int maxErr = 0;
  for (int y = 0; y < want->height; ++y) {
    for (int x = 0; x < want->width; ++x) {
      for (int c = 0; c < 4; ++c) {
        // The read-back is tightly packed at four bytes a pixel, while the frame is stepped by its
        // linesize. Alpha is compared like the colours.
        const int g8 = got[(size_t(y) * want->width + x) * 4 + c];
        const int w8 = want->data[0][y * want->linesize[0] + 4 * x + c];
        maxErr = std::max(maxErr, std::abs(g8 - w8));
      }
    }
  }
  return maxErr;
}

// Fixture with an engine of its own for each test. engine must stay declared before g, because
// members are initialised in that order and g is taken from it.
struct YuvToRgb : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  // Wraps the planes of a frame as the media texture a decoder would supply. Chroma planes are
  // half size in both directions, so the picture needs even sides. The target applies to luma and
  // the NV12 chroma plane; three-plane pictures are used with 2D textures here.
  std::shared_ptr<MediaTexture> mediaOf(const AVFrame* yuv, const Picture& p, GLenum target = GL_TEXTURE_2D) {
    const bool nv12 = p.format == AV_PIX_FMT_NV12;
    std::vector<std::unique_ptr<STex>> planes;
    planes.push_back(Upload(yuv->data[0], yuv->linesize[0], yuv->width, yuv->height, false, target));
    const int cw = yuv->width / 2, ch = yuv->height / 2;
    if (nv12) {
      planes.push_back(Upload(yuv->data[1], yuv->linesize[1], cw, ch, true, target));
    } else {
      planes.push_back(Upload(yuv->data[1], yuv->linesize[1], cw, ch, false));
      planes.push_back(Upload(yuv->data[2], yuv->linesize[2], cw, ch, false));
    }
    auto format = MakeColorFormat(p.format, p.range);
    // The same BT709 test as in Convert, so the converter and swscale work from one matrix.
    auto frame = std::make_shared<TextureFrame>(std::move(planes), yuv->width, yuv->height, *format,
                                                p.space == AVCOL_SPC_BT709 ? ColorSpace::BT709 : ColorSpace::BT601,
                                                TextureFrame::NOT_SHARED, false, true);
    return std::make_shared<MediaTexture>(g, yuv->width, yuv->height, frame);
  }
  // Renders one picture and returns its RGBA bytes. The converter gets the media's textures before
  // the pass opens, consumption is signalled once the pass has ended, and the pixels are read
  // before the frame is committed.
  std::vector<uint8_t> draw(ColorConverter& converter, MediaTexture& media, int w, int h) {
    media.UpdateConverter(&converter);
    Torvik::test::Pass target = Torvik::test::MakePass(g, w, h);
    g->BeginPass(target.pass, Torvik::PassAction::Clear());
    converter.Draw();
    g->EndPass();
    media.SignalConsumed();
    auto out = Torvik::test::ReadPixels(g, target.pass, w, h);
    g->CommitFrame();
    return out;
  }
};

// Both sides start from the same YUV planes: swscale converts them on the CPU and the converter on
// the GPU. What was lost in making the planes is therefore common to both, and the 2 levels
// allowed cover just the rounding of the way back to RGB.
TEST_F(YuvToRgb, TwoAndThreePlanePicturesMatchSwscale) {
  const Picture pictures[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
                              {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG},
                              {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG},
                              {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
                              {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG}};
  const int W = 96, H = 64;
  ColorConvertCache cache(engine.ctx());
  for (const Picture& p : pictures) {
    AVFrame* rgba = Smooth(W, H);
    AVFrame* yuv = Alloc(W, H, p.format);
    Convert(rgba, yuv, p, true);
    AVFrame* want = Alloc(W, H, AV_PIX_FMT_RGBA);
    Convert(yuv, want, p, false);

    auto media = mediaOf(yuv, p);
    std::shared_ptr<ColorConverter> converter = cache.FetchColorConverter(media);
    // Checked before use, since FetchColorConverter can return null, as it does for a wrapped RGB
    // texture.
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->IsSrcNV12Layout(), p.format == AV_PIX_FMT_NV12);
    EXPECT_LE(MaxError(draw(*converter, *media, W, H), want), 2) << av_get_pix_fmt_name(p.format) << " range " << p.range << " space " << p.space;
    // Back in the pool the converter may serve a later picture, so a wrong compatibility check
    // would show up as a colour error in this loop.
    cache.ReturnColorConvert(converter);
    av_frame_free(&rgba);
    av_frame_free(&yuv);
    av_frame_free(&want);
  }
}

// Follows converters through the cache: two in use at once, both pooled and handed out again, then
// a picture with another matrix, and last a texture that needs no conversion.
TEST_F(YuvToRgb, CacheReusesFittingConvertersAndRefusesRgbPictures) {
  const Picture bt709{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709};
  AVFrame* rgba = Smooth(32, 16);
  AVFrame* yuv = Alloc(32, 16, AV_PIX_FMT_NV12);
  Convert(rgba, yuv, bt709, true);
  ColorConvertCache cache(engine.ctx());
  auto a = mediaOf(yuv, bt709), b = mediaOf(yuv, bt709);
  auto first = cache.FetchColorConverter(a);
  auto second = cache.FetchColorConverter(b);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);  // the first is not back in the pool yet
  // Both converters are held by the test at this point, so the purge has no idle one to drop and
  // must not disturb them.
  cache.PurgeUnusedColorConverts();
  cache.ReturnColorConvert(first);
  cache.ReturnColorConvert(second);
  // Either converter fits either picture, so getting them back in this order shows that the one
  // returned first goes out first.
  EXPECT_EQ(cache.FetchColorConverter(a), first);
  EXPECT_EQ(cache.FetchColorConverter(b), second);
  EXPECT_EQ(cache.IdleCount(), 0u);

  // Another matrix does not fit: a new converter, the pooled one stays.
  cache.ReturnColorConvert(first);
  auto other = mediaOf(yuv, {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG});
  auto third = cache.FetchColorConverter(other);
  EXPECT_NE(third, first);
  EXPECT_EQ(cache.IdleCount(), 1u);
  // Compatibility is asked of the media, not the cache: the same converter is refused for BT601
  // and accepted for BT709.
  EXPECT_FALSE(other->IsCompatibleConverter(first.get()));
  EXPECT_TRUE(a->IsCompatibleConverter(first.get()));

  // A wrapped RGB texture has no factory.
  auto wrapped = std::make_shared<MediaTexture>(g, 4, 4, Torvik::test::MakeTexture(g, 4, 4, Torvik::PixelFormat::RGBA8,
                                                                                nullptr, Torvik::TextureFilterMode::Nearest),
                                                g->PushResourceLabel());
  // Closes the label pushed among the constructor's arguments, to keep the label stack balanced.
  g->PopResourceLabel();
  EXPECT_EQ(cache.FetchColorConverter(wrapped), nullptr);
  // Where no conversion is needed, having no converter is the fitting state and a real one is not.
  EXPECT_TRUE(wrapped->IsCompatibleConverter(nullptr));
  EXPECT_FALSE(wrapped->IsCompatibleConverter(first.get()));
  // The count is checked after the second purge, so a converter returned since the previous purge
  // may outlive the first of these calls.
  cache.PurgeUnusedColorConverts();
  cache.PurgeUnusedColorConverts();
  EXPECT_EQ(cache.IdleCount(), 0u);
  av_frame_free(&rgba);
  av_frame_free(&yuv);
}

// Rectangle textures are addressed in texels, so the converter's quad must carry the picture size.
// Drawing 96 x 64 and then 40 x 24 through one cache lets the second size meet a converter set up
// for the first; a stale quad would sample the wrong area.
TEST_F(YuvToRgb, RectangleNV12PlanesMatchSwscaleAndTheQuadFollowsTheSize) {
  const Picture pictures[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
                              {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG}};
  ColorConvertCache cache(engine.ctx());
  for (const Picture& p : pictures) {
    for (const auto& size : {std::make_pair(96, 64), std::make_pair(40, 24)}) {
      const int W = size.first, H = size.second;
      AVFrame* rgba = Smooth(W, H);
      AVFrame* yuv = Alloc(W, H, p.format);
      Convert(rgba, yuv, p, true);
      AVFrame* want = Alloc(W, H, AV_PIX_FMT_RGBA);
      Convert(yuv, want, p, false);
      auto media = mediaOf(yuv, p, GL_TEXTURE_RECTANGLE);
      EXPECT_EQ(media->GetTextureSampleType(), Torvik::TextureType::TextureRectangle);
      auto converter = cache.FetchColorConverter(media);
      // The cast proves that the rectangle converter was chosen, and gives access to the quad size
      // checked after the draw.
      auto* rect = dynamic_cast<OpenGLTextureRectNV12ToRgbConverter*>(converter.get());
      ASSERT_NE(rect, nullptr);
      EXPECT_TRUE(rect->IsSrcNV12Layout());
      EXPECT_LE(MaxError(draw(*converter, *media, W, H), want), 2) << W << " range " << p.range;
      // Read after the draw, when the converter has been given this picture's media.
      EXPECT_EQ(rect->QuadWidth(), W);
      EXPECT_EQ(rect->QuadHeight(), H);
      cache.ReturnColorConvert(converter);
      av_frame_free(&rgba);
      av_frame_free(&yuv);
      av_frame_free(&want);
    }
  }
  // Two-dimensional planes of the same picture do not fit a rectangle converter.
  AVFrame* yuv = Alloc(8, 8, AV_PIX_FMT_NV12);
  // The two media differ in texture target alone, so the refusal below can come from nothing else.
  // The frame's pixels are not filled in, because nothing is drawn from it.
  auto plain = mediaOf(yuv, pictures[0]);
  auto rect = mediaOf(yuv, pictures[0], GL_TEXTURE_RECTANGLE);
  auto converter = cache.FetchColorConverter(rect);
  EXPECT_FALSE(plain->IsCompatibleConverter(converter.get()));
  EXPECT_TRUE(rect->IsCompatibleConverter(converter.get()));
  av_frame_free(&yuv);
}

TEST_F(YuvToRgb, ExternalImageFramesGetTheOesFactory) {
  // No external images on this platform: the factory and converter are checked
  // without a draw, and the program only as a set-up.
  std::vector<std::unique_ptr<STex>> planes;
  // Texture name 0 stands for no texture in GL, which is enough because no draw follows.
  planes.push_back(std::make_unique<STex>(0u, Torvik::TextureType::TextureExternal));
  TextureFrame frame(std::move(planes), 64, 32, OES, ColorSpace::BT709, TextureFrame::NOT_SHARED, false, false);
  auto factory = frame.GetConverterFactory();
  // Stops the test here, as the factory is dereferenced on the next line.
  ASSERT_NE(factory, nullptr);
  auto converter = factory->Create();
  ASSERT_NE(dynamic_cast<OpenGLOESToRgbConverter*>(converter.get()), nullptr);
  EXPECT_EQ(converter->GetTextureSampleType(), Torvik::TextureType::TextureExternal);
  EXPECT_FALSE(converter->IsSrcNV12Layout());
  // The matrix must come from the frame's own format and colour space, so the two are compared
  // directly.
  EXPECT_EQ(converter->GetColorMatrix(), frame.GetColorConvertMatrix());
  EXPECT_TRUE(frame.IsCompatibleConverter(converter.get()));

  const Torvik::ShaderSetup oes = OpenGLOESToRgbProgram::Setup();
  // The program was registered with GLSL ES sources alone, so asking for the GLSL 330 text gives
  // an empty string.
  EXPECT_TRUE(std::string(oes.VertexShaderSource(Torvik::ShaderLang::GLSL330).AsCStr()).empty());
  const std::string fs = oes.FragmentShaderSource(Torvik::ShaderLang::GLSLES3).AsCStr();
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(fs.rfind("#version 300 es", 0), 0u);
  // Both sampler declarations are in the text, because the #ifdef between them is resolved by the
  // driver's compiler and not when the string is built.
  EXPECT_NE(fs.find("samplerExternalOES tex"), std::string::npos);
  EXPECT_NE(fs.find("__samplerExternal2DY2YEXT tex"), std::string::npos);
  ASSERT_EQ(oes.NumUniformBlocks(), 2);
  EXPECT_EQ(oes.UniformBlockTypeHash(0), 1032524738u);
  EXPECT_EQ(oes.UniformBlockTypeHash(1), 1630524071u);
  // Four rows of 16 bytes.
  EXPECT_EQ(oes.UniformBlockByteSize(1), 64u);
  ASSERT_EQ(oes.NumTextures(), 1);
  const Torvik::ShaderSetup rect = OpenGLTextureRectNV12ToRgbProgram::Setup();
  ASSERT_EQ(rect.NumUniformBlocks(), 2);
  EXPECT_EQ(rect.UniformBlockTypeHash(0), 2635524038u);
  // Both stages use the same hash here, as each block is a single four-row matrix.
  EXPECT_EQ(rect.UniformBlockTypeHash(1), 2635524038u);
  EXPECT_NE(std::string(rect.FragmentShaderSource(Torvik::ShaderLang::GLSL330).AsCStr()).find("sampler2DRect"),
            std::string::npos);
}

// Guards the numbers that uniform uploads depend on: hash, byte size and slot. Needs no engine,
// since a set-up is plain data until a resource is made from it.
TEST(YuvPrograms, TablesGiveTheBlocksTexturesAndHashes) {
  const Torvik::ShaderSetup nv12 = NV12ToRGBProgram::Setup();
  ASSERT_EQ(nv12.NumUniformBlocks(), 2);
  EXPECT_EQ(nv12.UniformBlockTypeHash(0), 2635524038u);
  EXPECT_EQ(nv12.UniformBlockByteSize(0), 64u);
  EXPECT_EQ(nv12.UniformBlockTypeHash(1), 3733776548u);
  // Five rows of 16 bytes: the matrix and the offset row.
  EXPECT_EQ(nv12.UniformBlockByteSize(1), 80u);
  ASSERT_EQ(nv12.NumTextures(), 2);
  EXPECT_EQ(nv12.TexBindSlot(nv12.TextureIndexByStageAndName(Torvik::ShaderStage::FS, "uvTexture")), 1);
  const Torvik::ShaderSetup yuv = YUV420PToRGBProgram::Setup();
  ASSERT_EQ(yuv.NumTextures(), 3);
  EXPECT_EQ(yuv.TexBindSlot(yuv.TextureIndexByStageAndName(Torvik::ShaderStage::FS, "vTexture")), 2);
  // Position with four floats and texcoord0 with two: 16 + 8 bytes.
  EXPECT_EQ(yuv.InputLayout().ByteSize(), 24);
}

// Repeats the table values as literals, so a changed hash, row count or slot fails here instead of
// going unnoticed until a draw.
TEST(QuadPrograms, TablesGiveTheBlocksTexturesAndHashes) {
  struct Block {
    uint32_t hash, bytes;
    int32_t slot;
  };
  // blocks lists the expected blocks in index order, vertex stage first; texture names the one
  // that must sit at slot 0.
  struct Case {
    Torvik::ShaderSetup setup;
    std::vector<Block> blocks;
    int32_t textures;
    const char* texture;
  } cases[] = {
      {QuadProgram::Setup(), {{1823451305u, 128, 0}}, 1, "tex"},
      {RepeatPaddingProgram::Setup(), {{1823451305u, 128, 0}, {423394415u, 16, 0}}, 1, "tex"},
      {MirrorPaddingProgram::Setup(), {{1823451305u, 128, 0}, {423394415u, 16, 0}}, 1, "tex"},
      {NormalProgram::Setup(), {{2635524038u, 64, 0}, {2597603981u, 160, 0}, {1094785233u, 16, 1}}, 2, "samplerImage"},
  };
  // NormalProgram is the special case: its description names two blocks but three are expected,
  // the one of 160 bytes, ten rows, being added by MediaProgram at fragment slot 0.
  for (const Case& c : cases) {
    // An assertion, because the loop below indexes the set-up by the expected count.
    ASSERT_EQ(c.setup.NumUniformBlocks(), int32_t(c.blocks.size())) << c.setup.Locator.Name().AsCStr();
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(c.setup.UniformBlockTypeHash(int32_t(i)), c.blocks[i].hash);
      EXPECT_EQ(c.setup.UniformBlockByteSize(int32_t(i)), c.blocks[i].bytes);
      EXPECT_EQ(c.setup.UniformBlockBindSlot(int32_t(i)), c.blocks[i].slot);
    }
    ASSERT_EQ(c.setup.NumTextures(), c.textures);
    EXPECT_EQ(c.setup.TexBindSlot(c.setup.TextureIndexByStageAndName(Torvik::ShaderStage::FS, c.texture)), 0);
    EXPECT_EQ(c.setup.InputLayout().ByteSize(), 24);
  }
}

}  // namespace
}  // namespace kovrender
