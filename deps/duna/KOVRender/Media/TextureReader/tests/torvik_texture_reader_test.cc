// A pattern rendered into a pass, read back in every output format and
// compared with a CPU reference of the same coefficients.
#include "torvik_texture_reader.h"

#include <climits>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "av_toolbox/frame_util.h"

extern "C" {
#include <libavutil/pixdesc.h>
}
#include "llog.h"
#include "offscreen_engine.h"
#include "reader_reference.h"

namespace kovrender {
namespace {

using reference::At;
using reference::YuvError;

// Each test gets a fresh engine. g is initialised from engine, so engine has to stay declared
// before it. A failed assertion in SetUp keeps the test body from running.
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
  // Draws the pattern over the whole target, from -1 to 1 on both axes and at the same size, so
  // each target pixel takes one texel. Nearest sampling of the source keeps the bytes unblended,
  // which lets the tests compare against the returned pattern itself. The item carries the pass to
  // read from.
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

TEST_F(Readers, EveryOutputFormatMatchesTheReference) {
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    AVColorSpace space;
  } cases[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},  {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG},
               {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG}, {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
               {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT709}};
  // The sizes choose the path: 1918 is no multiple of 4 (remainder 2) and 1081 is odd, so both go
  // the CPU way, while 1920x1080 and 64x48 go the GPU way.
  for (auto [w, h] : {std::pair<int, int>{1918, 1080}, {1920, 1081}, {1920, 1080}, {64, 48}}) {
    Rendered r = render(w, h);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(w) + "x" + std::to_string(h));
      TorvikTextureReader reader;
      // A new reader per case keeps state from an earlier format out of the result.
      ASSERT_EQ(reader.Init(engine.ctx(), w, h), 0);
      auto sample = std::make_shared<zor::MediaSample>(zor::NewAVFrame(w, h, c.format, 32));
      // Range and colour space are set on the frame before the read, since they select the
      // coefficients the reference below is computed with.
      sample->frame->color_range = c.range;
      sample->frame->colorspace = c.space;
      ASSERT_TRUE(reader.ReadFrame(sample, &r.item, [] {}));
      // YUVJ420P means full range by its format alone; its case leaves the range unspecified to
      // cover that.
      const bool full = c.range == AVCOL_RANGE_JPEG || c.format == AV_PIX_FMT_YUVJ420P;
      // The GPU path (width a multiple of 4, even height) within 1; the CPU
      // path's fixed-point routines (libyuv's and the shared BT.709 one) land
      // up to 2 off the exact coefficients.
      const bool gpu = w % 4 == 0 && h % 2 == 0;
      // YuvError visits h / 2 chroma rows, so at height 1081 the last picture row is compared in
      // luma only.
      EXPECT_LE(YuvError(sample->frame.get(), r.pattern, c.space == AVCOL_SPC_BT709, full), gpu ? 1 : 2);
    }
    // rgba: packed rows straight, padded rows through the scratch buffer.
    for (int align : {1, 64}) {
      // A row of 1918 pixels has 7672 bytes, no multiple of 64, while rows of 1920 and 64 pixels
      // have 7680 and 256 bytes, which are. Of these widths only 1918 needs padding at alignment
      // 64.
      TorvikTextureReader reader;
      reader.Init(engine.ctx(), w, h);
      auto sample = std::make_shared<zor::MediaSample>(zor::NewAVFrame(w, h, AV_PIX_FMT_RGBA, align));
      ASSERT_TRUE(reader.ReadFrame(sample, &r.item, [] {}));
      const AVFrame* f = sample->frame.get();
      // Counts differing rows. Comparing w * 4 bytes per row leaves the padding behind the pixels
      // out.
      int bad = 0;
      for (int y = 0; y < h; ++y)
        bad += std::memcmp(f->data[0] + y * f->linesize[0], At(r.pattern, w, h, 0, y), size_t(w) * 4) != 0;
      EXPECT_EQ(bad, 0) << w << "x" << h << " align " << align;
    }
    g->CommitFrame();
  }
}

