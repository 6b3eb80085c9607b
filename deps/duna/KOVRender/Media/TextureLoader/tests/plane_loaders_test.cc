// Decoded pictures of every loader's kind uploaded, converted on the GPU and
// read back, against swscale's RGBA of the same picture.
#include "plane_loaders.h"

#include <gtest/gtest.h>

#include <CoreVideo/CoreVideo.h>

#include <filesystem>

#include "av_toolbox/frame_util.h"
#include "fixture.h"
#include "color_convert_cache.h"
#include "cuda_nv12_loader.h"
#include "iosurface_loader.h"
#include "llog.h"
#include "media_texture.h"
#include "offscreen_engine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kovrender {
namespace {

// Width, height and format must be set before av_frame_get_buffer, which sizes the planes from
// them. The pixels are left unwritten and the colour tags unspecified. Tests that compare pictures
// fill them through Convert or by hand, the reuse tests need only the shape and the tags.
std::shared_ptr<AVFrame> Alloc(int w, int h, AVPixelFormat format, int align = 64) {
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = format;
  av_frame_get_buffer(f, align);
  return std::shared_ptr<AVFrame>(f, [](AVFrame* p) { av_frame_free(&p); });
}

// Converts between RGBA and the other formats at equal size. For a YUV picture `full` describes
// the YUV side, whichever side that is, and the RGB side is passed as full range.
void Convert(const AVFrame* src, AVFrame* dst, AVColorSpace space, bool full) {
  const bool toRgb = dst->format == AV_PIX_FMT_RGBA && src->format != AV_PIX_FMT_RGBA;
  SwsContext* sws = sws_getContext(src->width, src->height, AVPixelFormat(src->format), dst->width, dst->height,
                                   AVPixelFormat(dst->format), SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                   nullptr, nullptr, nullptr);
  // Any space but BT.709 gets the BT.601 table, including BT470BG, RGB and unspecified.
  const int* coeffs = sws_getCoefficients(space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  // Zero brightness and a contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point,
  // leave the values unadjusted, so only matrix and range act.
  sws_setColorspaceDetails(sws, coeffs, toRgb ? full : 1, coeffs, toRgb ? 1 : full, 0, 1 << 16, 1 << 16);
  sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  sws_freeContext(sws);
}

// Gradients slow enough that halving the chroma loses little: at 1920x1080 red climbs from 20 to
// 235 across, about one step in nine columns, green falls from 235 to 35 downwards and blue goes
// from 60 to 179 along the diagonal. Both sides must exceed 1, or the divisions by w - 1 and h - 1
// divide by zero.
std::shared_ptr<AVFrame> Smooth(int w, int h) {
  auto rgba = Alloc(w, h, AV_PIX_FMT_RGBA);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = rgba->data[0] + y * rgba->linesize[0];
    for (int x = 0; x < w; ++x) {
      row[4 * x] = uint8_t(20 + 215 * x / (w - 1));
      row[4 * x + 1] = uint8_t(235 - 200 * y / (h - 1));
      row[4 * x + 2] = uint8_t(60 + 120 * (x + y) / (w + h));
      row[4 * x + 3] = 255;
    }
  }
  return rgba;
}

// Member order matters: the engine is built first because the loaders and the cache take its
// context, and it is destroyed last, after everything that was given that context.
struct Loaders : testing::Test {
  Torvik::test::OffscreenEngine engine;
  Torvik::Gfx* g = engine.gfx();
  Nv12TextureLoader nv12{engine.ctx(), false};
  Yuv420pTextureLoader yuv420{engine.ctx(), false, Yuv420pTextureLoader::YUV420};
  Yuv420pTextureLoader yuv422{engine.ctx(), false, Yuv420pTextureLoader::YUV422};
  Yuv420pTextureLoader yuv444{engine.ctx(), false, Yuv420pTextureLoader::YUV444};
  RgbTextureLoader rgb{engine.ctx(), false};
  // The loaders that accepting() polls. The surface and CUDA loaders are left out, their tests
  // build their own.
  std::vector<TextureLoader*> all{&nv12, &yuv420, &yuv422, &yuv444, &rgb};
  ColorConvertCache cache{engine.ctx()};
  Torvik::Id texturedPipeline, quad;
  // A failed assertion here keeps the test body from running without a valid context. The pipeline
  // and the quad serve only the RGB branch of render().
  void SetUp() override {
    ASSERT_TRUE(g->IsValid());
    texturedPipeline = g->CreateResource(Torvik::PipelineSetup::FromLayoutAndShader(
        Torvik::test::QuadLayout(), g->CreateResource(Torvik::test::TexturedShaderSetup())));
    quad = Torvik::test::QuadMesh(g, -1, -1, 1, 1);
  }

