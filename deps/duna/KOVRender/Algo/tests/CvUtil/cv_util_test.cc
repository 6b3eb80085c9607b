/*
 * Checks how per-lens fisheye maps are packed and unpacked: two CV_32FC2 maps into four floats per
 * pixel, a single lens's coordinates into a side-by-side image, and a packed map back into two
 * matrices. The last two are inverse in u: merging halves it and shifts the right lens by 0.5, and
 * unpacking undoes that when asked to.
 */
#include "cv_util.h"

#include <gtest/gtest.h>

#include <vector>

#include "BufferRef.h"
#include "dynamic_stitcher.h"

namespace kovrender {
namespace {

TEST(CvUtilTest, MergeUVMapPacksBothLensesPerPixel) {
  const cv::Mat left(1, 1, CV_32FC2, cv::Scalar(0.1, 0.2)), right(1, 1, CV_32FC2, cv::Scalar(0.6, 0.7));
  float out[4] = {0, 0, 0, 0};
  MergeUVMap(left, right, out);
  EXPECT_FLOAT_EQ(out[0], 0.1f);
  EXPECT_FLOAT_EQ(out[1], 0.2f);
  EXPECT_FLOAT_EQ(out[2], 0.6f);
  EXPECT_FLOAT_EQ(out[3], 0.7f);

  // Maps with no rows must write nothing, so the 9s have to survive.
  float untouched[4] = {9, 9, 9, 9};
  MergeUVMap(cv::Mat(0, 3, CV_32FC2), cv::Mat(0, 3, CV_32FC2), untouched);
  EXPECT_FLOAT_EQ(untouched[0], 9.f);
  // The expected message is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(MergeUVMap(cv::Mat(1, 1, CV_32FC1), right, out), "leftUVMap.type\\(\\) == CV_32FC2");
}

TEST(CvUtilTest, MergedCoordinatesHalveAndShiftEveryElement) {
  struct Case {
    cv::Vec2f in;
    bool isLeft;
    cv::Vec2f out;
  } cases[] = {{{0.4f, 0.3f}, true, {0.2f, 0.3f}},
               {{0.4f, 0.3f}, false, {0.7f, 0.3f}},
               {{-1.f, -1.f}, true, {-0.5f, -1.f}},
               {{-1.f, -1.f}, false, {0.f, -1.f}}};
  for (const Case& c : cases) {
    // A view with a row step of its own: elements are addressed through it.
    cv::Mat big(2, 4, CV_32FC2, cv::Scalar(5, 5));
    // The view is two of four columns wide, so its rows lie 32 bytes apart but hold 16; code that
    // walked it as one block would run into the 5s.
    cv::Mat view = big(cv::Rect(1, 0, 2, 2));
    view.setTo(cv::Scalar(c.in[0], c.in[1]));
    // Left u becomes u / 2, so 0.4 gives 0.2; right u becomes u / 2 + 0.5, so 0.4 gives 0.7 and -1
    // gives 0. v is untouched.
    const cv::Mat out = ConvertTo2FisheyeMergedMap(view, c.isLeft);
    ASSERT_EQ(out.size(), view.size());
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 2; ++k) {
        EXPECT_FLOAT_EQ(out.at<cv::Vec2f>(r, k)[0], c.out[0]);
        EXPECT_FLOAT_EQ(out.at<cv::Vec2f>(r, k)[1], c.out[1]);
      }
  }
}

TEST(CvUtilTest, UvMapUnpacksToPerLensMaps) {
  std::vector<float> px;
  for (int i = 0; i < 6; ++i) px.insert(px.end(), {0.25f, 0.4f, 0.75f, 0.6f});
  const ImageCPUData data(ImageCPUData::kStitchUvMap,
                          brenk::ReadOnlyBufferRef(reinterpret_cast<const uint8_t*>(px.data()), int(px.size() * 4)),
                          3, 2);
  struct Case {
    bool merged;
    cv::Vec2f left, right;
  } cases[] = {{true, {0.5f, 0.4f}, {0.5f, 0.6f}}, {false, {0.25f, 0.4f}, {0.75f, 0.6f}}};
  for (const Case& c : cases) {
    cv::Mat l, r;
    // With merged set, left u is 0.25 * 2 = 0.5 and right u is 0.75 * 2 - 1 = 0.5; otherwise the
    // values pass through unchanged.
    DynamicStitcher::StitchMapFromImageCPUData(&data, c.merged, l, r);
    ASSERT_EQ(l.rows, 2);
    ASSERT_EQ(l.cols, 3);
    EXPECT_EQ(l.type(), CV_32FC2);
    // Row 1, column 2 is the last of the six pixels, so the whole map must have been walked.
    EXPECT_FLOAT_EQ(l.at<cv::Vec2f>(1, 2)[0], c.left[0]);
    EXPECT_FLOAT_EQ(l.at<cv::Vec2f>(1, 2)[1], c.left[1]);
    EXPECT_FLOAT_EQ(r.at<cv::Vec2f>(1, 2)[0], c.right[0]);
    EXPECT_FLOAT_EQ(r.at<cv::Vec2f>(1, 2)[1], c.right[1]);
  }
}

}  // namespace
}  // namespace kovrender
