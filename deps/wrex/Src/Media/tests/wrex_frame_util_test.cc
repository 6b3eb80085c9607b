#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "av_toolbox/frame_util.h"
#include "wrex_frame_util.h"

namespace wrex {
namespace {

constexpr int kW = 64, kH = 48, kBlock = 8;

uint32_t Next(uint32_t* state) { return *state = *state * 1103515245u + 12345u; }

// One random colour per 8x8 block: away from block edges every chroma
// resampling method gives the same value, so only the matrices are compared.
std::shared_ptr<AVFrame> BlockyRgba(uint32_t seed) {
  auto frame = zor::NewAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32);
  for (int by = 0; by < kH / kBlock; ++by) {
    for (int bx = 0; bx < kW / kBlock; ++bx) {
      uint8_t c[4] = {uint8_t(Next(&seed) >> 24), uint8_t(Next(&seed) >> 24), uint8_t(Next(&seed) >> 24), 255};
      for (int y = by * kBlock; y < (by + 1) * kBlock; ++y)
        for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) memcpy(frame->data[0] + y * frame->linesize[0] + 4 * x, c, 4);
    }
  }
  return frame;
}

bool Interior(int x, int y, int block) {
  const int ix = x % block, iy = y % block;
  return ix >= 2 && ix < block - 2 && iy >= 2 && iy < block - 2;
}

// swscale with an explicit matrix and ranges; YUVJ formats are passed as their plain twins.
std::shared_ptr<AVFrame> Swscale(const std::shared_ptr<AVFrame>& src, AVPixelFormat dstFormat, bool bt709,
                                 bool fullRange) {
  auto plain = [](int f) {
    switch (f) {
      case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
      case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
      case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
      default: return AVPixelFormat(f);
    }
  };
  auto dst = zor::NewAVFrame(src->width, src->height, dstFormat, 32);
  SwsContext* ctx = sws_getContext(src->width, src->height, plain(src->format), src->width, src->height,
                                   plain(dstFormat), SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                   nullptr, nullptr);
  const int* coef = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  const bool yuvSrc = !(src->format == AV_PIX_FMT_RGBA || src->format == AV_PIX_FMT_BGRA);
  sws_setColorspaceDetails(ctx, coef, yuvSrc ? fullRange : 1, coef, yuvSrc ? 1 : fullRange, 0, 1 << 16, 1 << 16);
  sws_scale(ctx, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  sws_freeContext(ctx);
  return dst;
}

struct Matrix {
  bool bt709, full;
};
const Matrix kMatrices[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string Name(int format, Matrix m) {
  return std::string(av_get_pix_fmt_name(AVPixelFormat(format))) + (m.bt709 ? " bt709" : " bt601") +
         (m.full ? " full" : " limited");
}

// A YUV frame of the blocky picture in the given layout and matrix.
std::shared_ptr<AVFrame> BlockyYuv(AVPixelFormat format, Matrix m, uint32_t seed) {
  auto yuv = Swscale(BlockyRgba(seed), format, m.bt709, m.full);
  yuv->colorspace = m.bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  yuv->color_range = m.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return yuv;
}

int MaxRgbaDiff(const std::shared_ptr<AVFrame>& a, const uint8_t* b, int bStride) {
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (Interior(x, y, kBlock))
        for (int c = 0; c < 4; ++c)
          worst = std::max(worst, std::abs(int(a->data[0][y * a->linesize[0] + 4 * x + c]) - int(b[y * bStride + 4 * x + c])));
  return worst;
}

TEST(FrameUtil, YuvToRgbaMatchesSwscale) {
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12,
                                   AV_PIX_FMT_NV21};
  for (AVPixelFormat format : formats) {
    for (Matrix m : kMatrices) {
      auto yuv = BlockyYuv(format, m, 11);
      std::vector<uint8_t> rgba(kW * 4 * kH);
      ASSERT_TRUE(AVFrameToRGBA(yuv, rgba.data(), kW * 4)) << Name(format, m);
      auto reference = Swscale(yuv, AV_PIX_FMT_RGBA, m.bt709, m.full);
      EXPECT_LE(MaxRgbaDiff(reference, rgba.data(), kW * 4), 1) << Name(format, m);
    }
  }
}

TEST(FrameUtil, JpegFormatsAreFullRangeWhateverTheRangeField) {
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
  } cases[] = {{AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_MPEG}, {AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_UNSPECIFIED},
               {AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_MPEG}, {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG}};
  for (const auto& c : cases) {
    auto yuv = BlockyYuv(c.format, {false, true}, 5);
    yuv->color_range = c.range;
    std::shared_ptr<AVFrame> rgba;
    AVFrameToRGBA(yuv, rgba);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->format, AV_PIX_FMT_RGBA);
    auto reference = Swscale(yuv, AV_PIX_FMT_RGBA, false, true);
    EXPECT_LE(MaxRgbaDiff(reference, rgba->data[0], rgba->linesize[0]), 1) << av_get_pix_fmt_name(c.format);
  }
}