  // Collects every loader that says yes instead of stopping at the first, so a sample claimed by
  // two loaders fails the comparison with a one-element list just as an unclaimed one does.
  std::vector<TextureLoader*> accepting(const std::shared_ptr<zor::MediaSample>& s) {
    std::vector<TextureLoader*> out;
    for (TextureLoader* l : all)
      if (l->CanLoadFrame(s)) out.push_back(l);
    return out;
  }
  // The picture drawn into an RGBA pass: converted, or sampled when RGB.
  std::vector<uint8_t> render(const std::shared_ptr<TextureFrame>& frame) {
    auto media = std::make_shared<MediaTexture>(g, frame->GetWidth(), frame->GetHeight(), frame);
    // A null converter means that the texture can be sampled directly, which is how the RGB
    // formats arrive here.
    auto converter = cache.FetchColorConverter(media);
    Torvik::test::Pass target = Torvik::test::MakePass(g, frame->GetWidth(), frame->GetHeight());
    g->BeginPass(target.pass, Torvik::PassAction::Clear());
    if (converter) {
      media->UpdateConverter(converter.get());
      converter->Draw();
    } else {
      Torvik::test::DrawMesh(g, texturedPipeline, quad, media->GetTexture());
    }
    g->EndPass();
    // The pixels are read after the pass has ended and before the frame is committed. The
    // converter goes back to the cache only then, once its drawing is over.
    auto out = Torvik::test::ReadPixels(g, target.pass, frame->GetWidth(), frame->GetHeight());
    if (converter) cache.ReturnColorConvert(converter);
    g->CommitFrame();
    return out;
  }
  // swscale's RGBA of a subsampled picture of odd width is off in its last
  // two columns (red 153 where the source and the GPU have 235), so odd
  // sizes leave the last two columns and rows out.
  static int MaxError(const std::vector<uint8_t>& got, const AVFrame* want) {
    int maxErr = 0;
    // For 1921x1081 this compares 1919 columns and 1079 rows, for 1920x1080 the whole picture.
    const int w = want->width & 1 ? want->width - 2 : want->width;
    const int h = want->height & 1 ? want->height - 2 : want->height;
    // The two pictures have different strides: `got` is packed, 7684 bytes a row at 1921 pixels,
    // while `want` steps by its padded linesize. The inner loop runs over bytes, so alpha is
    // compared as well.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 4; ++x)
      maxErr = std::max(maxErr, std::abs(int(got[size_t(y) * want->width * 4 + x]) -
                                         int(want->data[0][y * want->linesize[0] + x])));
    return maxErr;
  }
};

// Swscale turns the gradient into the tested format and that picture back into RGBA, which is the
// reference. The GPU starts from the same converted planes, so what the first conversion lost
// counts against neither side and only the way back to RGB is measured.
TEST_F(Loaders, EveryKindMatchesSwscaleAtEvenAndOddSizes) {
  // Each row names the one loader that must accept the picture and the colour format it must
  // choose. The range tag decides, not only the pixel format: NV12 appears with both ranges, and
  // YUV444P tagged JPEG has to end as YUVJ444P, like the format with the J in its name.
  const std::vector<std::tuple<AVPixelFormat, AVColorRange, AVColorSpace, TextureLoader*, ColorFormat>> cases = {
      {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, &nv12, NV12},
      {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, &nv12, NV12_FULL_RANGE},
      {AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, &nv12, P010},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG, &yuv420, YUV420P},
      {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, &yuv420, YUV420P10},
      {AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, &yuv422, YUV422P10},
      {AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, &yuv444, YUVJ444P},
      {AV_PIX_FMT_YUV444P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, &yuv444, YUVJ444P},
      {AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_RGB, &rgb, RGB24},
      {AV_PIX_FMT_RGBA, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_RGB, &rgb, RGBA},
      {AV_PIX_FMT_RGB48LE, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_RGB, &rgb, RGB48},
      {AV_PIX_FMT_RGBA64LE, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_RGB, &rgb, RGBA64},
  };
  for (auto [w, h] : {std::pair<int, int>{1920, 1080}, {1921, 1081}}) {
    const auto source = Smooth(w, h);
    for (const auto& [format, range, space, loader, colorFormat] : cases) {
      SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(w) + "x" + std::to_string(h));
      const bool full = range == AVCOL_RANGE_JPEG;
      // Padding is part of the test: 8-bit luma of 1921 bytes sits in rows of 1984, so a loader
      // that took the width for the row length would shear the picture. At 1920 those rows have no
      // padding.
      auto picture = Alloc(w, h, format);  // rows padded to 64 bytes
      Convert(source.get(), picture.get(), space, full);
      // Convert got range and space as arguments, the loader learns them only from these tags.
      // They have to be set before CreateTextureFrame, whose colour format is checked against the
      // range.
      picture->color_range = range;
      picture->colorspace = space;
      auto want = Alloc(w, h, AV_PIX_FMT_RGBA);
      Convert(picture.get(), want.get(), space, full);
      auto sample = std::make_shared<zor::MediaSample>(picture);
      // The rotation must reach the frame as a value only. The reference is not rotated, so pixels
      // turned by the upload or the conversion would fail the comparison.
      sample->meta->rotation = 90;
      ASSERT_EQ(accepting(sample), std::vector<TextureLoader*>{loader});
      auto frame = loader->CreateTextureFrame(sample);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->GetColorFormat(), colorFormat);
      EXPECT_FALSE(frame->HasLowBitSamples() && format == AV_PIX_FMT_P010LE);
      // P010 keeps its ten bits at the top of each 16-bit word, the planar 10-bit formats at the
      // bottom: white 1023 is stored as 65472 in the first and as 1023 in the others. Read as a
      // fraction of 65535 the latter is nearly black, so such frames must carry the flag.
      EXPECT_EQ(frame->HasLowBitSamples(), format == AV_PIX_FMT_YUV420P10LE || format == AV_PIX_FMT_YUV422P10LE);
      ASSERT_TRUE(loader->LoadFrame(sample, frame, 0));
      EXPECT_EQ(frame->GetRotation(), 90);
      EXPECT_TRUE(frame->IsUpsideDown());
      // 10-bit pictures: the chroma offset is 128/255, not 512/1023. Odd
      // sizes: the chroma planes drop the odd column and row, so chroma lands
      // up to half a sample off towards the far edges.
      const bool yuv = !IsRgbFormat(colorFormat);
      // The comparisons add 0 or 1 to a base of 2: YUV420P10 at 1921x1081 may be off by 4, NV12 at
      // 1920x1080 by 2, and RGBA64 by 2 at both sizes.
      EXPECT_LE(MaxError(render(frame), want.get()), 2 + (yuv && Is16Bit(colorFormat)) + (yuv && (w & 1)));
      EXPECT_TRUE(loader->CanResuseTextureFrame(frame, sample));
    }
  }
}