TEST_F(Readers, ResolvingFormatsReadersAndEmptySamples) {
  // The pointer argument is just a non-null address with no object behind it, so this test works
  // only while the reader does not read through it.
  auto reader = TextureReader::ResolveReader({engine.ctx(), 64, 48, reinterpret_cast<void*>(0x10), false, false, false});
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->DefaultPixelFormat(), AV_PIX_FMT_NV12);
  // The first entry is passed over for the one the reader can write; a list without such an entry,
  // or an empty one, gives -1.
  EXPECT_EQ(reader->ResolvePixelFormat({AV_PIX_FMT_P010LE, AV_PIX_FMT_NV12}), AV_PIX_FMT_NV12);
  EXPECT_EQ(reader->ResolvePixelFormat({AV_PIX_FMT_BGRA}), -1);
  EXPECT_EQ(reader->ResolvePixelFormat({}), -1);

  Rendered r = render(64, 48);
  // The sample holds a null frame. The reader has to make one itself, checked below as nv12 and 64
  // wide.
  auto empty = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader->ReadFrame(empty, &r.item, [] {}));
  // The same sample again, now with the frame from the first call, to see that the conversion is
  // not logged a second time.
  ASSERT_TRUE(reader->ReadFrame(empty, &r.item, [] {}));
  auto bgra = std::make_shared<zor::MediaSample>(zor::NewAVFrame(64, 48, AV_PIX_FMT_BGRA, 32));
  EXPECT_FALSE(reader->ReadFrame(bgra, &r.item, [] {}));
  const std::string log = testing::internal::GetCapturedStderr();
  // The flag is global, so it is put back for whatever runs next.
  zor::log_to_stderr = false;
  ASSERT_NE(empty->GetFrame(), nullptr);
  EXPECT_EQ(empty->GetFrame()->format, AV_PIX_FMT_NV12);
  EXPECT_EQ(empty->GetFrame()->width, 64);
  // find and rfind agree as long as the line is not logged twice.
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
  // The two spaces after "with" belong to the searched text and have to match the log exactly.
  const size_t first = gpuLog.find("convert to yuvj420p with  full_range");
  EXPECT_NE(first, std::string::npos) << gpuLog;
  EXPECT_EQ(gpuLog.find("convert to", first + 1), std::string::npos) << gpuLog;

  auto wrongSize = std::make_shared<zor::MediaSample>(zor::NewAVFrame(32, 48, AV_PIX_FMT_NV12, 32));
  // EXPECT_DEATH runs the call in a child process, so the abort over 32 instead of 64 pixels of
  // width does not end the test run. Either spelling of the failed condition is accepted.
  EXPECT_DEATH(reader->ReadFrame(wrongSize, &r.item, [] {}), "outFrame->width|frame->width");
}

// A frame without buffers whose line sizes allow none to be made is refused,
// on the GPU path, the CPU path and the direct rgba path alike.
TEST_F(Readers, FramesWhoseBuffersCannotBeMadeAreRefused) {
  // One case per path: 64x48 nv12 for the GPU, 62 wide (62 % 4 = 2) for the CPU, and rgba for the
  // direct read.
  struct Case {
    int w, h;
    AVPixelFormat format;
    int linesize;
  } cases[] = {{64, 48, AV_PIX_FMT_NV12, -64},
               {62, 48, AV_PIX_FMT_YUV420P, INT_MAX / 4},
               {64, 48, AV_PIX_FMT_RGBA, -256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    Rendered r = render(c.w, c.h);
    TorvikTextureReader reader;
    ASSERT_EQ(reader.Init(engine.ctx(), c.w, c.h), 0);
    std::shared_ptr<AVFrame> frame = zor::NewAVFrame();
    frame->format = c.format;
    frame->linesize[0] = c.linesize;
    auto sample = std::make_shared<zor::MediaSample>(frame);
    zor::log_to_stderr = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.ReadFrame(sample, &r.item, [] {}));
    const std::string log = testing::internal::GetCapturedStderr();
    zor::log_to_stderr = false;
    // A refused frame is left without a data pointer, not with a half-made buffer.
    EXPECT_EQ(frame->data[0], nullptr);
    EXPECT_NE(log.find("alloc output frame buffer failed"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace kovrender
