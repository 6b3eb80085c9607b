#include "underwater_correction_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "log_capture.h"
#include "underwater_correction_cpu_v2.h"

namespace lumo {
namespace {

using log_capture::Capture;
using log_capture::CaptureLog;
using namespace underwater_internal;

struct Steps : UnderwaterCorrectionCpuV2 {
  using UnderwaterCorrectionCpuV2::UnderwaterCorrectionCpuV2;
};

cv::Mat Uniform(int w, int h, cv::Vec3b bgr) { return cv::Mat(h, w, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])); }

TEST(UnderwaterAlgorithm, RedRampAndKernelSizes) {
  const struct {
    float d, w;
  } ramp[] = {{0, 0}, {20, 0}, {40, 30}, {60, 60}, {61, 61}, {70, 70}, {90, 90}, {-30, 0}};
  for (const auto& r : ramp) EXPECT_FLOAT_EQ(RedRamp(r.d), r.w) << r.d;
  const struct {
    int rows, cols, k;
  } kernels[] = {{270, 480, 11}, {50, 160, 1}, {53, 400, 1}, {54, 400, 3}, {400, 54, 3}};
  for (const auto& k : kernels) EXPECT_EQ(HazeKernelSize(k.rows, k.cols), k.k) << k.rows << "x" << k.cols;
}

TEST(UnderwaterAlgorithm, InitNeedsBothSidesOf64) {
  Steps ok(64, 64);
  EXPECT_EQ(ok.Init().code, 0);
  EXPECT_TRUE(ok.initialized_);
  Steps small(64, 63);
  const auto r = Capture([&] { return small.Init(); });
  EXPECT_EQ(r.result.code, -10);
  EXPECT_EQ(r.result.message, "height_ < 64 || width_ < 64");
  EXPECT_NE(r.log.find("lumo: Init: height_ < 64 || width_ < 64"), std::string::npos);
  EXPECT_FALSE(small.initialized_);
  EXPECT_EQ(Steps(1921, 1081).haze_size_, cv::Size(480, 270));
}

TEST(UnderwaterAlgorithm, ChannelCompensationGains) {
  Steps s(64, 64);
  cv::Mat out;
  // Means 120 / 100 / 30: green from blue, g = 20 * (0.3 / 155 / 120); red ramps w(70) = 70, w(90) = 90:
  // green 120 * 155 * g + 100 = 106, red (120 * -90 / (225 * 120) + 100 * 140 / (225 * 100)) * 225 + 30 = 80.
  s.ChannelCompensate(Uniform(64, 64, {120, 100, 30}), out);
  EXPECT_FALSE(s.compensation_skipped_);
  EXPECT_EQ(out.at<cv::Vec3b>(5, 5), cv::Vec3b(120, 106, 80));
  // Green above blue: blue from green, g = 40 * (0.6 / 175 / 120); red w(90) and w(50) = 45.
  s.ChannelCompensate(Uniform(64, 64, {80, 120, 30}), out);
  const float g = 40.f * (0.6f / 175.f / 120.f);
  const float kg = 2.f / 225.f / 120.f * 90.f, kb = -1.f / 225.f / 80.f * 45.f;
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0),
            cv::Vec3b(cvRound(120 * (175 * g) + 80), 120, cvRound((80 * kb + 120 * kg) * 225 + 30)));

  // Blue and green both at 255 (an overexposed cast): blue has no room to gain and keeps 255,
  // red still takes its boost. The gain was 0 * infinity, which wiped blue to 0.
  for (int red : {0, 60, 200}) {
    s.ChannelCompensate(Uniform(64, 64, {255, 255, uchar(red)}), out);
    EXPECT_FALSE(s.compensation_skipped_);
    const float w = RedRamp(255.f - red), k = 2.f / (255.f - red) / 255.f * w - 1.f / (255.f - red) / 255.f * w;
    EXPECT_EQ(out.at<cv::Vec3b>(4, 4), cv::Vec3b(255, 255, Nearest8(255.f * k * (255.f - red) + red))) << red;
  }

  // Out-of-range means copy the frame and flag the skip.
  const cv::Vec3b skipped[] = {{0, 0, 0}, {100, 0, 40}, {0, 100, 40}, {255, 255, 255}, {30, 60, 255}};
  for (const auto& c : skipped) {
    cv::Mat in = Uniform(64, 64, c);
    in.at<cv::Vec3b>(1, 1) = cv::Vec3b(7, 8, 9);  // not sampled, still copied
    s.ChannelCompensate(in, out);
    EXPECT_TRUE(s.compensation_skipped_) << c;
    EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0) << c;
  }
}

