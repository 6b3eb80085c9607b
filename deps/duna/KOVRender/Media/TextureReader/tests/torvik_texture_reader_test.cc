// A pattern rendered into a pass, read back in every output format and
// compared with a CPU reference of the same coefficients.
#include "torvik_texture_reader.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "av_toolbox/frame_util.h"

extern "C" {
#include <libavutil/pixdesc.h>
}
#include "llog.h"
#include "offscreen_engine.h"

namespace kovrender {
namespace {

struct Readers : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  void SetUp() override { ASSERT_TRUE(g->IsValid()); }

  // The pattern drawn into a pass of the pool's kind; rows in upload order,
  // which the read-back turns top row first.
  struct Rendered {
    Torvik::RenderPassItem item;
    std::vector<uint8_t> pattern;
  };
  Rendered render(int w, int h) {
    Rendered r;
    r.pattern = Torvik::test::TestPattern(w, h);
    const Torvik::Id tex =
        Torvik::test::MakeTexture(g, w, h, Torvik::PixelFormat::RGBA8, r.pattern.data(), Torvik::TextureFilterMode::Nearest);
    // A linear target, as the pass pool makes them.
    Torvik::TextureSetup target = Torvik::TextureSetup::RenderTarget2D(w, h, Torvik::PixelFormat::RGBA8);
    target.Sampler.MinFilter = Torvik::TextureFilterMode::Linear;
    target.Sampler.MagFilter = Torvik::TextureFilterMode::Linear;
    Torvik::test::Pass pass;
    pass.texture = g->CreateResource(target);
    pass.pass = g->CreateResource(Torvik::PassSetup::From(pass.texture));
    const Torvik::Id pipeline = g->CreateResource(Torvik::PipelineSetup::FromLayoutAndShader(
        Torvik::test::QuadLayout(), g->CreateResource(Torvik::test::TexturedShaderSetup())));
    g->BeginPass(pass.pass, Torvik::PassAction::Clear());
    Torvik::test::DrawMesh(g, pipeline, Torvik::test::QuadMesh(g, -1, -1, 1, 1), tex);
    g->EndPass();
    r.item.PassId = pass.pass;
    return r;
  }
};

// Pixel (x, y) of the picture as read: top row first, i.e. the pattern's last row.
const uint8_t* At(const std::vector<uint8_t>& pattern, int w, int h, int x, int y) {
  return &pattern[(size_t(h - 1 - y) * w + x) * 4];
}

struct Coeffs {
  double yr, yg, yb, ur, ug, ub, vr, vg, vb, yoff, coff, yscale, cscale;
};
Coeffs CoeffsOf(bool bt709, bool full) {
  Coeffs c = bt709 ? Coeffs{0.2126, 0.7152, 0.0722, -0.1146, -0.3854, 0.5, 0.5, -0.4542, -0.0458}
                   : Coeffs{0.299, 0.587, 0.114, -0.16874, -0.33126, 0.5, 0.5, -0.41869, -0.08131};
  c.yscale = full ? 1 : 219.0 / 255;
  c.cscale = full ? 1 : 224.0 / 255;
  c.yoff = full ? 0 : 16;
  c.coff = 128;
  return c;
}

// Max difference of the frame's planes from the reference (2x2 chroma mean).
int YuvError(const AVFrame* f, const std::vector<uint8_t>& pattern, bool bt709, bool full) {
  const Coeffs c = CoeffsOf(bt709, full);
  const int w = f->width, h = f->height;
  int maxErr = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = At(pattern, w, h, x, y);
      const double Y = c.yoff + c.yscale * (c.yr * p[0] + c.yg * p[1] + c.yb * p[2]);
      maxErr = std::max(maxErr, int(std::lround(std::fabs(f->data[0][y * f->linesize[0] + x] - Y))));
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      double r = 0, gg = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* p = At(pattern, w, h, 2 * x + dx, 2 * y + dy);
          r += p[0] / 4.0;
          gg += p[1] / 4.0;
          b += p[2] / 4.0;
        }
      const double U = c.coff + c.cscale * (c.ur * r + c.ug * gg + c.ub * b);
      const double V = c.coff + c.cscale * (c.vr * r + c.vg * gg + c.vb * b);
      int u, v;
      if (f->format == AV_PIX_FMT_NV12) {
        u = f->data[1][y * f->linesize[1] + 2 * x];
        v = f->data[1][y * f->linesize[1] + 2 * x + 1];
      } else {
        u = f->data[1][y * f->linesize[1] + x];
        v = f->data[2][y * f->linesize[2] + x];
      }
      maxErr = std::max({maxErr, int(std::lround(std::fabs(u - U))), int(std::lround(std::fabs(v - V)))});
    }
  }
  return maxErr;
}