// A texture frame keeps the size, colour format and colour space it was created with. Reusing it
// for a picture that differs in one of them would upload to planes of the wrong size or convert
// with the wrong matrix or range.
TEST_F(Loaders, ReuseNeedsTheSameShapeAndRefusedPicturesReportOnce) {
  auto small = std::make_shared<zor::MediaSample>(Alloc(64, 32, AV_PIX_FMT_NV12));
  auto frame = nv12.CreateTextureFrame(small);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(nv12.CanResuseTextureFrame(frame, small));
  // Two columns more are enough to refuse the frame.
  EXPECT_FALSE(nv12.CanResuseTextureFrame(frame, std::make_shared<zor::MediaSample>(Alloc(66, 32, AV_PIX_FMT_NV12))));
  // Same size and pixel format, but the full range calls for NV12_FULL_RANGE where the frame was
  // made as NV12.
  auto full = Alloc(64, 32, AV_PIX_FMT_NV12);
  full->color_range = AVCOL_RANGE_JPEG;
  EXPECT_FALSE(nv12.CanResuseTextureFrame(frame, std::make_shared<zor::MediaSample>(full)));
  // The frame came from a picture with an unspecified space, so BT.709 asks for a different matrix
  // although the planes are alike.
  auto bt709 = Alloc(64, 32, AV_PIX_FMT_NV12);
  bt709->colorspace = AVCOL_SPC_BT709;
  EXPECT_FALSE(nv12.CanResuseTextureFrame(frame, std::make_shared<zor::MediaSample>(bt709)));
  // RGB frames compare only their size.
  auto rgbFrame = rgb.CreateTextureFrame(std::make_shared<zor::MediaSample>(Alloc(8, 4, AV_PIX_FMT_RGB24)));
  auto rgbaSample = std::make_shared<zor::MediaSample>(Alloc(8, 4, AV_PIX_FMT_RGBA));
  EXPECT_TRUE(rgb.CanResuseTextureFrame(rgbFrame, rgbaSample));
  // Since the size alone allows the reuse, a frame created for three bytes a pixel must also take
  // a picture of four.
  EXPECT_TRUE(rgb.LoadFrame(rgbaSample, rgbFrame, 0));

  // yuv422p at video range has no colour format: no frame, one line.
  auto videoRange = std::make_shared<zor::MediaSample>(Alloc(16, 8, AV_PIX_FMT_YUV422P));
  // Acceptance looks at the pixel format, the range is judged only on creation. So a loader can
  // accept a sample and still return no frame, and callers have to check for null.
  ASSERT_TRUE(yuv422.CanLoadFrame(videoRange));
  // The switch is global to the process, so it is turned off again below to keep later tests
  // quiet.
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(yuv422.CreateTextureFrame(videoRange), nullptr);
  EXPECT_EQ(yuv422.CreateTextureFrame(videoRange), nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  size_t count = 0;
  // Alloc leaves the range unspecified, which FFmpeg names "unknown". The first search wants the
  // whole text, the following ones only its start, so a second report is counted whatever range it
  // prints. With no report at all the count stays 0 and the check fails too.
  for (size_t at = log.find("pixel format: yuv422p, color range: unknown"); at != std::string::npos;
       at = log.find("pixel format: yuv422p", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << log;

  // Nothing takes a sample without a frame or of a format no loader knows.
  EXPECT_TRUE(accepting(std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>())).empty());
  EXPECT_TRUE(accepting(std::make_shared<zor::MediaSample>(Alloc(8, 4, AV_PIX_FMT_BGRA))).empty());
}

// A pixel buffer of the video layer holding the two planes of a picture.
std::shared_ptr<AVFrame> PixelBufferOf(const AVFrame* picture, OSType type) {
  // Null comes back when the buffer cannot be created.
  CVPixelBufferRef buffer = nullptr;
  if (CVPixelBufferCreate(nullptr, picture->width, picture->height, type, nullptr, &buffer) != kCVReturnSuccess)
    return nullptr;
  // The base addresses are valid for the CPU only between lock and unlock.
  CVPixelBufferLockBaseAddress(buffer, 0);
  const int bytes = picture->format == AV_PIX_FMT_P010LE ? 2 : 1;
  for (int plane = 0; plane < 2 && plane < int(CVPixelBufferGetPlaneCount(buffer)); ++plane) {
    auto* dst = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
    const size_t pitch = CVPixelBufferGetBytesPerRowOfPlane(buffer, plane);
    // The second plane holds interleaved chroma pairs. A P010 picture of 1921x1081 gives 3842
    // bytes by 1081 rows of luma and 960 pairs, 3840 bytes, by 540 rows of chroma, so the chroma
    // of the odd last column and row is not copied.
    const int rows = plane ? picture->height / 2 : picture->height;
    const int rowBytes = (plane ? picture->width / 2 * 2 : picture->width) * bytes;
    // Copied row by row because the buffer chooses its own pitch, which need not equal the frame's
    // linesize.
    for (int y = 0; y < rows; ++y) memcpy(dst + y * pitch, picture->data[plane] + y * picture->linesize[plane], rowBytes);
  }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  auto frame = zor::RefCVPixelBufferToFrame(buffer);
  // Only the space is carried over. The range is not, so a loader has to get it from what the
  // buffer's type says.
  frame->colorspace = picture->colorspace;
  return frame;
}

// The same comparison as for software pictures, with the planes inside a pixel buffer. The size is
// odd throughout, to cover the rounding of the chroma plane together with the buffer's own pitch.
TEST_F(Loaders, TwoPlanePixelBuffersTakeTheNv12LoaderAndOtherLayoutsNone) {
  struct Case {
    OSType type;
    AVPixelFormat format;
    AVColorRange range;
    ColorFormat colorFormat;
  } cases[] = {{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, NV12},
               {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, NV12_FULL_RANGE},
               {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, P010}};
  const int w = 1921, h = 1081;
  const auto source = Smooth(w, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    auto picture = Alloc(w, h, c.format);
    Convert(source.get(), picture.get(), AVCOL_SPC_BT709, c.range == AVCOL_RANGE_JPEG);
    picture->colorspace = AVCOL_SPC_BT709;
    auto want = Alloc(w, h, AV_PIX_FMT_RGBA);
    Convert(picture.get(), want.get(), AVCOL_SPC_BT709, c.range == AVCOL_RANGE_JPEG);
    auto sample = std::make_shared<zor::MediaSample>(PixelBufferOf(picture.get(), c.type));
    ASSERT_EQ(accepting(sample), std::vector<TextureLoader*>{&nv12});
    auto frame = nv12.CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetColorFormat(), c.colorFormat);
    EXPECT_EQ(frame->GetColorSpace(), ColorSpace::BT709);
    EXPECT_FALSE(frame->HasLowBitSamples());
    ASSERT_TRUE(nv12.LoadFrame(sample, frame, 0));
    // The last 1 is for the odd size, which applies to each case here: 3 for the 8-bit types and 4
    // for P010.
    EXPECT_LE(MaxError(render(frame), want.get()), 2 + (c.format == AV_PIX_FMT_P010LE) + 1);
    EXPECT_TRUE(nv12.CanResuseTextureFrame(frame, sample));
    // The buffer was unlocked again: it locks for writing.
    EXPECT_EQ(CVPixelBufferLockBaseAddress(reinterpret_cast<CVPixelBufferRef>(sample->GetFrame()->data[3]), 0),
              kCVReturnSuccess);
    CVPixelBufferUnlockBaseAddress(reinterpret_cast<CVPixelBufferRef>(sample->GetFrame()->data[3]), 0);
  }
  // Packed and three-plane buffers fit no loader: their group is dropped.
  auto picture = Alloc(64, 32, AV_PIX_FMT_NV12);
  for (OSType type : {OSType(kCVPixelFormatType_32BGRA), OSType(kCVPixelFormatType_420YpCbCr8Planar)}) {
    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 32, type, nullptr, &buffer), kCVReturnSuccess);
    EXPECT_TRUE(accepting(std::make_shared<zor::MediaSample>(zor::RefCVPixelBufferToFrame(buffer))).empty()) << type;
  }
}

