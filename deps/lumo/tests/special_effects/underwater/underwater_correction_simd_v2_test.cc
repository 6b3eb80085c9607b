/*
 * Runs the compensation and haze stages directly on four-channel frames, with the vector path
 * switched on and off, and holds both against the BGR steps of the reference class. Init is not
 * called, so frames of a single row can be used. Each stage object carries a brightening exponent
 * and an atmospheric light from call to call, so paths are compared on separate objects or after a
 * reset. The path switch belongs to no object, and a guard sets it for the length of a scope.
 */
#include "underwater_correction_simd_v2.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "fast_guided_filter.h"
#include "log_capture.h"
#include "simd_feature.h"
#include "underwater_correction_cpu_v2.h"
#include "underwater_correction_metal_v2.h"

namespace lumo {
namespace {

using namespace underwater_internal;

// The stages live in the Metal implementation's base; its constructor touches no GPU resource.
using Stages = UnderwaterCorrectionMetalV2;
using Reference = UnderwaterCorrectionCpuV2;

// The destructor switches the vector path on, whatever it was before, so guards must not be
// nested: leaving an inner one would end the effect of an outer VectorPath(false).
struct VectorPath {
  explicit VectorPath(bool on) { SetVectorPathEnabled(on); }
  ~VectorPath() { SetVectorPathEnabled(true); }
};

// A random frame with an underwater cast: strong blue and green, weak red; alpha random.
cv::Mat CastFrame(int rows, int cols, int blue_index, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat img(rows, cols, CV_8UC4);
  // Steps through the buffer without regard to rows, which holds because a newly allocated cv::Mat
  // has no gaps between them.
  for (int i = 0; i < rows * cols; ++i) {
    uint8_t* p = img.data + 4 * i;
    p[blue_index] = uint8_t(rng.uniform(90, 256));
    p[1] = uint8_t(rng.uniform(50, 220));
    // XOR with 2 turns index 0 into 2 and 2 into 0, which gives the byte of red in both orders.
    // The upper bound of uniform is exclusive, so red stays within 0..89.
    p[blue_index ^ 2] = uint8_t(rng.uniform(0, 90));
    p[3] = uint8_t(rng.uniform(0, 256));
  }
  return img;
}

cv::Mat ToBgr(const cv::Mat& img4, int blue_index) {
  cv::Mat bgr;
  cv::cvtColor(img4, bgr, blue_index == 0 ? cv::COLOR_BGRA2BGR : cv::COLOR_RGBA2BGR);
  return bgr;
}

struct Shape {
  int rows, cols;
};

// N = 32k (block loop only) and 32k + r (r from 1 to 31, the per-pixel loop takes the rest).
std::vector<Shape> Shapes() {
  std::vector<Shape> shapes = {{16, 64}, {64, 96}, {17, 61}};
  // One row of 1281 to 1311 pixels covers each remainder of a 32-pixel block; 17 x 61 = 1037 = 32
  // * 32 + 13 adds one with several rows.
  for (int r = 1; r < 32; ++r) shapes.push_back({1, 32 * 40 + r});
  return shapes;
}

TEST(UnderwaterSimdStages, CompensationWithBrighteningMatchesThePerPixelForms) {
  int checked = 0;
  for (const Shape& s : Shapes())
    for (int blue : {0, 2}) {
      const cv::Mat src = CastFrame(s.rows, s.cols, blue, unsigned(s.cols * 7 + blue));
      cv::Mat vec, scalar;
      Stages a(s.cols, s.rows), b(s.cols, s.rows);
      {
        VectorPath on(true);
        // Without SSE4.1 the switch cannot turn the vector path on, and both runs then take the
        // per-pixel path.
        EXPECT_EQ(VectorPathActive(), simd_feature::SSE41Support());
        a.ChannelCompensateBrighten(src, vec, blue);
      }
      {
        VectorPath off(false);
        b.ChannelCompensateBrighten(src, scalar, blue);
      }
      // A skipped frame is a plain copy, which would make the two outputs agree without any
      // arithmetic having run.
      ASSERT_FALSE(a.compensation_skipped_);
      ASSERT_EQ(vec.type(), CV_8UC4);
      // Alpha is carried through by both paths.
      cv::Mat alpha_in, alpha_vec, alpha_scalar;
      cv::extractChannel(src, alpha_in, 3);
      cv::extractChannel(vec, alpha_vec, 3);
      cv::extractChannel(scalar, alpha_scalar, 3);
      EXPECT_EQ(cv::norm(alpha_in, alpha_vec, cv::NORM_INF), 0);
      EXPECT_EQ(cv::norm(alpha_in, alpha_scalar, cv::NORM_INF), 0);
      EXPECT_LE(cv::norm(vec, scalar, cv::NORM_INF), 1) << s.rows << "x" << s.cols << " blue " << blue;
      EXPECT_NEAR(a.brighten_exponent_, b.brighten_exponent_, 1e-3);

      // The base's per-pixel forms on the BGR frame.
      Reference ref(s.cols, s.rows);
      cv::Mat bgr;
      ref.ChannelCompensate(ToBgr(src, blue), bgr);
      ref.AutoBrighten(bgr);
      EXPECT_LE(cv::norm(ToBgr(vec, blue), bgr, cv::NORM_INF), 1) << s.rows << "x" << s.cols << " blue " << blue;
      EXPECT_LE(cv::norm(ToBgr(scalar, blue), bgr, cv::NORM_INF), 1) << s.rows << "x" << s.cols << " blue " << blue;
      EXPECT_NEAR(ref.brighten_exponent_, b.brighten_exponent_, 1e-3);
      EXPECT_LT(ref.brighten_exponent_, 1.f);  // the frames are brightened
      ++checked;
    }
  EXPECT_EQ(checked, 2 * int(Shapes().size()));
}

TEST(UnderwaterSimdStages, EqualMeansLeaveBlueAndSkippedFramesAreCopied) {
  Stages s(64, 64);
  cv::Mat out;
  cv::Mat even(64, 64, CV_8UC4, cv::Scalar(100, 100, 40, 9));
  s.ChannelCompensateBrighten(even, out, 0);
  EXPECT_FALSE(s.compensation_skipped_);
  // Blue is the target with gain 0; brightening adds the same offset to every colour byte.
  const cv::Vec4b p = out.at<cv::Vec4b>(3, 3);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[3], 9);

