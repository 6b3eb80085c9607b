/*
 * Checks the mapping from libav pixel format and colour range to the renderer's colour format,
 * then the values a texture frame derives from that format: matrix, chroma offset, plane count and
 * class. The frames are built on textures with the name 0, so no GL context is needed.
 */
#include "color_format.h"

#include <gtest/gtest.h>

#include "llog.h"
#include "texture_frame.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kovrender {
namespace {

// A JPEG pixel format stays full range even when the range tag says MPEG, and an unspecified range
// counts as limited for NV12. The 10-bit 4:2:2 format maps to its one kind even with the
// full-range tag.
TEST(MakeColorFormat, PixelFormatAndRangeTable) {
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    ColorFormat want;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, YUVJ420P},   {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_MPEG, YUVJ420P},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, YUV420P},    {AV_PIX_FMT_NV12, AVCOL_RANGE_UNSPECIFIED, NV12},
      {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, NV12_FULL_RANGE}, {AV_PIX_FMT_P010LE, AVCOL_RANGE_JPEG, P010_FULL_RANGE},
      {AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, P010},        {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_JPEG, YUV420P10_FULL_RANGE},
      {AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_JPEG, YUV422P10}, {AV_PIX_FMT_YUV444P, AVCOL_RANGE_JPEG, YUVJ444P},
      {AV_PIX_FMT_YUV422P, AVCOL_RANGE_JPEG, YUVJ422P},   {AV_PIX_FMT_YUV444P10LE, AVCOL_RANGE_MPEG, YUV444P10},
      {AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, RGB24}, {AV_PIX_FMT_RGBA, AVCOL_RANGE_JPEG, RGBA},
      {AV_PIX_FMT_RGB48LE, AVCOL_RANGE_MPEG, RGB48},      {AV_PIX_FMT_RGBA64LE, AVCOL_RANGE_UNSPECIFIED, RGBA64},
  };
  for (const Case& c : cases) {
    auto got = MakeColorFormat(c.format, c.range);
    // Stops here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(got.has_value()) << c.format;
    EXPECT_EQ(*got, c.want) << c.format << " " << c.range;
  }
}

// Limited-range 8-bit 4:2:2 and 4:4:4 have no colour format, unlike their JPEG counterparts in the
// table above. The log has to name the pair that was refused.
TEST(MakeColorFormat, PairsWithoutAFormatNameThemselves) {
  zor::log_to_stderr = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MakeColorFormat(AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG).has_value());
  EXPECT_FALSE(MakeColorFormat(AV_PIX_FMT_YUV444P, AVCOL_RANGE_UNSPECIFIED).has_value());
  EXPECT_FALSE(MakeColorFormat(AV_PIX_FMT_BGRA, AVCOL_RANGE_JPEG).has_value());
  // Neither number is known to libav, so both names come out as "null" in the log.
  EXPECT_FALSE(MakeColorFormat(-7, 99).has_value());
  const std::string log = testing::internal::GetCapturedStderr();
  zor::log_to_stderr = false;
  EXPECT_NE(log.find("pixel format: yuv422p, color range: tv"), std::string::npos) << log;
  EXPECT_NE(log.find("pixel format: bgra, color range: pc"), std::string::npos) << log;
  EXPECT_NE(log.find("pixel format: null, color range: null"), std::string::npos) << log;
}

std::vector<std::unique_ptr<STex>> Planes(int count, Torvik::TextureType::Code type = Torvik::TextureType::Texture2D) {
  std::vector<std::unique_ptr<STex>> out;
  for (int i = 0; i < count; ++i) out.push_back(std::make_unique<STex>(0, type));  // no GL name: no GL call
  return out;
}

// The matrix is indexed by column first, so column 0 holds the luma weights and column 3 the
// constant offset.
void ExpectColumn(const glm::mat4& m, int c, glm::vec4 want) {
  for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], want[r], 2e-6) << "column " << c << " row " << r;
}