// CreateTextureFrame can describe a picture that CanLoadFrame refuses, since the description needs
// only type, size and range. The first three cases show that the frame's range tag wins over the
// buffer's type: a full-range buffer tagged MPEG is described as NV12.
TEST_F(Loaders, TheSurfaceLoaderTakesNoBufferOfTheLayerButDescribesOne) {
  IOSurfaceTextureLoader surfaces(engine.ctx(), false);
  struct Case {
    OSType type;
    AVColorRange range;
    ColorFormat format;
  } cases[] = {{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AVCOL_RANGE_MPEG, NV12},
               {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, AVCOL_RANGE_JPEG, NV12_FULL_RANGE},
               {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, AVCOL_RANGE_MPEG, NV12},
               {kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, AVCOL_RANGE_MPEG, P010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 1921, 1081, c.type, nullptr, &buffer), kCVReturnSuccess);
    auto picture = zor::RefCVPixelBufferToFrame(buffer);
    // Set after the wrapping, so that it replaces whatever range the frame had.
    picture->color_range = c.range;
    auto sample = std::make_shared<zor::MediaSample>(picture);
    EXPECT_FALSE(surfaces.CanLoadFrame(sample));  // no surface behind the buffer
    auto frame = surfaces.CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetColorFormat(), c.format);
    EXPECT_FALSE(frame->HasLowBitSamples());
    // One texture for each of the two planes. They are rectangle textures because macOS binds an
    // IOSurface to that target.
    ASSERT_EQ(frame->GetNativeTextures().size(), 2u);
    EXPECT_EQ(frame->GetNativeTextures()[1]->TextureType(), Torvik::TextureType::TextureRectangle);
    EXPECT_TRUE(surfaces.CanResuseTextureFrame(frame, sample));
    // The binding is refused and not checked; the frame keeps the buffer.
    EXPECT_TRUE(surfaces.LoadFrame(sample, frame, 0));
    // Holding the sample keeps the buffer alive for as long as the frame refers to it.
    EXPECT_EQ(frame->GetUnderlyingSample(), sample);
  }
}

