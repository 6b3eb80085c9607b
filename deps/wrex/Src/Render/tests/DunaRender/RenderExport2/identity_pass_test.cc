// The frame handed on undrawn between NV12 and YUV420P: the same luma, the chroma
// rearranged exactly, at even and odd sizes, and a frame that outlives its source.
#include "identity_pass.h"

#include <gtest/gtest.h>

#include <random>

namespace wrex {
namespace frender {
namespace {

std::shared_ptr<AVFrame> Filled(AVPixelFormat format, int width, int height, unsigned seed) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  std::mt19937 random(seed);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const int widths[3] = {width, format == AV_PIX_FMT_NV12 ? 2 * cw : cw, cw};
  const int heights[3] = {height, ch, ch};
  for (int p = 0; p < (format == AV_PIX_FMT_NV12 ? 2 : 3); ++p)
    for (int y = 0; y < heights[p]; ++y)
      for (int x = 0; x < widths[p]; ++x) frame->data[p][y * frame->linesize[p] + x] = uint8_t(random());
  return frame;
}

// Chroma sample (u or v) at (x, y) of an NV12 or YUV420P frame.
uint8_t Chroma(const AVFrame& f, int uv, int x, int y) {
  if (f.format == AV_PIX_FMT_NV12) return f.data[1][y * f.linesize[1] + 2 * x + uv];
  return f.data[1 + uv][y * f.linesize[1 + uv] + x];
}

TEST(IdentityPass, ConvertedFrameKeepsTheLumaAndRearrangesTheChroma) {
  struct Case {
    AVPixelFormat from, to;
    int width, height;
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, 64, 48},  {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, 64, 48},
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, 33, 17},  {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, 33, 17},
      {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, 130, 66}, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, 31, 9},
  };
  IFrameUtil stamp;
  stamp.SetFrameColorSpaceAndRange(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.from) + " to " +
                 std::to_string(c.to));
    std::shared_ptr<AVFrame> src = Filled(c.from, c.width, c.height, seed++);
    ASSERT_TRUE(src);
    // A copy of the source to compare with once the source is gone.
    std::shared_ptr<AVFrame> want = Filled(c.from, c.width, c.height, 0);
    ASSERT_TRUE(want);
    ASSERT_GE(av_frame_copy(want.get(), src.get()), 0);

    std::shared_ptr<zor::MediaSample> sample = IdentitySample(*src, c.to, stamp);
    ASSERT_TRUE(sample);
    std::shared_ptr<AVFrame> got = sample->GetFrame();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->format, c.to);
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    EXPECT_EQ(got->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(got->color_range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(got->data[0], src->data[0]) << "the luma is the source's own";
    src.reset();

    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        wrong += got->data[0][y * got->linesize[0] + x] != want->data[0][y * want->linesize[0] + x];
    for (int y = 0; y < (c.height + 1) / 2; ++y)
      for (int x = 0; x < (c.width + 1) / 2; ++x)
        for (int uv = 0; uv < 2; ++uv) wrong += Chroma(*got, uv, x, y) != Chroma(*want, uv, x, y);
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace frender
}  // namespace wrex
