#include <gtest/gtest.h>

#include "demosaic.h"
#include "isp_test_images.h"
#include "white_balance.h"

namespace lumo {
namespace isp {
namespace {

using isp_test::LogOf;
using isp_test::RandomMosaic;

TEST(RawProcess, Steps) {
  const cv::Mat src = RandomMosaic(16, 12, 1);
  cv::Mat dst;
  // Option 0, no black level: identity.
  ASSERT_EQ(RawProcess(src, dst, zor::RAW_RGGB, cv::Vec3f(1, 1, 1), cv::Matx22f::zeros(), cv::Mat(), cv::noArray(), 0).code, 0);
  EXPECT_EQ(cv::norm(src, dst, cv::NORM_INF), 0);

  // White balance (0.5, 1, 0.25) on RGGB: red doubled, blue times 4, green unchanged; the black level
  // is taken off for the gain and added back.
  const cv::Matx22f black(100, 100, 100, 100);
  ASSERT_EQ(RawProcess(src, dst, zor::RAW_RGGB, cv::Vec3f(0.5f, 1, 0.25f), black, cv::Mat(), cv::noArray(),
                       RAW_PROCESS_WHITE_BALANCE).code, 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const float s = src.at<uint16_t>(y, x);
      const int k = (y & 1) * 2 + (x & 1);
      const float gain = k == 0 ? 2.f : k == 3 ? 4.f : 1.f;
      ASSERT_EQ(dst.at<uint16_t>(y, x), cv::saturate_cast<uint16_t>((s - 100) * gain + 100)) << y << "," << x;
    }
  }