TEST(UnderwaterAlgorithm, BrighteningTowardsTheTarget) {
  Steps s(64, 64);
  // Mean grey 0.2: target 0.3, e = ln 0.3 / ln 0.2 = 0.748; grey 51 -> 255 * 0.2^0.748 = 76.
  cv::Mat img = Uniform(64, 64, {51, 51, 51});
  s.AutoBrighten(img);
  EXPECT_NEAR(s.brighten_exponent_, std::log(0.3) / std::log(0.2), 1e-6);
  EXPECT_NEAR(s.brighten_exponent_, 0.748, 1e-3);
  EXPECT_EQ(img.at<cv::Vec3b>(3, 3), cv::Vec3b(76, 76, 76));
  // Carried: the new exponent moves 2 % of the way.
  s.brighten_exponent_ = 1.0f;
  img = Uniform(64, 64, {51, 51, 51});
  s.AutoBrighten(img);
  EXPECT_NEAR(s.brighten_exponent_, 0.98 + 0.02 * 0.748, 1e-4);
  // Above the target: an exponent above 1, no darkening.
  s.brighten_exponent_ = 0;
  img = Uniform(64, 64, {153, 153, 153});
  s.AutoBrighten(img);
  EXPECT_GT(s.brighten_exponent_, 1.f);
  EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(153, 153, 153));

  // Strength 0: the exponent is computed and carried, the frame stays.
  s.SetParams({0.f, 0.5f});
  img = Uniform(64, 64, {51, 51, 51});
  s.AutoBrighten(img);
  EXPECT_NEAR(s.brighten_exponent_, 0.748, 1e-3);
  EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(51, 51, 51));

  // A black or white frame has no exponent: the carried one stays for the frames after it.
  for (int v : {0, 255}) {
    s.brighten_exponent_ = 0.8f;
    img = Uniform(64, 64, {uint8_t(v), uint8_t(v), uint8_t(v)});
    s.AutoBrighten(img);
    EXPECT_FLOAT_EQ(s.brighten_exponent_, 0.8f) << v;
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(v, v, v));
  }
}

TEST(UnderwaterAlgorithm, BrightenTableNeverMovesBlackOrWhite) {
  float table[256];
  BrightenTable(-0.252f, table);
  EXPECT_EQ(table[0], 0.f);
  EXPECT_EQ(table[255], 0.f);
  EXPECT_NEAR(51 + table[51], 255 * std::pow(0.2, 0.748), 0.1);
  // The gain is capped at three times the value.
  BrightenTable(-3.f, table);
  EXPECT_FLOAT_EQ(table[10], 20.f);
}

TEST(UnderwaterAlgorithm, SetParamsRecomputesTheTuningOrKeepsTheState) {
  Steps s(64, 64);
  s.brighten_exponent_ = 0.9f;
  s.atmospheric_light_ = cv::Vec3f(10, 20, 30);
  s.lut_adjusted_ = true;
  s.SetParams({1.0f, 0.5f});
  EXPECT_FLOAT_EQ(s.brighten_exponent_, 0.9f);
  EXPECT_TRUE(s.lut_adjusted_);

  s.SetParams({0.5f, 1.0f});
  EXPECT_EQ(s.brighten_exponent_, 0.f);
  EXPECT_EQ(s.atmospheric_light_, cv::Vec3f(0, 0, 0));
  EXPECT_FALSE(s.lut_adjusted_);
  EXPECT_FLOAT_EQ(s.tuning_.red_from_green, 0.5f);
  EXPECT_FLOAT_EQ(s.tuning_.red_from_blue, 0.f);
  EXPECT_FLOAT_EQ(s.tuning_.haze_omega, 0.225f);
  EXPECT_FLOAT_EQ(s.tuning_.green_from_blue, 0.15f);
  EXPECT_FLOAT_EQ(s.tuning_.blue_from_green, 0.3f);
  EXPECT_FLOAT_EQ(s.tuning_.guide_eps, 0.01f);
  EXPECT_FLOAT_EQ(s.tuning_.min_transmission, 0.3f);
  EXPECT_DOUBLE_EQ(s.tuning_.brighten_gain, 1.5);
  EXPECT_FLOAT_EQ(s.smoothing_, 0.98f);

  // NaN never compares equal: each call resets.
  s.SetParams({NAN, 0.5f});
  s.brighten_exponent_ = 0.7f;
  s.SetParams({NAN, 0.5f});
  EXPECT_EQ(s.brighten_exponent_, 0.f);
}