  // Blue and green at 255: blue keeps 255 in both paths and both channel orders.
  for (bool vector : {true, false})
    for (int blue : {0, 2}) {
      VectorPath path(vector);
      cv::Mat clipped(64, 64, CV_8UC4, blue == 0 ? cv::Scalar(255, 255, 60, 9) : cv::Scalar(60, 255, 255, 9));
      // One object serves all four passes, so the exponent of the pass before is cleared first.
      s.brighten_exponent_ = 0.f;
      s.ChannelCompensateBrighten(clipped, out, blue);
      EXPECT_FALSE(s.compensation_skipped_);
      EXPECT_EQ(out.at<cv::Vec4b>(5, 5)[blue], 255) << vector << " " << blue;
      EXPECT_EQ(out.at<cv::Vec4b>(5, 5)[1], 255) << vector << " " << blue;
    }

  const cv::Scalar skipped[] = {{0, 0, 0, 255}, {90, 100, 255, 1}};
  for (const auto& c : skipped) {
    cv::Mat in(64, 64, CV_8UC4, c);
    // Marker values: a skipped frame must leave the carried state as it was, so that one unusable
    // frame does not disturb the next.
    s.brighten_exponent_ = 0.7f;
    s.atmospheric_light_ = cv::Vec3f(1, 2, 3);
    s.ChannelCompensateBrighten(in, out, 0);
    EXPECT_TRUE(s.compensation_skipped_);
    EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0);
    EXPECT_FLOAT_EQ(s.brighten_exponent_, 0.7f);
    EXPECT_EQ(s.atmospheric_light_, cv::Vec3f(1, 2, 3));
  }

  const std::string log = log_capture::CaptureLog([&] { s.ChannelCompensateBrighten(cv::Mat(64, 64, CV_8UC3), out, 0); });
  EXPECT_NE(log.find("lumo: ChannelCompensateBrighten: CV_8UC4 != in_img.type()"), std::string::npos);
}