// The constructors do the logging, so the capture starts before them. Two loaders tell messages
// given once per process from those given per loader. The counts hold only while no earlier test
// in the same process has built a CUDA loader, which would have used up the once-only lines.
TEST_F(Loaders, WithoutCudaTheCudaLoaderSaysWhyOnceAndTakesNothing) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  CudaNV12TextureLoader first(engine.ctx(), false);
  CudaNV12TextureLoader second(engine.ctx(), false);
  const std::string log = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  auto count = [&log](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // The tables load once per process; the vendor is checked per loader.
  EXPECT_EQ(count("Cannot load libcuda.so.1\n"), 1u) << log;
  EXPECT_EQ(count("Cannot load libcudart.so.8.0.61\n"), 1u);
  EXPECT_EQ(count("load cuda result: -1"), 1u);
  EXPECT_EQ(count("load cuda runtime result: -1"), 1u);
  EXPECT_EQ(count(", not NVIDIA, cuda texture loader disabled"), 2u);
  EXPECT_NE(log.find("current opengl vendor is: Mesa"), std::string::npos);

  // A frame with format and size but no buffers is enough, because each call has to refuse before
  // it touches any data.
  AVFrame* cuda = av_frame_alloc();
  cuda->format = AV_PIX_FMT_CUDA;
  cuda->width = 64;
  cuda->height = 32;
  auto sample = std::make_shared<zor::MediaSample>(std::shared_ptr<AVFrame>(cuda, [](AVFrame* f) { av_frame_free(&f); }));
  EXPECT_FALSE(first.CanLoadFrame(sample));
  EXPECT_EQ(first.CreateTextureFrame(sample), nullptr);
  // A real NV12 frame is passed in, so the refusals below cannot come from a null frame.
  auto frame = nv12.CreateTextureFrame(std::make_shared<zor::MediaSample>(Alloc(64, 32, AV_PIX_FMT_NV12)));
  EXPECT_FALSE(first.LoadFrame(sample, frame, 0));
  EXPECT_FALSE(first.CanResuseTextureFrame(frame, sample));
  EXPECT_TRUE(accepting(sample).empty());
}

