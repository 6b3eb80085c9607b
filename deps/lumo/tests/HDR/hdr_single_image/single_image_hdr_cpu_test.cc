/*
 * Checks the CPU version of single-image HDR: size validation, the colour step of both versions,
 * the dark limit, empty input and writing into a caller's view. The colour tests skip the earlier
 * stages and pass a luma and an enhanced luma directly, so the expected pixels depend on that step
 * alone. The last two tests run whole frames through both versions.
 */
#include <gtest/gtest.h>

#include "hdr_probe.h"

namespace lumo {
namespace {

cv::Mat Pixel(int b, int g, int r, int a = 255) { return cv::Mat(2, 2, CV_8UC4, cv::Scalar(b, g, r, a)); }

TEST(SingleImageHdrCpu, InitSizes) {
  CpuProbe cpu(1);
  EXPECT_EQ(cpu.init(0, 1080).code, -10);
  EXPECT_EQ(cpu.init(1920, -1).code, -10);
  // A rejected size must leave the object as it was, with no dimensions stored and no buffer
  // allocated.
  EXPECT_EQ(cpu.width(), 0);
  EXPECT_TRUE(cpu.reflectance().empty());
  ASSERT_EQ(cpu.init(1920, 1080).code, 0);
  EXPECT_EQ(cpu.width(), 1920);
  EXPECT_EQ(cpu.height(), 1080);
}

TEST(SingleImageHdrCpu, V1ColourStep) {
  const struct {
    int b, g, r, y;
    float lm;
    int ob, og, orr;
  } rows[] = {{80, 100, 120, 100, 150.0f, 119, 149, 179},
              {200, 210, 250, 150, 230.0f, 255, 255, 255},  // each channel clipped on its own
              {0, 0, 0, 0, 0.0f, 0, 0, 0}};
  CpuProbe cpu(1);
  for (const auto& r : rows) {
    // Alpha 42 differs from the usual 255, which shows that it is carried through. The first row
    // scales by 150 / 100, yet expects 119, 149 and 179, one below the exact products.
    cv::Mat image = Pixel(r.b, r.g, r.r, 42), refl(2, 2, CV_32FC3), out(2, 2, CV_8UC4);
    cpu.calReflect(image, cv::Mat(2, 2, CV_8UC1, cv::Scalar(r.y)), refl);
    cpu.calEnhance(image, refl, cv::Mat(2, 2, CV_32FC1, cv::Scalar(r.lm)), out);
    EXPECT_EQ(out.at<cv::Vec4b>(1, 1), cv::Vec4b(uchar(r.ob), uchar(r.og), uchar(r.orr), 42))
        << r.b << "," << r.g << "," << r.r;
  }
}

// Unlike the first version, overflow limits the common ratio. In that row 250 / 208 would push 240
// past 255, so all channels scale by 255 / 240 and 200 becomes 213. Plain darkening uses the
// direct ratio: 150 / 200 turns 100 into 75.
TEST(SingleImageHdrCpu, V2ColourStep) {
  const struct {
    const char* what;
    int b, g, r, y;
    float lm;
    int ob, og, orr;
  } rows[] = {
      {"grey", 128, 128, 128, 128, 160.0f, 160, 160, 160},
      {"saturated", 40, 40, 200, 79, 160.0f, 46, 46, 232},
      {"overflow", 200, 220, 240, 208, 250.0f, 213, 234, 255},
      {"highlight fade", 230, 240, 250, 250, 243.0f, 229, 238, 248},
      {"white at 255", 250, 252, 255, 255, 255.0f, 250, 252, 255},
      {"darkening below 231", 100, 110, 120, 200, 150.0f, 75, 83, 90},
  };
  CpuProbe cpu(2);
  ASSERT_EQ(cpu.init(8, 8).code, 0);
  for (const auto& r : rows) {
    cv::Mat out(2, 2, CV_8UC4);
    cpu.CalcHdrImage(Pixel(r.b, r.g, r.r, 9), cv::Mat(2, 2, CV_8UC1, cv::Scalar(r.y)),
                     cv::Mat(2, 2, CV_32FC1, cv::Scalar(r.lm)), out);
    EXPECT_EQ(out.at<cv::Vec4b>(0, 1), cv::Vec4b(uchar(r.ob), uchar(r.og), uchar(r.orr), 9)) << r.what;
  }
}

TEST(SingleImageHdrCpu, V2DarkLimit) {
  // Rows with f below 64 fit a clamp of the fused value between f and f + f * f * f / 4096, with
  // the fraction dropped: f = 32 allows 32 to 40, and f = 63 allows 63 to 124. From 64 on the
  // value passes unchanged, so 100.5 keeps its fraction.
  const struct {
    int f;
    float fused, want;
  } rows[] = {{32, 60.0f, 40.0f}, {32, 20.0f, 32.0f}, {16, 40.0f, 17.0f}, {64, 100.5f, 100.5f},
              {0, 30.0f, 0.0f},   {63, 63.7f, 63.0f}, {63, 200.0f, 124.0f}};
  cv::Mat I1(1, int(std::size(rows)), CV_8UC1), luma(1, int(std::size(rows)), CV_32FC1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    I1.at<uchar>(0, int(i)) = uchar(rows[i].f);
    luma.at<float>(0, int(i)) = rows[i].fused;
  }
  singleImageHdrCpu::limitDark(I1, luma);
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_FLOAT_EQ(luma.at<float>(0, int(i)), rows[i].want) << rows[i].f << " fused " << rows[i].fused;
}

TEST(SingleImageHdrCpu, EmptyInput) {
  for (int ver : {1, 2}) {
    CpuProbe cpu(ver);
    ASSERT_EQ(cpu.init(64, 48).code, 0);
    cv::Mat out;
    const aError err = cpu.hdrVideoFrame(cv::Mat(), out);
    EXPECT_EQ(err.code, -21) << ver;
    EXPECT_EQ(err.message, "");
    // Zero rows with a valid width and type count as empty too.
    EXPECT_EQ(cpu.hdrImage(cv::Mat(0, 64, CV_8UC4), out).code, -21) << ver;
  }
}

TEST(SingleImageHdrCpu, OutputViewGetsTheResultInPlace) {
  for (int ver : {1, 2}) {
    CpuProbe cpu(ver);
    ASSERT_EQ(cpu.setPixelFormat(ePixelFormat::BGRA32).code, 0);
    ASSERT_EQ(cpu.init(40, 30).code, 0);
    cv::Mat frame(30, 40, CV_8UC4);
    cv::randu(frame, 0, 256);
    cv::Mat whole, canvas(50, 60, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    ASSERT_EQ(cpu.hdrVideoFrame(frame, whole).code, 0);
    cv::Mat view = canvas(cv::Rect(7, 9, 40, 30));
    // The view must have gaps between its rows, or the test would not exercise the row step.
    ASSERT_FALSE(view.isContinuous());
    ASSERT_EQ(cpu.hdrVideoFrame(frame, view).code, 0);
    // The same data pointer proves that the output was not reallocated. Rect takes x first and ptr
    // takes the row first, hence 7, 9 against 9, 7.
    EXPECT_EQ(view.data, canvas.ptr(9, 7)) << ver;
    EXPECT_EQ(cv::norm(view, whole, cv::NORM_INF), 0.0) << ver;
    // Nothing outside the view is touched.
    cv::Mat outside = canvas.clone();
    // Overwrites the result area of the copy with the border colour, so the whole canvas must then
    // be uniform. The reshape to one channel is needed because countNonZero accepts only
    // single-channel input.
    cv::Mat(30, 40, CV_8UC4, cv::Scalar(1, 2, 3, 4)).copyTo(outside(cv::Rect(7, 9, 40, 30)));
    EXPECT_EQ(cv::countNonZero(outside.reshape(1) != cv::Mat(50, 60, CV_8UC4, cv::Scalar(1, 2, 3, 4)).reshape(1)),
              0)
        << ver;
  }
}

}  // namespace
}  // namespace lumo