TEST(FrameUtil, RgbaToYuvMatchesSwscale) {
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21,
                                   AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV422P};
  auto rgba = BlockyRgba(23);
  for (AVPixelFormat format : formats) {
    for (Matrix m : kMatrices) {
      if (format == AV_PIX_FMT_YUVJ420P && !m.full) continue;
      auto target = NewAVFrame2(kW, kH, format, m.bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M,
                                m.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
      ASSERT_TRUE(RGBADataToAVFrameData(rgba->data[0], rgba->linesize[0], target)) << Name(format, m);
      auto reference = Swscale(rgba, format, m.bt709, m.full);
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
      int worst = 0;
      for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
        const int sx = plane ? d->log2_chroma_w : 0, sy = plane ? d->log2_chroma_h : 0;
        const int bytes = (format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21) && plane ? 2 : 1;
        for (int y = 0; y < (kH >> sy); ++y)
          for (int x = 0; x < (kW >> sx); ++x)
            if (Interior(x << sx, y << sy, kBlock))
              for (int b = 0; b < bytes; ++b)
                worst = std::max(worst, std::abs(int(target->data[plane][y * target->linesize[plane] + bytes * x + b]) -
                                                 int(reference->data[plane][y * reference->linesize[plane] + bytes * x + b])));
      }
      EXPECT_LE(worst, 1) << Name(format, m);
    }
  }
}

TEST(FrameUtil, PackedAndGrayLayouts) {
  auto rgba = BlockyRgba(3);
  // BGRA to RGBA swaps B and R.
  auto bgra = zor::NewAVFrame(kW, kH, AV_PIX_FMT_BGRA, 32);
  ASSERT_TRUE(RGBADataToAVFrameData(rgba->data[0], rgba->linesize[0], bgra));
  EXPECT_EQ(bgra->data[0][0], rgba->data[0][2]);
  EXPECT_EQ(bgra->data[0][2], rgba->data[0][0]);
  std::vector<uint8_t> back(kW * 4 * kH);
  ASSERT_TRUE(AVFrameToRGBA(bgra, back.data(), kW * 4));
  for (int y = 0; y < kH; ++y) ASSERT_EQ(memcmp(back.data() + y * kW * 4, rgba->data[0] + y * rgba->linesize[0], kW * 4), 0);

  // An RGBA copy into wider rows leaves the bytes past each row alone.
  const int stride = kW * 4 + 12;
  std::vector<uint8_t> wide(stride * kH, 0xAB);
  ASSERT_TRUE(AVFrameToRGBA(rgba, wide.data(), stride));
  for (int y = 0; y < kH; ++y) {
    ASSERT_EQ(memcmp(wide.data() + y * stride, rgba->data[0] + y * rgba->linesize[0], kW * 4), 0);
    for (int i = kW * 4; i < stride; ++i) ASSERT_EQ(wide[y * stride + i], 0xAB);
  }

  auto gray = zor::NewAVFrame(kW, kH, AV_PIX_FMT_GRAY8, 32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) gray->data[0][y * gray->linesize[0] + x] = uint8_t(x * 3 + y);
  ASSERT_TRUE(AVFrameToRGBA(gray, back.data(), kW * 4));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = back.data() + y * kW * 4 + 4 * x;
      const uint8_t g = uint8_t(x * 3 + y);
      ASSERT_TRUE(p[0] == g && p[1] == g && p[2] == g && p[3] == 255) << x << "," << y;
    }

  auto unsupported = zor::NewAVFrame(kW, kH, AV_PIX_FMT_RGB24, 32);
  EXPECT_FALSE(AVFrameToRGBA(unsupported, back.data(), kW * 4));
  EXPECT_FALSE(RGBADataToAVFrameData(rgba->data[0], rgba->linesize[0], unsupported));
}