// Clips made once per build folder by Debian's ffmpeg, of smooth gradients:
// chroma upsampling methods agree on them (sharp chroma edges would measure
// swscale's point upsampling against the GPU's linear one).
std::string ClipDir() {
  // The static runs the lambda once per process. An empty result means that the clips could not be
  // made, which the test asserts on first.
  static const std::string dir = [] {
    const std::vector<std::vector<std::string>> clips = {
        {"h264-tv709.mp4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709",
         "-color_primaries", "bt709", "-color_trc", "bt709"},
        {"h264-pc601.mp4", "-c:v", "libx264", "-pix_fmt", "yuvj420p", "-color_range", "pc", "-colorspace", "bt470bg"},
        {"hevc-main10.mp4", "-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error",
         "-colorspace", "bt709"},
        {"mjpeg.avi", "-c:v", "mjpeg", "-pix_fmt", "yuvj422p"},
    };
    std::error_code ec;
    const std::string pattern = fftest::SmoothPattern(1280, 720, 1);
    // The recipe identifies the clips by pattern, frame count, size of the ffmpeg binary and all
    // encoder arguments. The frame count is spelled out here and again in the arguments below, so
    // the two must change together. With the error code given, file_size does not throw when the
    // binary is absent.
    std::string recipe = pattern + " 2 frames " + std::to_string(std::filesystem::file_size("/usr/bin/ffmpeg", ec));
    for (const auto& c : clips)
      for (const auto& a : c) recipe += " " + a;
    return fftest::SharedFixtureDir("decoded-video", recipe, [&](const std::string& out) {
      for (const auto& c : clips) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", pattern, "-frames:v",
                                         "2"};
        // The first entry of a clip is its file name, the rest are encoder options, which must
        // stand before the output path.
        args.insert(args.end(), c.begin() + 1, c.end());
        args.push_back(out + "/" + c[0]);
        if (!fftest::RunFfmpegTool(args)) return false;
      }
      return true;
    });
  }();
  return dir;
}

