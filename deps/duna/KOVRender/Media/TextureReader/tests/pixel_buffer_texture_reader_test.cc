// The pixel-buffer reader: its set-up refuses without the video layer's
// texture cache, and FillSample converts the layer's BGRA buffers.
#include "pixel_buffer_texture_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "av_toolbox/frame_util.h"
#include "cuda_texture_reader.h"
#include "llog.h"
#include "offscreen_engine.h"
#include "reader_reference.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kovrender {
namespace {

using reference::At;
using reference::CoeffsOf;
using reference::YuvError;

// A BGRA pixel buffer holding the pattern as read (top row first).
std::shared_ptr<AVFrame> BgraBuffer(const std::vector<uint8_t>& pattern, int w, int h) {
  CVPixelBufferRef buffer = nullptr;
  // On failure the result is null, which the conversion test asserts against before using the
  // buffer.
  if (CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32BGRA, nullptr, &buffer) != kCVReturnSuccess)
    return nullptr;
  CVPixelBufferLockBaseAddress(buffer, 0);
  auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  // Rows may be padded beyond 4 * w, so each one is addressed through the stride.
  const size_t stride = CVPixelBufferGetBytesPerRow(buffer);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = At(pattern, w, h, x, y);
      uint8_t* q = base + y * stride + 4 * x;
      // The pattern is RGBA and the buffer BGRA: bytes 0 and 2 change places, green and alpha
      // stay.
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = p[3];
    }
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  return zor::RefCVPixelBufferToFrame(buffer);
}

// Runs the call with logging sent to stderr and returns what was written. Calls must not be
// nested, because googletest allows one stderr capture at a time. The switch is put back to false,
// not to its earlier value.
std::string Logged(const std::function<void()>& call) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  call();
  const std::string text = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  return text;
}

// The frame has a format but neither size nor buffers, so FillSample has to allocate it from the
// pixel buffer's dimensions.
std::shared_ptr<zor::MediaSample> Empty(AVPixelFormat format, AVColorRange range, AVColorSpace space) {
  auto frame = zor::NewAVFrame();
  frame->format = format;
  frame->color_range = range;
  frame->colorspace = space;
  return std::make_shared<zor::MediaSample>(frame);
}

// googletest builds a new fixture, and with it a new engine, for each test. A failed assertion in
// SetUp keeps the test body from running without a usable GL device.
struct PixelBufferReader : testing::Test {
  Torvik::test::OffscreenEngine engine;
  void SetUp() override { ASSERT_TRUE(engine.gfx()->IsValid()); }
};

TEST_F(PixelBufferReader, SetUpRefusesWithoutTheTextureCacheAndTheEngineReaderTakesOver) {
  PixelBufferTextureReader reader;
  int result = 0;
  const std::string log = Logged([&] { result = reader.Init(engine.ctx(), 64, 48); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(log.find("CVOpenGLTextureCacheCreate failed with err -6663"), std::string::npos) << log;
  auto sample = Empty(AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709);
  // After the failed Init the texture cache is null, so ReadFrame gives up before it touches the
  // sample.
  EXPECT_FALSE(reader.ReadFrame(sample, nullptr, [] {}));
  EXPECT_EQ(reader.DefaultPixelFormat(), AV_PIX_FMT_VIDEOTOOLBOX);
  // Format choice does not depend on a successful set-up. Both formats are supported, so the
  // answer shows that the first request wins.
  EXPECT_EQ(reader.ResolvePixelFormat({AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA}), AV_PIX_FMT_BGRA);

  // The null context skips the CUDA reader, while the made-up non-null one makes ResolveReader try
  // it and fall through when its Init fails.
  for (void* cuda : {static_cast<void*>(nullptr), reinterpret_cast<void*>(0x10)}) {
    auto resolved = TextureReader::ResolveReader({engine.ctx(), 64, 48, cuda, false, false, false});
    // The default format identifies the reader, as the other two answer CUDA and VIDEOTOOLBOX.
    EXPECT_EQ(resolved->DefaultPixelFormat(), AV_PIX_FMT_NV12);  // the engine reader
  }
}

TEST_F(PixelBufferReader, FillSampleConvertsTheBufferIntoEverySoftwareFormat) {
  // The first four cases pair NV12 with both ranges and both matrices; of these, video range with
  // BT470BG takes the one-step libyuv route and the others go through I420. BT470BG stands for any
  // colour space that is not BT.709. The last case leaves the range unspecified, so full range
  // must come from YUVJ420P alone.
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    AVColorSpace space;
  } cases[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},      {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG},
               {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},      {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG},
               {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},   {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG},
               {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG}, {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_BT709}};
  for (auto [w, h] : {std::pair<int, int>{64, 48}, {1920, 1080}}) {
    const std::vector<uint8_t> pattern = Torvik::test::TestPattern(w, h);
    auto buffer = BgraBuffer(pattern, w, h);
    ASSERT_NE(buffer, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.range) + " " +
                   std::to_string(c.space) + " " + std::to_string(w));
      PixelBufferTextureReader reader;
      // Set-up fails here, yet the call is needed: Init stores width and height before trying, and
      // the planar conversions use them. With both left at 0, libyuv would refuse the picture.
      reader.Init(engine.ctx(), w, h);
      auto sample = Empty(c.format, c.range, c.space);
      ASSERT_TRUE(reader.FillSample(sample, buffer));
      EXPECT_EQ(sample->GetFrame()->width, w);
      // Repeats the reader's own rule for full range, so that the reference values use the
      // matching scale.
      const bool full = c.range == AVCOL_RANGE_JPEG || c.format == AV_PIX_FMT_YUVJ420P;
      // libyuv's fixed-point routines and the shared BT.709 one: within 2.
      EXPECT_LE(YuvError(sample->GetFrame().get(), pattern, c.space == AVCOL_SPC_BT709, full), 2);
    }
    // Packed RGB: exact; yuv422p: luma and the mean of each 2x1 pair.
    PixelBufferTextureReader reader;
    reader.Init(engine.ctx(), w, h);
    for (AVPixelFormat format : {AV_PIX_FMT_RGBA, AV_PIX_FMT_BGRA}) {
      auto sample = Empty(format, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_RGB);
      ASSERT_TRUE(reader.FillSample(sample, buffer));
      const AVFrame* f = sample->GetFrame().get();
      // Mismatches are counted and checked once per format; an expectation per pixel could print
      // over two million failures at 1920x1080.
      int bad = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = At(pattern, w, h, x, y);
          const uint8_t* q = f->data[0] + y * f->linesize[0] + 4 * x;
          // RGBA output must equal the pattern byte for byte, while BGRA must have bytes 0 and 2
          // exchanged.
          const bool same = format == AV_PIX_FMT_RGBA ? std::memcmp(p, q, 4) == 0
                                                      : (q[0] == p[2] && q[1] == p[1] && q[2] == p[0] && q[3] == p[3]);
          bad += !same;
        }
      EXPECT_EQ(bad, 0) << av_get_pix_fmt_name(format);
    }
    auto sample = Empty(AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG);
    ASSERT_TRUE(reader.FillSample(sample, buffer));
    const AVFrame* f = sample->GetFrame().get();
    // Neither BT.709 nor full range: the reference is BT.601 video range, which is what libyuv's
    // ARGBToI422 writes.
    const auto c = CoeffsOf(false, false);
    int maxErr = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) {
        const uint8_t* a = At(pattern, w, h, 2 * x, y);
        const uint8_t* b = At(pattern, w, h, 2 * x + 1, y);
        // Averages the pair before applying the matrix: reds of 10 and 20 give 15.
        const double r = (a[0] + b[0]) / 2.0, g = (a[1] + b[1]) / 2.0, bl = (a[2] + b[2]) / 2.0;
        const double U = c.coff + c.cscale * (c.ur * r + c.ug * g + c.ub * bl);
        const double Y = c.yoff + c.yscale * (c.yr * a[0] + c.yg * a[1] + c.yb * a[2]);
        // Keeps the largest rounded difference over U and Y, so a single check after the loops
        // covers the whole picture.
        maxErr = std::max({maxErr, int(std::lround(std::fabs(f->data[1][y * f->linesize[1] + x] - U))),
                           int(std::lround(std::fabs(f->data[0][y * f->linesize[0] + 2 * x] - Y)))});
      }
    EXPECT_LE(maxErr, 2);
    // A format without a conversion: false.
    EXPECT_FALSE(reader.FillSample(Empty(AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709), buffer));
  }
}

