/*
 * Checks two helpers that return new cv::Mat headers over existing pixels: one picks a plane of an
 * I420 image, the other regroups row bytes into four-channel texels. Accepted inputs are judged by
 * data pointer and row step, which shows that no pixels were copied. Rejected inputs must give an
 * empty Mat and log the condition that failed.
 */
#include <gtest/gtest.h>

#include "cv_extract_yuv420p.h"
#include "cv_reinterpret_mat.h"
#include "log_capture.h"

namespace lumo {
namespace {

using log_capture::CaptureLog;

// 1620 rows are 1080 luma rows plus half as many for chroma. Each chroma plane is 960 x 540 and
// tightly packed, so two of its rows fill one 1920-byte parent row, and V starts 960 * 540 bytes
// after U.
TEST(PlaneViews, I420PlanesShareThePixels) {
  cv::Mat yuv(1620, 1920, CV_8UC1);
  cv::Mat y = GetPanelinYUV420p(yuv, 0), u = GetPanelinYUV420p(yuv, 1), v = GetPanelinYUV420p(yuv, 2);
  EXPECT_EQ(y.size(), cv::Size(1920, 1080));
  EXPECT_EQ(u.size(), cv::Size(960, 540));
  EXPECT_EQ(v.size(), cv::Size(960, 540));
  EXPECT_EQ(y.data, yuv.data);
  EXPECT_EQ(u.data, yuv.data + 1920 * 1080);
  EXPECT_EQ(v.data, yuv.data + 1920 * 1080 + 960 * 540);
  EXPECT_EQ(u.step[0], 960u);
}

// Each image breaks the one condition it names. The 16-column view, for example, has valid rows,
// columns and type, but its row step is still 32 bytes.
TEST(PlaneViews, RejectedImagesLogTheirCondition) {
  cv::Mat base(48, 32, CV_8UC1);
  const struct {
    cv::Mat image;
    int panel;
    const char* condition;
  } cases[] = {
      {cv::Mat(), 0, "yuv_img.empty()"},
      {cv::Mat(48, 32, CV_8UC3), 0, "CV_8UC1 != yuv_img.type()"},
      {base, 3, "0 > panel || 2 < panel"},
      {base, -1, "0 > panel || 2 < panel"},
      {base.colRange(0, 16), 0, "!yuv_img.isContinuous()"},
      {cv::Mat(1621, 1920, CV_8UC1), 0, "0 != yuv_img.rows % 3"},
      {cv::Mat(48, 33, CV_8UC1), 0, "0 != yuv_img.cols % 2"},
  };
  for (const auto& c : cases) {
    cv::Mat view;
    std::string log = CaptureLog([&] { view = GetPanelinYUV420p(c.image, c.panel); });
    EXPECT_TRUE(view.empty()) << c.condition;
    EXPECT_NE(log.find(std::string("lumo: GetPanelinYUV420p: ") + c.condition), std::string::npos) << log;
  }
}

// Output columns are the row's bytes divided by 4: 8 columns of CV_32FC2 are 64 bytes, so 16
// texels. Six bytes leave a remainder and are rejected. Four CV_16UC3 pixels make 24 bytes, yet
// are rejected because neither of the element sizes 6 and 4 divides the other.
TEST(ReinterpretMat, RegroupsRowBytesIntoFourChannelTexels) {
  const struct {
    int rows, cols, type;
    int cols_out;  // 0: rejected
    const char* condition;
  } cases[] = {
      {2, 8, CV_8UC4, 8, ""},
      {3, 16, CV_8UC1, 4, ""},
      {3, 8, CV_32FC2, 16, ""},
      {3, 4, CV_16SC4, 8, ""},
      {3, 6, CV_8UC1, 0, "dst_cols * dst_elem_size != src_row_size"},
      {3, 3, CV_16UC1, 0, "dst_cols * dst_elem_size != src_row_size"},
      {3, 4, CV_16UC3, 0, "0 != (src_elem_size % dst_elem_size) && 0 != (dst_elem_size % src_elem_size)"},
  };
  for (const auto& c : cases) {
    cv::Mat src(c.rows, c.cols, c.type), out;
    std::string log = CaptureLog([&] { out = ReinterpretCVMat(src); });
    if (c.cols_out == 0) {
      EXPECT_TRUE(out.empty()) << c.condition;
      EXPECT_NE(log.find(std::string("lumo: ReinterpretCVMat: ") + c.condition), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(out.type(), CV_8UC4);
    EXPECT_EQ(out.rows, c.rows);
    EXPECT_EQ(out.cols, c.cols_out);
    EXPECT_EQ(out.data, src.data);
    EXPECT_EQ(out.step[0], src.step[0]);
  }
  // A plane view keeps its parent's row step.
  cv::Mat wide(4, 32, CV_8UC1);
  cv::Mat view = ReinterpretCVMat(wide.colRange(8, 24));
  EXPECT_EQ(view.cols, 4);
  EXPECT_EQ(view.step[0], 32u);
}

}  // namespace
}  // namespace lumo