TEST(UnderwaterSimdStages, ImagesWithGapsAreReadAsContinuousCopies) {
  const cv::Mat src = CastFrame(40, 72, 0, 5);
  // The white border lies in the gap between rows: a row holds 72 * 4 = 288 bytes but the next
  // begins 320 bytes on. Code that ran straight on would read white pixels and change the means.
  cv::Mat big(48, 80, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  cv::Mat roi = big(cv::Rect(4, 4, 72, 40));
  src.copyTo(roi);
  Stages a(72, 40), b(72, 40);
  cv::Mat out_a, out_b;
  a.ChannelCompensateBrighten(src, out_a, 0);
  b.ChannelCompensateBrighten(roi, out_b, 0);
  EXPECT_EQ(cv::norm(out_a, out_b, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(a.TransmissionMap(src, {200, 150, 50}), b.TransmissionMap(roi, {200, 150, 50}), cv::NORM_INF),
            0);
}

TEST(UnderwaterSimdStages, TransmissionFrontEndMatchesTheBaseSteps) {
  // Haze sizes of 32k and 32k + r pixels, and the 1920 x 1080 quarter (480 x 270).
  const Shape frames[] = {{1080, 1920}, {64, 4 * (32 * 40 + 13)}, {64, 4 * 32 * 40}, {750, 1000}};
  // 5172 columns and 64 rows reduce to 1293 x 16 = 20688 = 32 * 646 + 16 pixels, which leaves 16
  // for the per-pixel loop.
  for (const Shape& f : frames)
    for (bool vector : {true, false}) {
      VectorPath path(vector);
      const cv::Mat img = CastFrame(f.rows, f.cols, 0, unsigned(f.cols));
      Stages s(f.cols, f.rows);
      cv::Mat map;
      s.HazeTransmissionMapCalc(img, map);
      ASSERT_EQ(map.size(), s.haze_size_);
      ASSERT_EQ(map.type(), CV_32F);

      // The base's steps on the BGR frame.
      Reference ref(f.cols, f.rows);
      cv::Mat small, grey;
      cv::resize(ToBgr(img, 0), small, ref.haze_size_, 0, 0, cv::INTER_LINEAR);
      cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
      const cv::Vec3f light = ref.AtmosphericLight(small, grey, ref.DarkChannel(small));
      EXPECT_EQ(s.atmospheric_light_, light);
      cv::Mat t = ref.TransmissionMap(small, light);
      grey.convertTo(grey, CV_32F);
      isp::GuidedFilter(grey, t, t, 30, 0.01, 2, 65535);
      EXPECT_LE(cv::norm(map, t, cv::NORM_INF), 1e-5) << f.rows << "x" << f.cols << " vector " << vector;
    }
}

TEST(UnderwaterSimdStages, CarriedLightMovesTwoPercent) {
  const cv::Mat img = CastFrame(256, 256, 0, 11);
  Stages s(256, 256);
  cv::Mat map;
  s.HazeTransmissionMapCalc(img, map);
  const cv::Vec3f own = s.atmospheric_light_;
  s.atmospheric_light_ = cv::Vec3f(10, 10, 10);
  s.HazeTransmissionMapCalc(img, map);
  // An own value of 200 with 10 carried gives 9.8 + 4 = 13.8. The first call on the new object
  // took its own light whole, as nothing was carried yet.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.atmospheric_light_[c], 0.98f * 10 + 0.02f * own[c], 1e-4);
  // A black reduced image: the light is the first candidate's colour, the map stays finite.
  Stages black(256, 256);
  black.HazeTransmissionMapCalc(cv::Mat(256, 256, CV_8UC4, cv::Scalar(0, 0, 0, 255)), map);
  EXPECT_EQ(black.atmospheric_light_, cv::Vec3f(0, 0, 0));
  // checkRange rejects NaN and infinity, which a division by the zero light would leave in the
  // map.
  EXPECT_TRUE(cv::checkRange(map));
}

}  // namespace
}  // namespace lumo