  // Black removed: samples below their cell's black level become 0.
  const cv::Matx22f cells(1024, 1040, 1030, 1020);
  cv::Mat low = RandomMosaic(16, 12, 2, 0, 1100);
  ASSERT_EQ(RawProcess(low, dst, zor::RAW_GBRG, cv::Vec3f(1, 1, 1), cells, cv::Mat(), cv::noArray(),
                       RAW_PROCESS_REMOVE_BLACK).code, 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const float b = cells.val[(y & 1) * 2 + (x & 1)];
      ASSERT_EQ(dst.at<uint16_t>(y, x), cv::saturate_cast<uint16_t>(low.at<uint16_t>(y, x) - b));
    }
  }
}

TEST(RawProcess, ValuesBeyondTheRangeSaturate) {
  // A bright red sample over a tiny or zero red neutral (a huge or infinite gain) clips at 65535,
  // as does a huge lens-shading factor; below black it stays 0.
  cv::Mat src(4, 6, CV_16UC1, cv::Scalar(60000));
  src.at<uint16_t>(2, 2) = 10;  // a red site below the black level
  const cv::Matx22f black(100, 100, 100, 100);
  struct Case {
    const char* name;
    float red_neutral;
    float shading;
  } cases[] = {{"gain 1e6", 1e-6f, 1.f}, {"gain 1e12", 1e-12f, 1.f}, {"zero neutral", 0.f, 1.f},
               {"shading 1e9 with gain 1e3", 1e-3f, 1e9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat map(8, 3, CV_32F, cv::Scalar(1.f));
    map.rowRange(0, 2).setTo(c.shading);  // plane of cell (0, 0), red in RGGB
    map.rowRange(2, 8).setTo(1e-3f);      // the common gain taken out is 1e-3
    cv::Mat dst;
    ASSERT_EQ(RawProcess(src, dst, zor::RAW_RGGB, cv::Vec3f(c.red_neutral, 1, 1), black, map, cv::noArray(),
                         RAW_PROCESS_WHITE_BALANCE | (c.shading != 1.f ? RAW_PROCESS_LENS_SHADING : 0u)).code, 0);
    EXPECT_EQ(dst.at<uint16_t>(0, 0), 65535);
    EXPECT_EQ(dst.at<uint16_t>(0, 4), 65535);
    EXPECT_EQ(dst.at<uint16_t>(2, 2), 0);
    if (c.shading == 1.f) EXPECT_EQ(dst.at<uint16_t>(0, 1), 60000);  // green keeps its value
  }
}

TEST(RawProcess, GainMapPlanes) {
  // Four 3 x 5 planes: all 2.0 at (1, 2); 1500 in plane 1 at (0, 0).
  cv::Mat map(12, 5, CV_32F, cv::Scalar(1.5f));
  for (int k = 0; k < 4; ++k) map.at<float>(k * 3 + 1, 2) = 2.0f;
  map.at<float>(3, 0) = 1500.f;
  for (int k = 0; k < 4; ++k) map.at<float>(k * 3, 0) = k == 1 ? 1500.f : 1200.f;
  const cv::Mat map_before = map.clone();
  const cv::Mat src = RandomMosaic(20, 14, 3, 0, 40);
  cv::Mat dst, out2;
  ASSERT_EQ(RawProcess(src, dst, zor::RAW_BGGR, cv::Vec3f(1, 1, 1), cv::Matx22f::zeros(), map, out2,
                       RAW_PROCESS_LENS_SHADING).code, 0);
  EXPECT_EQ(cv::norm(map, map_before, cv::NORM_INF), 0);  // the caller's map is not changed
  ASSERT_EQ(out2.size(), cv::Size(5, 3));
  EXPECT_FLOAT_EQ(out2.at<float>(1, 2), std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(out2.at<float>(0, 0), std::sqrt(1000.0f));  // m is at most 1000
  EXPECT_FLOAT_EQ(out2.at<float>(2, 4), std::sqrt(1.5f));

  // Lens shading without a map is skipped, out2 untouched.
  cv::Mat keep(2, 2, CV_32F, cv::Scalar(7));
  ASSERT_EQ(RawProcess(src, dst, zor::RAW_BGGR, cv::Vec3f(1, 1, 1), cv::Matx22f::zeros(), cv::Mat(), keep,
                       RAW_PROCESS_LENS_SHADING).code, 0);
  EXPECT_EQ(cv::norm(src, dst, cv::NORM_INF), 0);
  EXPECT_EQ(keep.at<float>(0, 0), 7.f);
}

TEST(RawProcess, RefusedInputsLeaveOutputsUntouched) {
  const cv::Mat good = RandomMosaic(16, 12, 4);
  const cv::Mat map4(8, 4, CV_32F, cv::Scalar(1));
  cv::Mat big_map(8, 6, CV_32F, cv::Scalar(1));
  struct Case {
    const char* name;
    cv::Mat src, map;
    int code;
    const char* line;
  } cases[] = {
      {"8-bit mosaic", cv::Mat(12, 16, CV_8UC1, cv::Scalar(1)), map4, -10, "lumo: input invalid."},
      {"empty mosaic", cv::Mat(), map4, -10, "lumo: input invalid."},
      {"odd width", RandomMosaic(15, 12, 5), map4, -10, "lumo: input invalid."},
      {"odd height", RandomMosaic(16, 11, 5), map4, -10, "lumo: input invalid."},
      {"map rows not a multiple of 4", good, cv::Mat(6, 4, CV_32F, cv::Scalar(1)), -10, "lumo: input invalid."},
      {"map of two channels", good, cv::Mat(8, 4, CV_32FC2, cv::Scalar::all(1)), -10, "lumo: input invalid."},
      {"map of doubles", good, cv::Mat(8, 4, CV_64F, cv::Scalar(1)), -10, "lumo: input invalid."},
      {"map not one block", good, big_map(cv::Rect(0, 0, 4, 8)), -10, "lumo: input invalid."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat dst(3, 3, CV_16UC1, cv::Scalar(9)), out2(2, 2, CV_32F, cv::Scalar(9));
    const std::string log = LogOf([&] {
      EXPECT_EQ(RawProcess(c.src, dst, zor::RAW_RGGB, cv::Vec3f(1, 1, 1), cv::Matx22f::zeros(), c.map, out2, 0x10101).code,
                c.code);
    });
    EXPECT_NE(log.find(c.line), std::string::npos);
    EXPECT_EQ(dst.size(), cv::Size(3, 3));
    EXPECT_EQ(dst.at<uint16_t>(0, 0), 9);
    EXPECT_EQ(out2.at<float>(0, 0), 9.f);
  }
  cv::UMat umat = good.getUMat(cv::ACCESS_READ);
  cv::Mat dst;
  const std::string log = LogOf([&] {
    EXPECT_EQ(RawProcess(umat, dst, zor::RAW_RGGB, cv::Vec3f(1, 1, 1), cv::Matx22f::zeros(), cv::Mat(), cv::noArray(), 0).code, -3);
  });
  EXPECT_NE(log.find("lumo: unsupported data type."), std::string::npos);
}

TEST(RawProcess, CorrectedMosaicDemosaicsLikeTheCleanOne) {
  // A clean scene, sampled with per-cell black levels, white-balance gains and a shading of each colour
  // relative to a common one; corrected and demosaiced it matches RCD on the clean mosaic.
  const cv::Mat scene = isp_test::To16(isp_test::PhotoLike(isp_test::NoisyTexture(128, 96, 3)));
  cv::Mat scene_low;
  scene.convertTo(scene_low, CV_16UC3, 0.5);  // headroom for the gains
  const cv::Mat clean = isp_test::Mosaic(scene_low, zor::RAW_RGGB);
  const cv::Matx22f black(1024, 1040, 1030, 1020);
  const cv::Vec3f neutral(0.5f, 1.0f, 0.7f);
  // Gain map 4 planes of 6 x 8: plane k = common * relative[k].
  const int mr = 6, mc = 8;
  cv::Mat map(4 * mr, mc, CV_32F);
  cv::Mat common(mr, mc, CV_32F);
  for (int i = 0; i < mr; ++i) {
    for (int j = 0; j < mc; ++j) {
      common.at<float>(i, j) = 1.0f + 0.02f * (i + j);
      for (int k = 0; k < 4; ++k) map.at<float>(k * mr + i, j) = common.at<float>(i, j) * (1.0f + 0.05f * k);
    }
  }
  // Sample: raw = clean / V + black, with V the interpolated gain; then times the neutral gain.
  cv::Mat raw(clean.size(), CV_16UC1);
  const uint32_t code = FilterCodeFromRawType(zor::RAW_RGGB);
  for (int y = 0; y < raw.rows; ++y) {
    for (int x = 0; x < raw.cols; ++x) {
      const int cx = x & ~1, cy = y & ~1, k = (y & 1) * 2 + (x & 1);
      const float mx = (mc - 1) * (cx + 0.5f) / (raw.cols - 1), my = (mr - 1) * (cy + 0.5f) / (raw.rows - 1);
      const int x0 = static_cast<int>(mx), y0 = static_cast<int>(my);
      const int x1 = std::min(x0 + 1, mc - 1), y1 = std::min(y0 + 1, mr - 1);
      const float fx = mx - x0, fy = my - y0;
      auto P = [&](int yy, int xx) { return map.at<float>(k * mr + yy, xx) / common.at<float>(yy, xx); };
      const float V = (1 - fx) * (1 - fy) * P(y0, x0) + fx * (1 - fy) * P(y0, x1) + (1 - fx) * fy * P(y1, x0) +
                      fx * fy * P(y1, x1);
      const float gain = neutral[ColorAt(code, y, x)] / neutral[1];
      raw.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(clean.at<uint16_t>(y, x) / V * gain + black.val[k]);
    }
  }
  cv::Mat corrected, out2;
  ASSERT_EQ(RawProcess(raw, corrected, zor::RAW_RGGB, neutral, black, map, out2, 0x10101).code, 0);
  EXPECT_LE(cv::norm(corrected, clean, cv::NORM_INF), 1.0);
  cv::Mat sq;
  cv::sqrt(common, sq);
  EXPECT_LE(cv::norm(out2, sq, cv::NORM_INF), 1e-5);

  auto rcd = Demosaic::Create(zor::RAW_RGGB, 65535.f, Demosaic::ALGO_RCD, Demosaic::OUTPUT_RGB);
  cv::Mat a, b;
  rcd->Exec(corrected, a);
  rcd->Exec(clean, b);
  // RCD's direction choices can turn a rounding step of the correction into a larger local change:
  // nearly every sample within 1, and the images alike overall.
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  const double within = cv::countNonZero(diff.reshape(1) <= 1) / static_cast<double>(diff.total() * 3);
  const double psnr = 10 * std::log10(65535.0 * 65535.0 / (cv::norm(a, b, cv::NORM_L2SQR) / (a.total() * 3)));
  std::printf("corrected then RCD against RCD of the clean mosaic: %.4f of samples within 1, %.1f dB\n", within, psnr);
  EXPECT_GE(within, 0.99);
  EXPECT_GE(psnr, 70.0);

  // The record form reads the same fields.
  DngImageParams params;
  params.raw_type = zor::RAW_RGGB;
  params.black_level = black;
  params.as_shot_neutral = neutral;
  params.gain_map = map;
  cv::Mat from_record;
  ASSERT_EQ(RawProcess(raw, from_record, params, cv::noArray(), 0x10101).code, 0);
  EXPECT_EQ(cv::norm(from_record, corrected, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace isp
}  // namespace lumo