TEST(TextureFrame, ColourMatrixAndChromaOffset) {
  TextureFrame nv12(Planes(2), 16, 8, NV12, ColorSpace::BT709, TextureFrame::NOT_SHARED, false, true);
  const glm::mat4& m = nv12.GetColorConvertMatrix();
  ExpectColumn(m, 0, {1.1643835f, 1.1643835f, 1.1643835f, 0});
  // Limited-range chroma is stretched by 1.1383928, so the blue weight becomes 1.8556 * 1.1383928,
  // about 2.1124.
  ExpectColumn(m, 1, glm::vec4(0, -0.1873f, 1.8556f, 0) * 1.1383928f);
  ExpectColumn(m, 3, {-0.0730594f, -0.0730594f, -0.0730594f, 1});
  EXPECT_FLOAT_EQ(nv12.GetUVOffset(), 0.50196f);
  EXPECT_TRUE(nv12.IsUpsideDown());

  TextureFrame lowBits(Planes(3), 16, 8, YUV420P10, ColorSpace::BT601, TextureFrame::NOT_SHARED, true, true);
  ExpectColumn(lowBits.GetColorConvertMatrix(), 0, glm::vec4(1.1643835f, 1.1643835f, 1.1643835f, 0) * 64.0f);
  ExpectColumn(lowBits.GetColorConvertMatrix(), 2, glm::vec4(1.402f, -0.714f, 0, 0) * 1.1383928f * 64.0f);
  // The offset column stays free of the factor 64 that the three sample columns carry.
  ExpectColumn(lowBits.GetColorConvertMatrix(), 3, {-0.0730594f, -0.0730594f, -0.0730594f, 1});
  EXPECT_FLOAT_EQ(lowBits.GetUVOffset(), 0.0078431247f);
  // The same format with its bits at the high end needs neither the factor 64 nor the small chroma
  // offset.
  TextureFrame highBits(Planes(3), 16, 8, YUV420P10, ColorSpace::BT601, TextureFrame::NOT_SHARED, false, true);
  EXPECT_FLOAT_EQ(highBits.GetUVOffset(), 0.50196f);
  ExpectColumn(highBits.GetColorConvertMatrix(), 0, {1.1643835f, 1.1643835f, 1.1643835f, 0});

  // Full-range pictures, the 4:2:2 and 4:4:4 JPEG kinds included, are not expanded.
  for (ColorFormat full : {YUVJ420P, YUVJ422P, YUVJ444P, NV12_FULL_RANGE}) {
    TextureFrame f(Planes(3), 16, 8, full, ColorSpace::BT601, TextureFrame::NOT_SHARED, false, true);
    // Exact equality holds because the full-range path copies the table without any arithmetic.
    EXPECT_EQ(f.GetColorConvertMatrix(), kYUVToRGBMatrix_BT601) << full;
  }
  TextureFrame rgba(Planes(1), 16, 8, RGBA, ColorSpace::NONE, TextureFrame::NOT_SHARED, false, true);
  EXPECT_EQ(rgba.GetColorConvertMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(rgba.GetUVOffset(), 0.0f);
}

// One plane is enough for each format here, because the count comes from the format and not from
// the number of textures.
TEST(TextureFrame, PlaneCountsAndClasses) {
  struct Case {
    ColorFormat format;
    int subPlanes;
    bool rgb, oes;
  } cases[] = {{P010_FULL_RANGE, 1, false, false}, {NV12, 1, false, false}, {YUVJ422P, 2, false, false},
               {YUV444P10, 2, false, false},       {RGB48, 0, true, false}, {OES, 0, false, true}};
  for (const Case& c : cases) {
    TextureFrame f(Planes(1), 4, 4, c.format, ColorSpace::BT601, TextureFrame::NOT_SHARED, false, true);
    EXPECT_EQ(f.GetSubPlaneCount(), c.subPlanes) << c.format;
    EXPECT_EQ(f.IsRgbTexture(), c.rgb) << c.format;
    EXPECT_EQ(f.IsOESTexture(), c.oes) << c.format;
  }
}

// The constructor reads the first texture's type, so an empty list has to end the process before
// that.
TEST(TextureFrameDeath, NeedsATexture) {
  EXPECT_DEATH(TextureFrame(Planes(0), 4, 4, NV12, ColorSpace::BT601, TextureFrame::NOT_SHARED, false, true),
               "nativeTexures_.size\\(\\) > 0");
}

}  // namespace
}  // namespace kovrender