TEST_F(PixelBufferReader, FillSampleHandsTheBufferOnAndLogsTheFirstConversionOnce) {
  const std::vector<uint8_t> pattern = Torvik::test::TestPattern(64, 48);
  auto buffer = BgraBuffer(pattern, 64, 48);
  PixelBufferTextureReader reader;
  reader.Init(engine.ctx(), 64, 48);
  // Wraps a null frame pointer, which takes the hand-over branch of FillSample.
  auto none = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>());
  EXPECT_TRUE(reader.FillSample(none, buffer));
  EXPECT_EQ(none->GetFrame(), buffer);  // zero copy
  // This sample already holds a pixel buffer of its own; the hand-over must replace it, not copy
  // pixels into it.
  auto layer = std::make_shared<zor::MediaSample>(BgraBuffer(pattern, 64, 48));
  EXPECT_TRUE(reader.FillSample(layer, buffer));
  EXPECT_EQ(layer->GetFrame(), buffer);

  const std::string log = Logged([&] {
    // Three conversions run on one reader, the last with another format and range. The flag
    // belongs to the reader, so just the first may log.
    for (int i = 0; i < 2; ++i) reader.FillSample(Empty(AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709), buffer);
    reader.FillSample(Empty(AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709), buffer);
  });
  size_t lines = 0;
  // Each search resumes one character after the previous hit, so every occurrence is counted once.
  for (size_t at = log.find("convert to "); at != std::string::npos; at = log.find("convert to ", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("convert to nv12 with video range"), std::string::npos);
}

TEST_F(PixelBufferReader, TheCudaReaderIsNotSetUpOnAnotherGlVendor) {
  CudaTextureReader reader;
  int result = 0;
  // The context is a made-up address, which works because set-up stops at the GL vendor before any
  // CUDA library is loaded.
  const std::string log = Logged([&] { result = reader.Init(engine.ctx(), reinterpret_cast<void*>(0x10), 64, 48); });
  EXPECT_EQ(result, -1);
  // The name comes from the GL driver behind the offscreen engine, so this test expects to run on
  // Mesa.
  EXPECT_NE(log.find("current opengl vendor is: Mesa"), std::string::npos) << log;
  EXPECT_NE(log.find(", not NVIDIA, cuda texture reader disabled"), std::string::npos);
  EXPECT_EQ(log.find("Cannot load"), std::string::npos);  // the vendor is checked first
  EXPECT_EQ(reader.DefaultPixelFormat(), AV_PIX_FMT_CUDA);
  // YUVJ420P is not in this reader's list, so the search moves on to the second request.
  EXPECT_EQ(reader.ResolvePixelFormat({AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA}), AV_PIX_FMT_RGBA);
  auto sample = Empty(AV_PIX_FMT_RGBA, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_RGB);
  // A reader whose set-up failed must report failure here, even for a format it lists as
  // supported.
  EXPECT_FALSE(reader.ReadFrame(sample, nullptr, [] {}));
}

}  // namespace
}  // namespace kovrender
