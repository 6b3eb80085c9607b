#include "super.h"

#include <gtest/gtest.h>

#include "../test_images.h"

namespace lumo {
namespace block_flow {
namespace {

using block_flow_test::LogOf;
using block_flow_test::Texture;

TEST(SuperClip, WorkedGeometries) {
  const struct {
    int w, h, border, levels, pel, used, super_w, super_h;
  } cases[] = {
      {1920, 960, 8, 6, 2, 6, 1936, 4914},
      {1920, 1080, 0, 7, 2, 7, 1920, 5381},
      {1920, 960, 8, 0, 2, 10, 1936, -1},   // 0 asked: the largest count
      {1920, 960, 8, 40, 2, 10, 1936, -1},  // more than fit: the largest count
      {961, 100, 1, 2, 1, 2, 963, 102 + 50 + 2},   // bordered: 100 -> 50
      {961, 101, 0, 2, 1, 2, 961, 101 + 50},       // borderless halves downward
  };
  for (const auto& c : cases) {
    Super s(c.w, c.h, false, c.border, c.border, c.levels, c.pel, 2);
    EXPECT_EQ(s.GetLevelCount(), c.used) << c.w << "x" << c.h;
    EXPECT_EQ(s.GetSuperWidth(), c.super_w);
    if (c.super_h >= 0) EXPECT_EQ(s.GetSuperHeight(), c.super_h) << c.w << "x" << c.h;
  }
  EXPECT_EQ(LevelLength(961, 1, 8, 1), 481);
  EXPECT_EQ(LevelLength(961, 1, 0, 1), 480);
  Super yuv(64, 34, true, 4, 4, 3, 1, 2);
  EXPECT_EQ(yuv.GetChromaSuperWidth(), 32 + 4);
  EXPECT_EQ(yuv.GetChromaSuperHeight(), (17 + 4) + (9 + 4) + (5 + 4));
}

TEST(SuperClip, BordersSubPlanesAndLevels) {
  const int w = 40, h = 24, b = 8;
  const cv::Mat image = Texture(w, h, 3);
  Super s(w, h, false, b, b, 3, 2, 2);
  std::vector<cv::Mat> list;
  s.GetFrame(image, list);
  ASSERT_EQ(list.size(), 1u);
  const cv::Mat& m = list[0];
  const int ext_h = h + 2 * b;
  ASSERT_EQ(m.cols, w + 2 * b);
  // Image area, and edge replication into the border.
  EXPECT_EQ(cv::norm(m(cv::Rect(b, b, w, h)), image, cv::NORM_INF), 0);
  EXPECT_EQ(m.at<unsigned char>(0, 0), image.at<unsigned char>(0, 0));
  EXPECT_EQ(m.at<unsigned char>(2, b + 5), image.at<unsigned char>(0, 5));
  EXPECT_EQ(m.at<unsigned char>(b + 7, w + 2 * b - 1), image.at<unsigned char>(7, w - 1));
  EXPECT_EQ(m.at<unsigned char>(ext_h - 1, w + 2 * b - 1), image.at<unsigned char>(h - 1, w - 1));
  // Sub-planes stacked full, right, down, both: each half-pixel sample lies between its neighbours
  // where the image is a horizontal ramp (the Wiener filter is exact on it).
  cv::Mat ramp(h, w, CV_8UC1);
  for (int x = 0; x < w; ++x) ramp.col(x).setTo(4 * x + 10);
  s.GetFrame(ramp, list);
  const int y0 = b + 5, x0 = b + 10;
  EXPECT_EQ(list[0].at<unsigned char>(y0, x0), 4 * 10 + 10);
  EXPECT_EQ(list[0].at<unsigned char>(ext_h + y0, x0), 4 * 10 + 12);      // right
  EXPECT_EQ(list[0].at<unsigned char>(2 * ext_h + y0, x0), 4 * 10 + 10);  // down: same column
  EXPECT_EQ(list[0].at<unsigned char>(3 * ext_h + y0, x0), 4 * 10 + 12);  // both
  // Level 1 (20 x 12 under the four level-0 planes) is the 2:1 reduction; the ramp halves its slope.
  const int l1 = 4 * ext_h;
  EXPECT_EQ(list[0].at<unsigned char>(l1 + b + 3, b + 5), 4 * 10 + 10 + 2);
  EXPECT_EQ(list[0].at<unsigned char>(l1 + 1, b + 5), list[0].at<unsigned char>(l1 + b, b + 5));
}

TEST(SuperClip, ConstantImagesStayConstantOnEveryLevel) {
  for (int pel : {1, 2}) {
    for (int border : {0, 4}) {
      Super s(36, 28, false, border, border, 0, pel, 2);
      std::vector<cv::Mat> list;
      s.GetFrame(cv::Mat(28, 36, CV_8UC1, cv::Scalar(77)), list);
      ASSERT_EQ(list.size(), 1u);
      // Every level holds 77 on its extended plane; level 0 spans all columns.
      const cv::Mat level0 = list[0].rowRange(0, pel * pel * (28 + 2 * border));
      EXPECT_EQ(cv::norm(level0, cv::Mat(level0.size(), CV_8UC1, cv::Scalar(77)), cv::NORM_INF), 0)
          << pel << " " << border;
      int row = level0.rows;
      for (int k = 1; k < s.GetLevelCount(); ++k) {
        const int lw = LevelLength(36, 1, border, k), lh = LevelLength(28, 1, border, k);
        const cv::Mat level = list[0](cv::Rect(0, row, lw + 2 * border, lh + 2 * border));
        EXPECT_EQ(cv::norm(level, cv::Mat(level.size(), CV_8UC1, cv::Scalar(77)), cv::NORM_INF), 0) << k;
        row += lh + 2 * border;
      }
    }
  }
  // An odd width halves upward: level 1's last column is reduced before level 0 has its border,
  // so it averages the last image column with the cleared border column.
  Super odd(37, 28, false, 4, 4, 2, 1, 2);
  std::vector<cv::Mat> list;
  odd.GetFrame(cv::Mat(28, 37, CV_8UC1, cv::Scalar(77)), list);
  const int level1 = 28 + 8;
  EXPECT_EQ(list[0].at<unsigned char>(level1 + 4 + 5, 4 + 17), 77);
  EXPECT_EQ(list[0].at<unsigned char>(level1 + 4 + 5, 4 + 18), (77 + 1) / 2);
}

TEST(SuperClip, RefusedImagesLeaveTheListUntouched) {
  const cv::Mat marker(3, 3, CV_8UC1, cv::Scalar(9));
  const struct {
    const char* name;
    int w, h, pel, border;
    cv::Mat image;
    const char* log;
  } cases[] = {
      {"empty", 32, 32, 1, 0, cv::Mat(), "input image is empty or input channel is not equal to 1!"},
      {"three channels", 32, 32, 1, 0, cv::Mat(32, 32, CV_8UC3), "input image is empty or input channel"},
      {"wrong width", 32, 32, 1, 0, cv::Mat(32, 31, CV_8UC1), "input image size error!"},
      {"wrong height", 32, 32, 1, 0, cv::Mat(33, 32, CV_8UC1), "input image size error!"},
      {"under two pixels", 1, 8, 1, 0, cv::Mat(8, 1, CV_8UC1), "input image size error!"},
      {"five rows at pel 2", 16, 5, 2, 0, cv::Mat(5, 16, CV_8UC1), "input image size error!"},
      {"three columns at pel 2", 3, 16, 2, 0, cv::Mat(16, 3, CV_8UC1), "input image size error!"},
      {"negative border", 32, 32, 2, -1, cv::Mat(32, 32, CV_8UC1, cv::Scalar(5)), "borders must not be negative"},
  };
  for (const auto& c : cases) {
    Super s(c.w, c.h, false, c.border, c.border, 0, c.pel, 2);
    std::vector<cv::Mat> list = {marker};
    const std::string log = LogOf([&] { s.GetFrame(c.image, list); });
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0].data, marker.data) << c.name;
  }
  // Six rows with a border of 1 (four image rows) is enough at pel 2.
  Super fits(16, 4, false, 1, 1, 0, 2, 2);
  std::vector<cv::Mat> list;
  EXPECT_EQ(LogOf([&] { fits.GetFrame(cv::Mat(4, 16, CV_8UC1, cv::Scalar(1)), list); }), "");
  EXPECT_EQ(list.size(), 1u);
  // An odd height with chroma cannot pass both row tests.
  Super yuv(16, 15, true, 0, 0, 0, 1, 2);
  EXPECT_NE(LogOf([&] { yuv.GetFrame(cv::Mat(22, 16, CV_8UC1), list); }).find("input image size error!"),
            std::string::npos);
}

}  // namespace
}  // namespace block_flow
}  // namespace lumo