TEST(UnderwaterAlgorithm, AtmosphericLightAndTransmission) {
  Steps s(256, 256);
  // Two candidates of the same brightest grey: the first one in row order.
  cv::Mat img = Uniform(64, 64, {30, 40, 50});
  img.at<cv::Vec3b>(10, 20) = cv::Vec3b(200, 210, 220);
  img.at<cv::Vec3b>(10, 30) = cv::Vec3b(220, 210, 200);
  img.at<cv::Vec3b>(40, 5) = cv::Vec3b(200, 210, 220);
  cv::Mat grey;
  cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
  cv::Mat dark = s.DarkChannel(img);
  EXPECT_EQ(s.AtmosphericLight(img, grey, dark), cv::Vec3f(200, 210, 220));

  // No candidate brighter than grey 0: the first candidate's colour.
  img = Uniform(64, 64, {0, 0, 1});
  img.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 0, 0);
  cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
  dark = s.DarkChannel(img);
  EXPECT_EQ(s.AtmosphericLight(img, grey, dark), cv::Vec3f(1, 0, 0));

  // Transmission: 1 - omega * min ratio; a zero light component counts as 1.
  img = Uniform(64, 64, {100, 50, 20});
  cv::Mat t = s.TransmissionMap(img, cv::Vec3f(200, 100, 40));
  EXPECT_FLOAT_EQ(t.at<float>(7, 7), 1.f - 0.45f * 0.5f);
  t = s.TransmissionMap(img, cv::Vec3f(0, 100, 0));
  EXPECT_TRUE(cv::checkRange(t));
  EXPECT_FLOAT_EQ(t.at<float>(7, 7), 1.f - 0.45f * 0.5f);
  t = s.TransmissionMap(Uniform(64, 64, {0, 0, 0}), cv::Vec3f(0, 0, 0));
  EXPECT_FLOAT_EQ(t.at<float>(0, 0), 1.f);
}

TEST(UnderwaterAlgorithm, DarkChannelIsErodedOnlyAboveTheKernelThreshold) {
  Steps s(640, 200);
  cv::Mat img = Uniform(160, 50, {90, 100, 110});
  img.at<cv::Vec3b>(25, 80) = cv::Vec3b(5, 100, 110);
  cv::Mat dark = s.DarkChannel(img);
  EXPECT_EQ(dark.at<uint8_t>(25, 80), 5);
  EXPECT_EQ(dark.at<uint8_t>(25, 81), 90);
  // At 270 x 480 the 11 x 11 erosion spreads the minimum five pixels each way.
  img = Uniform(480, 270, {90, 100, 110});
  img.at<cv::Vec3b>(100, 100) = cv::Vec3b(5, 100, 110);
  dark = s.DarkChannel(img);
  EXPECT_EQ(dark.at<uint8_t>(105, 95), 5);
  EXPECT_EQ(dark.at<uint8_t>(106, 100), 90);
  EXPECT_EQ(dark.at<uint8_t>(0, 0), 90);  // the border never wins
}

TEST(UnderwaterAlgorithm, RemoveWaterHoldsTheTransmissionAtItsFloor) {
  Steps s(64, 64);
  cv::Mat img = Uniform(4, 4, {100, 150, 60});
  cv::Mat t(4, 4, CV_32F, cv::Scalar(0.1f));
  t.at<float>(0, 0) = 0.5f;
  s.RemoveWater(img, t, cv::Vec3f(120, 140, 40));
  // (c - A) / 0.3 + A, and / 0.5 at the first pixel.
  EXPECT_EQ(img.at<cv::Vec3b>(1, 1), cv::Vec3b(cvRound(-20 / 0.3f + 120), cvRound(10 / 0.3f + 140), 107));
  EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(80, 160, 80));
}

TEST(UnderwaterAlgorithm, CheckParamSizes) {
  Steps s(64, 48);
  const cv::Mat right(48, 64, CV_8UC4), wrong(47, 64, CV_8UC4), empty;
  EXPECT_EQ(s.CheckParam(right, empty, false).code, 0);
  EXPECT_EQ(s.CheckParam(empty, empty, false).code, 0);
  const struct {
    cv::Mat in, out;
    bool require;
    const char* message;
    const char* line;
  } cases[] = {
      {wrong, right, false, "input image size change", "lumo: input image change to size:[64 x 47]"},
      {empty, right, true, "input image empty", "lumo: input image empty:"},
      {right, wrong, false, "output image size change", "lumo: out image change to size:[64 x 47] origin:64x48"},
      {right, empty, true, "output image empty", "lumo: output image empty:"},
  };
  for (const auto& c : cases) {
    const auto r = Capture([&] { return s.CheckParam(c.in, c.out, c.require); });
    EXPECT_EQ(r.result.code, -10);
    EXPECT_EQ(r.result.message, c.message);
    EXPECT_NE(r.log.find(c.line), std::string::npos) << r.log;
  }
}

TEST(UnderwaterAlgorithm, PixelFormatsOfTheRgbFamilyOnly) {
  Steps s(64, 64);
  s.SetPixelFormat(ePixelFormat::RGB24);
  EXPECT_EQ(s.pixel_format_, ePixelFormat::RGB24);
  const std::string log = CaptureLog([&] { s.SetPixelFormat(ePixelFormat::NV12); });
  EXPECT_EQ(s.pixel_format_, ePixelFormat::RGB24);
  EXPECT_NE(log.find("unsupport pixel format:NV12, current pixel format:RGB24"), std::string::npos);
}

}  // namespace
}  // namespace lumo