TEST(FrameUtil, I420Matrices) {
  auto source = BlockyYuv(AV_PIX_FMT_YUV420P, {false, false}, 9);
  cv::Mat mat;
  ASSERT_TRUE(AVFrameToCVMatI420(source, mat));
  EXPECT_EQ(mat.rows, kH * 3 / 2);
  EXPECT_EQ(mat.cols, kW);
  // Through each layout and back: exact for 4:2:0, within the blocks for the resampled ones.
  const AVPixelFormat targets[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21,
                                   AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ422P};
  for (AVPixelFormat target : targets) {
    auto frame = NewAVFrame2(kW, kH, target, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG);
    ASSERT_TRUE(YUVI420CVMatToAVFrameData(mat, frame)) << av_get_pix_fmt_name(target);
    cv::Mat again;
    ASSERT_TRUE(AVFrameToCVMatI420(frame, again)) << av_get_pix_fmt_name(target);
    // Byte i of the Y plane is pixel (i % w, i / w); of a chroma plane, pixel 2 * (i % (w/2), i / (w/2)).
    int worst = 0;
    const uint8_t* a = mat.data;
    const uint8_t* b = again.data;
    for (int i = 0; i < kW * kH * 3 / 2; ++i) {
      const bool chroma = i >= kW * kH;
      const int k = chroma ? (i - kW * kH) % (kW * kH / 4) : i;
      const int x = chroma ? 2 * (k % (kW / 2)) : k % kW, y = chroma ? 2 * (k / (kW / 2)) : k / kW;
      if (Interior(x, y, kBlock)) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    EXPECT_EQ(worst, 0) << av_get_pix_fmt_name(target);
  }
  // RGBA sources are converted with BT.601 limited range after an error line.
  auto rgba = BlockyRgba(9);
  ASSERT_TRUE(AVFrameToCVMatI420(rgba, mat));
  auto reference = Swscale(rgba, AV_PIX_FMT_YUV420P, false, false);
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (Interior(x, y, kBlock)) worst = std::max(worst, std::abs(int(mat.at<uint8_t>(y, x)) - int(reference->data[0][y * reference->linesize[0] + x])));
  EXPECT_LE(worst, 1);

  // Refused: 4:2:2 with limited range, and odd sizes (no room for rounded-up chroma).
  auto yuv422 = zor::NewAVFrame(kW, kH, AV_PIX_FMT_YUV422P, 32);
  EXPECT_FALSE(AVFrameToCVMatI420(yuv422, mat));
  EXPECT_FALSE(YUVI420CVMatToAVFrameData(mat, yuv422));
  auto odd = zor::NewAVFrame(kW - 1, kH + 1, AV_PIX_FMT_YUV420P, 32);
  EXPECT_FALSE(AVFrameToCVMatI420(odd, mat));
  EXPECT_FALSE(YUVI420CVMatToAVFrameData(mat, odd));
}

std::string AttachedMatrix(CVPixelBufferRef buffer) {
  CFTypeRef value = CVBufferGetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, nullptr);
  if (!value) return "";
  const char* text = CFStringGetCStringPtr(static_cast<CFStringRef>(value), kCFStringEncodingUTF8);
  return text ? text : "";
}

