// Colour conversions whose source or destination is a view into a wider image.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "cvt_color.h"
#include "cvt_test_images.h"
#include "../../guarded_mat.h"

namespace lumo {
namespace {

using F = ePixelFormat;

using cvt_test::RandomImage;

// A view of rows x cols at (8, 2) inside a wider image filled with `fill`.
struct View {
  cv::Mat parent, view;
  View(int rows, int cols, int type, uint8_t fill) : parent(rows + 4, cols + 24, type, cv::Scalar::all(fill)) {
    view = parent(cv::Rect(8, 2, cols, rows));
  }
};

// A view image of the given shape (picture rows, chroma rows below for 4:2:0 formats).
cv::Mat Shaped(F format, int height, int width, unsigned seed) {
  switch (format) {
    case F::YUV420:
    case F::NV12: return RandomImage(height * 3 / 2, width, CV_8UC1, seed);
    case F::BGRA32:
    case F::RGBA32: return RandomImage(height, width, CV_8UC4, seed);
    case F::GRAY: return RandomImage(height, width, CV_8UC1, seed);
    default: return RandomImage(height, width, CV_8UC3, seed);
  }
}

bool Equal(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The bytes of `v.parent` outside `v.view` still hold `fill`.
bool Untouched(const View& v, uint8_t fill) {
  cv::Mat outside = v.parent.clone();
  outside(cv::Rect(8, 2, v.view.cols, v.view.rows)).setTo(cv::Scalar::all(fill));
  return cv::countNonZero(outside.reshape(1) != fill) == 0;
}

constexpr int kW = 64, kH = 32;

TEST(ConvertImageView, SourceView) {
  // A 4:2:0 planar source cannot place its chroma planes in a view; every other
  // layout converts exactly as the same picture copied out of the view.
  const struct {
    F from, to;
    bool refused;
  } cases[] = {
      {F::YUV420, F::BGR24, true},  {F::YUV420, F::RGBA32, true}, {F::NV12, F::BGR24, false},
      {F::NV12, F::RGBA32, false},  {F::BGR24, F::YUV420, false}, {F::RGBA32, F::NV12, false},
      {F::BGR24, F::YUV444, false}, {F::YUV444, F::BGRA32, false}, {F::RGBA32, F::BGR24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormat2Str(c.from) + " to " + PixelFormat2Str(c.to));
    const cv::Mat picture = Shaped(c.from, kH, kW, 7);
    View v(picture.rows, picture.cols, picture.type(), 0x5a);
    picture.copyTo(v.view);
    ASSERT_FALSE(v.view.isContinuous());
    cv::Mat out, reference;
    const aError result = ConvertImageFormat(v.view, c.from, c.to, out, false, eColorRange::LIMITED, eYuvEnc::BT709);
    if (c.refused) {
      EXPECT_EQ(result.code, -10);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.toString();
    ASSERT_TRUE(
        ConvertImageFormat(picture, c.from, c.to, reference, false, eColorRange::LIMITED, eYuvEnc::BT709).ok());
    EXPECT_TRUE(Equal(out, reference));
  }
}

TEST(ConvertImageView, DestinationView) {
  // Written into a view of the right size: 4:2:0 planar is refused with the view
  // and its surroundings untouched; the other layouts fill the view alone.
  const struct {
    F from, to;
    bool refused;
  } cases[] = {
      {F::BGR24, F::YUV420, true},  {F::RGBA32, F::YUV420, true}, {F::BGR24, F::NV12, false},
      {F::RGB24, F::NV12, false},   {F::NV12, F::BGR24, false},   {F::YUV420, F::RGBA32, false},
      {F::BGR24, F::YUV444, false}, {F::BGRA32, F::GRAY, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormat2Str(c.from) + " to " + PixelFormat2Str(c.to));
    const cv::Mat picture = Shaped(c.from, kH, kW, 11);
    cv::Mat reference;
    ASSERT_TRUE(
        ConvertImageFormat(picture, c.from, c.to, reference, false, eColorRange::FULL, eYuvEnc::BT601).ok());
    View v(reference.rows, reference.cols, reference.type(), 0xa5);
    cv::Mat target = v.view;
    const aError result = ConvertImageFormat(picture, c.from, c.to, target, false, eColorRange::FULL, eYuvEnc::BT601);
    EXPECT_TRUE(Untouched(v, 0xa5));
    if (c.refused) {
      EXPECT_EQ(result.code, -10);
      EXPECT_EQ(cv::countNonZero(v.view.reshape(1) != 0xa5), 0);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.toString();
    EXPECT_EQ(target.data, v.view.data);
    EXPECT_TRUE(Equal(v.view, reference));
  }
}

TEST(ConvertImageView, PlanesEndingAtTheLastByte) {
  // Source and destination whose last byte is the last readable one: every route
  // reads and writes nothing beyond its planes and gives the bytes of a heap copy.
  const F formats[] = {F::RGB24, F::BGR24, F::BGRA32, F::RGBA32, F::YUV444, F::YUV420, F::NV12, F::GRAY};
  for (F from : formats)
    for (F to : formats) {
      if (from == to) continue;
      for (int w : {2, 18, 32, 34, 64})
        for (int h : {2, 6})
          for (size_t slack : {size_t(0), size_t(16)})
            for (int v = 0; v < 4; ++v) {
              const eYuvEnc enc = eYuvEnc(v / 2);
              const eColorRange range = eColorRange(v % 2);
              SCOPED_TRACE(PixelFormat2Str(from) + " to " + PixelFormat2Str(to) + " " + std::to_string(w) + "x" +
                           std::to_string(h) + " slack " + std::to_string(slack) + " variant " + std::to_string(v));
              const cv::Mat picture = Shaped(from, h, w, unsigned(w + h));
              cv::Mat reference;
              testing::internal::CaptureStderr();
              const aError expected = ConvertImageFormat(picture, from, to, reference, false, range, enc);
              testing::internal::GetCapturedStderr();
              if (!expected.ok()) continue;
              if (!(from == F::YUV420 && slack)) {
                guarded::GuardedMat src(picture.rows, picture.cols, picture.type(),
                                        picture.cols * picture.elemSize() + slack);
                ASSERT_FALSE(src.mat.empty());
                picture.copyTo(src.mat);
                cv::Mat out;
                ASSERT_TRUE(ConvertImageFormat(src.mat, from, to, out, false, range, enc).ok());
                EXPECT_TRUE(Equal(out, reference));
              }
              if (!(to == F::YUV420 && slack)) {
                guarded::GuardedMat dst(reference.rows, reference.cols, reference.type(),
                                        reference.cols * reference.elemSize() + slack);
                ASSERT_FALSE(dst.mat.empty());
                cv::Mat target = dst.mat;
                ASSERT_TRUE(ConvertImageFormat(picture, from, to, target, false, range, enc).ok());
                EXPECT_EQ(target.data, dst.mat.data);
                EXPECT_TRUE(Equal(target, reference));
              }
            }
    }
}

}  // namespace
}  // namespace lumo