// FFmpeg ends the offered list with AV_PIX_FMT_NONE. If VideoToolbox is not offered the first
// format is taken, and the test then stops at its check of the hardware frame's format.
AVPixelFormat PickVideoToolbox(AVCodecContext*, const AVPixelFormat* formats) {
  for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == AV_PIX_FMT_VIDEOTOOLBOX) return *f;
  return formats[0];
}

// The first frame of the clip, decoded in software or through the video layer.
std::shared_ptr<AVFrame> FirstFrame(const std::string& path, bool layer) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
  if (layer) {
    // Device and callback have to be in place before avcodec_open2. The decoder owns the device
    // reference and drops it when it is freed.
    av_hwdevice_ctx_create(&decoder->hw_device_ctx, AV_HWDEVICE_TYPE_VIDEOTOOLBOX, nullptr, nullptr, 0);
    decoder->get_format = PickVideoToolbox;
  }
  avcodec_open2(decoder, codec, nullptr);
  std::shared_ptr<AVFrame> out;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool flushed = false;
  // Feeds one packet, then asks for a frame. A decoder that holds frames back for reordering gives
  // none at first and gets the next packet. At the end of the file a null packet starts draining,
  // and if nothing comes out after that the loop ends and the result is null.
  while (!out) {
    if (!flushed) {
      // Packets of other streams are skipped and released here.
      int r;
      while ((r = av_read_frame(format, packet)) >= 0 && packet->stream_index != stream) av_packet_unref(packet);
      if (r < 0) {
        avcodec_send_packet(decoder, nullptr);
        flushed = true;
      } else {
        avcodec_send_packet(decoder, packet);
        // The decoder keeps its own reference to what it was sent, so the packet can be emptied
        // for the next read.
        av_packet_unref(packet);
      }
    }
    if (avcodec_receive_frame(decoder, frame) == 0) {
      // The clone holds its own references to the picture's buffers, so it outlives the frame and
      // the decoder freed below.
      out = std::shared_ptr<AVFrame>(av_frame_clone(frame), [](AVFrame* f) { av_frame_free(&f); });
    } else if (flushed) {
      break;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return out;
}

// swscale replicates chroma where the GPU interpolates it: on smooth waves the two part
// by a few steps, a wrong matrix or range by tens.
TEST_F(Loaders, DecodedClipsMatchSwscaleInSoftwareAndThroughTheVideoLayer) {
  ASSERT_FALSE(ClipDir().empty());
  struct Case {
    const char* clip;
    TextureLoader* software;
    ColorFormat format;
    bool layer;  // the video layer decodes it too
  } cases[] = {{"h264-tv709.mp4", &yuv420, YUV420P, true},
               {"h264-pc601.mp4", &yuv420, YUVJ420P, true},
               {"hevc-main10.mp4", &yuv420, YUV420P10, true},
               {"mjpeg.avi", &yuv422, YUVJ422P, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    auto decoded = FirstFrame(ClipDir() + "/" + c.clip, false);
    ASSERT_NE(decoded, nullptr);
    // Full range can be given by the tag or by a J format, so either one counts for the reference.
    const bool full = decoded->color_range == AVCOL_RANGE_JPEG || decoded->format == AV_PIX_FMT_YUVJ420P ||
                      decoded->format == AV_PIX_FMT_YUVJ422P;
    auto want = Alloc(decoded->width, decoded->height, AV_PIX_FMT_RGBA);
    Convert(decoded.get(), want.get(), decoded->colorspace, full);
    // Limited range stretches that difference by 255/219. 10-bit: the chroma offset 128/255
    // in place of 512/1023 costs one step (left as it is), and this clip's chroma slope one more.
    const int tolerance = 3 + Is16Bit(c.format);
    auto sample = std::make_shared<zor::MediaSample>(decoded);
    ASSERT_EQ(accepting(sample), std::vector<TextureLoader*>{c.software});
    auto frame = c.software->CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetColorFormat(), c.format);
    ASSERT_TRUE(c.software->LoadFrame(sample, frame, 0));
    EXPECT_LE(MaxError(render(frame), want.get()), tolerance);
    if (!c.layer) continue;
    auto hardware = FirstFrame(ClipDir() + "/" + c.clip, true);
    ASSERT_NE(hardware, nullptr);
    ASSERT_EQ(hardware->format, AV_PIX_FMT_VIDEOTOOLBOX);
    // Both pictures must use the same matrix, so the space is copied over. The range is left as
    // the layer reported it and is checked below.
    hardware->colorspace = decoded->colorspace;
    auto layerSample = std::make_shared<zor::MediaSample>(hardware);
    ASSERT_EQ(accepting(layerSample), std::vector<TextureLoader*>{&nv12});
    auto layerFrame = nv12.CreateTextureFrame(layerSample);
    ASSERT_NE(layerFrame, nullptr);
    // The formats themselves differ, the layer giving two planes where software gives three, so
    // only the range can be compared.
    EXPECT_EQ(IsFullRange(layerFrame->GetColorFormat()), IsFullRange(c.format));
    ASSERT_TRUE(nv12.LoadFrame(layerSample, layerFrame, 0));
    // H.264 and HEVC define the decoded values exactly, so the reference made from the software
    // picture serves the hardware one too.
    EXPECT_LE(MaxError(render(layerFrame), want.get()), tolerance);
  }
}

}  // namespace
}  // namespace kovrender