TEST(FrameUtil, PixelBuffers) {
  struct Case {
    AVPixelFormat format;
    Matrix m;
    OSType expectedType;
  } cases[] = {
      {AV_PIX_FMT_YUVJ420P, {false, true}, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
      {AV_PIX_FMT_YUV420P, {true, false}, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
      {AV_PIX_FMT_YUV420P, {true, true}, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
      {AV_PIX_FMT_NV12, {false, false}, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
  };
  for (const auto& c : cases) {
    auto source = BlockyYuv(c.format, c.m, 17);
    auto hardware = AVFrameToCVPixelBuffer(source);
    ASSERT_NE(hardware, nullptr) << Name(c.format, c.m);
    ASSERT_EQ(hardware->format, AV_PIX_FMT_VIDEOTOOLBOX);
    auto buffer = reinterpret_cast<CVPixelBufferRef>(hardware->data[3]);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(buffer), c.expectedType) << Name(c.format, c.m);
    const std::string expectedMatrix = CFStringGetCStringPtr(
        c.m.bt709 ? kCVImageBufferYCbCrMatrix_ITU_R_709_2 : kCVImageBufferYCbCrMatrix_ITU_R_601_4,
        kCFStringEncodingUTF8);
    EXPECT_EQ(AttachedMatrix(buffer), expectedMatrix) << Name(c.format, c.m);

    // Back to memory: NV12 with the same samples.
    hardware->colorspace = source->colorspace;
    auto copy = CVPixelBufferToAVFrame(hardware);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->format, AV_PIX_FMT_NV12);
    auto expected = source;
    if (c.format != AV_PIX_FMT_NV12) {
      expected = zor::NewAVFrame(kW, kH, AV_PIX_FMT_NV12, 32);
      for (int y = 0; y < kH; ++y) memcpy(expected->data[0] + y * expected->linesize[0], source->data[0] + y * source->linesize[0], kW);
      for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
          expected->data[1][y * expected->linesize[1] + 2 * x] = source->data[1][y * source->linesize[1] + x];
          expected->data[1][y * expected->linesize[1] + 2 * x + 1] = source->data[2][y * source->linesize[2] + x];
        }
    }
    for (int y = 0; y < kH; ++y)
      ASSERT_EQ(memcmp(copy->data[0] + y * copy->linesize[0], expected->data[0] + y * expected->linesize[0], kW), 0);
    for (int y = 0; y < kH / 2; ++y)
      ASSERT_EQ(memcmp(copy->data[1] + y * copy->linesize[1], expected->data[1] + y * expected->linesize[1], kW), 0);

    // A hardware frame is cloned, not converted.
    auto clone = AVFrameToCVPixelBuffer(hardware);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->data[3], hardware->data[3]);
  }
}

TEST(FrameUtil, MatricesIntoHardwareFrames) {
  auto rgba = BlockyRgba(29);
  cv::Mat rgbaMat(kH, kW, CV_8UC4, rgba->data[0], size_t(rgba->linesize[0]));
  auto target = NewAVFrame2(kW, kH, AV_PIX_FMT_VIDEOTOOLBOX, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(RGBACVMatToAVFrameData(rgbaMat, target));
  ASSERT_EQ(target->format, AV_PIX_FMT_VIDEOTOOLBOX);
  auto buffer = reinterpret_cast<CVPixelBufferRef>(target->data[3]);
  ASSERT_EQ(CVPixelBufferGetPixelFormatType(buffer), kCVPixelFormatType_32BGRA);
  auto bgra = zor::CopyCVPixelBufferToFrame(buffer, 32);
  ASSERT_NE(bgra, nullptr);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* want = rgba->data[0] + y * rgba->linesize[0] + 4 * x;
      const uint8_t* got = bgra->data[0] + y * bgra->linesize[0] + 4 * x;
      ASSERT_TRUE(got[0] == want[2] && got[1] == want[1] && got[2] == want[0] && got[3] == want[3]) << x << "," << y;
    }

  // An I420 matrix refills the same frame with a new buffer (the old one is let go).
  auto yuv = BlockyYuv(AV_PIX_FMT_YUV420P, {false, false}, 31);
  cv::Mat i420;
  ASSERT_TRUE(AVFrameToCVMatI420(yuv, i420));
  ASSERT_TRUE(YUVI420CVMatToAVFrameData(i420, target));
  auto again = zor::CopyCVPixelBufferToFrame(reinterpret_cast<CVPixelBufferRef>(target->data[3]), 32);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->format, AV_PIX_FMT_BGRA);
}

TEST(FrameUtil, ForcedColourOnlyWhenSet) {
  IFrameUtil util;
  auto frame = NewAVFrame2(16, 16, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG);
  util.UpdateColorRangeAndSpace(frame);
  EXPECT_EQ(frame->colorspace, AVCOL_SPC_SMPTE170M);
  EXPECT_EQ(frame->color_range, AVCOL_RANGE_MPEG);
  util.SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_JPEG);
  util.UpdateColorRangeAndSpace(frame);
  EXPECT_EQ(frame->colorspace, AVCOL_SPC_BT709);
  EXPECT_EQ(frame->color_range, AVCOL_RANGE_JPEG);
  EXPECT_TRUE(IsBt709(AVCOL_SPC_BT709));
  EXPECT_FALSE(IsBt709(AVCOL_SPC_BT2020_NCL));
}

}  // namespace
}  // namespace wrex