TEST_F(Readers, EveryOutputFormatMatchesTheReference) {
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    AVColorSpace space;
  } cases[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},  {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG},
               {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG}, {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
               {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT709}};
  for (auto [w, h] : {std::pair<int, int>{1918, 1080}, {1920, 1081}, {1920, 1080}, {64, 48}}) {
    Rendered r = render(w, h);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(w) + "x" + std::to_string(h));
      TorvikTextureReader reader;
      ASSERT_EQ(reader.Init(engine.ctx(), w, h), 0);
      auto sample = std::make_shared<zor::MediaSample>(zor::NewAVFrame(w, h, c.format, 32));
      sample->frame->color_range = c.range;
      sample->frame->colorspace = c.space;
      ASSERT_TRUE(reader.ReadFrame(sample, &r.item, [] {}));
      const bool full = c.range == AVCOL_RANGE_JPEG || c.format == AV_PIX_FMT_YUVJ420P;
      // The GPU path (width a multiple of 4, even height) within 1; the CPU
      // path's fixed-point routines (libyuv's and the shared BT.709 one) land
      // up to 2 off the exact coefficients.
      const bool gpu = w % 4 == 0 && h % 2 == 0;
      EXPECT_LE(YuvError(sample->frame.get(), r.pattern, c.space == AVCOL_SPC_BT709, full), gpu ? 1 : 2);
    }
    // rgba: packed rows straight, padded rows through the scratch buffer.
    for (int align : {1, 64}) {
      TorvikTextureReader reader;
      reader.Init(engine.ctx(), w, h);
      auto sample = std::make_shared<zor::MediaSample>(zor::NewAVFrame(w, h, AV_PIX_FMT_RGBA, align));
      ASSERT_TRUE(reader.ReadFrame(sample, &r.item, [] {}));
      const AVFrame* f = sample->frame.get();
      int bad = 0;
      for (int y = 0; y < h; ++y)
        bad += std::memcmp(f->data[0] + y * f->linesize[0], At(r.pattern, w, h, 0, y), size_t(w) * 4) != 0;
      EXPECT_EQ(bad, 0) << w << "x" << h << " align " << align;
    }
    g->CommitFrame();
  }
}

TEST_F(Readers, ResolvingFormatsReadersAndEmptySamples) {
  auto reader = TextureReader::ResolveReader({engine.ctx(), 64, 48, reinterpret_cast<void*>(0x10), false, false, false});
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->DefaultPixelFormat(), AV_PIX_FMT_NV12);
  EXPECT_EQ(reader->ResolvePixelFormat({AV_PIX_FMT_P010LE, AV_PIX_FMT_NV12}), AV_PIX_FMT_NV12);
  EXPECT_EQ(reader->ResolvePixelFormat({AV_PIX_FMT_BGRA}), -1);
  EXPECT_EQ(reader->ResolvePixelFormat({}), -1);

  Rendered r = render(64, 48);
  auto empty = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader->ReadFrame(empty, &r.item, [] {}));
  ASSERT_TRUE(reader->ReadFrame(empty, &r.item, [] {}));
  auto bgra = std::make_shared<zor::MediaSample>(zor::NewAVFrame(64, 48, AV_PIX_FMT_BGRA, 32));
  EXPECT_FALSE(reader->ReadFrame(bgra, &r.item, [] {}));
  const std::string log = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  ASSERT_NE(empty->GetFrame(), nullptr);
  EXPECT_EQ(empty->GetFrame()->format, AV_PIX_FMT_NV12);
  EXPECT_EQ(empty->GetFrame()->width, 64);
  EXPECT_EQ(log.find("convert to nv12 with video range"), log.rfind("convert to nv12 with video range")) << log;
  EXPECT_NE(log.find("output format: bgra is not support"), std::string::npos) << log;

  // The GPU path names format and range on its first conversion only.
  TorvikTextureReader gpuReader;
  gpuReader.Init(engine.ctx(), 64, 48);
  testing::internal::CaptureStderr();
  zor::log_to_stderr = true;
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(gpuReader.ReadFrame(std::make_shared<zor::MediaSample>(zor::NewAVFrame(64, 48, AV_PIX_FMT_YUVJ420P, 32)),
                                    &r.item, [] {}));
  const std::string gpuLog = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  const size_t first = gpuLog.find("convert to yuvj420p with  full_range");
  EXPECT_NE(first, std::string::npos) << gpuLog;
  EXPECT_EQ(gpuLog.find("convert to", first + 1), std::string::npos) << gpuLog;

  auto wrongSize = std::make_shared<zor::MediaSample>(zor::NewAVFrame(32, 48, AV_PIX_FMT_NV12, 32));
  EXPECT_DEATH(reader->ReadFrame(wrongSize, &r.item, [] {}), "outFrame->width|frame->width");
}

}  // namespace
}  // namespace kovrender
