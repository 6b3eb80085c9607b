// Block search on images that are views into wider images.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "block_flow.h"
#include "test_images.h"

namespace lumo {
namespace {

using block_flow_test::LogOf;
using block_flow_test::Texture;

constexpr int kW = 64, kH = 48;

// `image` copied into a view at (8, 2) of an image 24 columns wider.
cv::Mat AsView(const cv::Mat& image, cv::Mat& parent) {
  // The view's rows stay image.cols + 24 bytes apart, which is what makes it non-continuous.
  parent = cv::Mat(image.rows + 4, image.cols + 24, CV_8UC1, cv::Scalar(128));
  cv::Mat view = parent(cv::Rect(8, 2, image.cols, image.rows));
  image.copyTo(view);
  return view;
}

// Grey views must give the same flow as continuous copies of the same pixels, while views holding
// planar chroma must be refused with outputs left as they were.
TEST(BlockFlowImageView, GreyViewsSearchLikeTheirCopiesAndChromaViewsAreRefused) {
  const struct {
    const char* name;
    bool chroma;
  } cases[] = {{"grey", false}, {"planar 4:2:0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Planar 4:2:0 stacks the chroma samples under the luma rows: 48 + 24 = 72 rows.
    const int rows = c.chroma ? kH * 3 / 2 : kH;
    const cv::Mat a = Texture(kW, rows, 3), b = Texture(kW, rows, 4);
    cv::Mat parentA, parentB;
    const cv::Mat va = AsView(a, parentA), vb = AsView(b, parentB);
    ASSERT_FALSE(va.isContinuous());

    BlockFlow flow(kW, kH, c.chroma, 16, 8, false, 8, 150, 2);
    cv::Mat expected;
    flow.ComputeFlow(a, b, expected, false, false);
    ASSERT_FALSE(expected.empty());

    // The 3 x 3 marker filled with 7 tells a refused call, which leaves it alone, from one that
    // writes a flow.
    cv::Mat out(3, 3, CV_8UC1, cv::Scalar(7));
    const std::string log = LogOf([&] { flow.ComputeFlow(va, vb, out, false, false); });
    std::vector<cv::Mat> supers = {cv::Mat(1, 1, CV_8UC1)};
    // Comparing data pointers shows whether the list entry was replaced, whatever its pixels hold.
    const unsigned char* before = supers[0].data;
    const std::string superLog = LogOf([&] { flow.GetSuperImages(va, supers); });
    if (c.chroma) {
      EXPECT_NE(log.find("blockflow: input image error"), std::string::npos);
      EXPECT_EQ(out.rows, 3);
      EXPECT_EQ(out.at<unsigned char>(1, 1), 7);
      EXPECT_NE(superLog.find("blockflow: input image error"), std::string::npos);
      EXPECT_EQ(supers.size(), 1u);
      EXPECT_EQ(supers[0].data, before);
    } else {
      EXPECT_EQ(log.find("blockflow: input image error"), std::string::npos);
      ASSERT_EQ(out.size(), expected.size());
      // One channel per value lets the norm compare both flow components exactly.
      EXPECT_EQ(cv::norm(out.reshape(1), expected.reshape(1), cv::NORM_INF), 0);
      EXPECT_EQ(supers.size(), 1u);
      EXPECT_NE(supers[0].data, before);
    }
  }
}

}  // namespace
}  // namespace lumo
