/*
 * Exercises the OpticalFlow facade, which prepares an image pair and passes it to a pair of
 * engines, index 0 for the forward flow and 1 for the backward flow. Settings are made first and
 * reach the FDS engines through init; calc or calcWithMotion then fills both flows. The tests read
 * the facade's members and engines directly to check settings, row ranges, masks and motion maps,
 * and use warped pairs with known flow to check results. calc also changes its image arguments, so
 * tests that need the source pixels again pass clones.
 */
#include "optical_flow.h"
#include "block_flow.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "../flow_fixtures.h"

namespace {

using lumo::of::Algo;
using lumo::of::OpticalFlow;
namespace fx = flow_fixtures;

const cv::Size kBelt(192, 96);

// The true flow is horizontal and runs linearly from 1 px in row 0 to 5 px in row 95, so an engine
// cannot pass with one shift for the whole image.
fx::Pair BeltPair(uint64_t seed = 3) { return fx::Warp(fx::TexturedImage(kBelt, seed), fx::Belt(kBelt, 1.f, 5.f)); }

TEST(OpticalFlowFacade, AlgosWithoutEnginesLeaveFlowsButPrepareImages) {
  for (int algo : {3, 5, 6, -1}) {
    OpticalFlow of(static_cast<Algo>(algo), false);
    fx::Pair pr = BeltPair();
    cv::Mat I0, I1, expect0;
    cv::cvtColor(pr.I0, I0, cv::COLOR_GRAY2BGR);
    cv::cvtColor(pr.I1, I1, cv::COLOR_GRAY2BGR);
    // calc is expected to turn the caller's images into grey, blurred ones even when no engine
    // runs; this builds the same result by hand, and the check allows one grey level of rounding.
    cv::GaussianBlur(pr.I0, expect0, cv::Size(5, 5), 1.8, 0, cv::BORDER_REFLECT_101);
    cv::Mat f(kBelt, CV_32FC2, cv::Scalar(1.5f, -2.f)), b(kBelt, CV_32FC2, cv::Scalar(0.5f, 3.f));
    of.calc(I0, I1, f, b);
    EXPECT_EQ(I0.channels(), 1) << algo;
    EXPECT_LE(cv::norm(I0, expect0, cv::NORM_INF), 1.0) << algo;
    EXPECT_EQ(f.at<cv::Vec2f>(10, 10), cv::Vec2f(1.5f, -2.f)) << algo;
    EXPECT_EQ(b.at<cv::Vec2f>(50, 100), cv::Vec2f(0.5f, 3.f)) << algo;
    EXPECT_TRUE(of.disFlow[0] && of.disFlow[1]) << algo;
    // Motion-guided calls on these facades have no engine to run either.
    of.calcWithMotion(I0, I1, f, b);
    // The second call is the one that has a previous frame to compare with; the first motion call
    // runs as a plain calc.
    of.calcWithMotion(I0, I1, f, b);
    EXPECT_EQ(f.at<cv::Vec2f>(10, 10), cv::Vec2f(1.5f, -2.f)) << algo;
  }
}

TEST(OpticalFlowFacade, EnginesPerAlgoComputeBothDirections) {
  for (int algo : {0, 1, 2, 4}) {
    OpticalFlow of(static_cast<Algo>(algo), false);
    fx::Pair pr = fx::Warp(fx::TexturedImage({96, 64}, 9), fx::Translation(2.f, 0.f));
    cv::Mat f, b;
    // No init call comes first and both flows are empty, so the facade has to supply engines and
    // outputs by itself.
    of.calc(pr.I0, pr.I1, f, b);
    ASSERT_EQ(f.size(), pr.I0.size()) << algo;
    ASSERT_EQ(b.size(), pr.I0.size()) << algo;
    // Leaves out 16 columns and 12 rows on each side, where the shift brings in reflected pixels.
    // The forward mean should be +2 and the backward mean -2.
    cv::Rect inner(16, 12, 64, 40);
    EXPECT_NEAR(cv::mean(f(inner))[0], 2.0, 0.5) << algo;
    EXPECT_NEAR(cv::mean(b(inner))[0], -2.0, 0.5) << algo;
  }
}

TEST(OpticalFlowFacade, FdsInitReachesBothEngines) {
  struct Case {
    int level, window;
    bool filter;
  } cases[] = {{1, 3, true}, {2, 10, true}, {0, 10, false}, {7, 10, false}};
  for (const Case& c : cases) {
    OpticalFlow of(lumo::of::kFDS, false);
    of.setMaxDisparity({40.f, 4.f}, {30.f, 3.f});
    of.setTemporalMedianFilterLevelInDIS(static_cast<lumo::of::TemporalFilterLevel>(c.level));
    of.setPatchStrideInDIS(4);
    of.setUseLowTextureConstraintInDIS(true, 900.f);
    of.init(lumo::of::kFDS, 0, 0);
    for (int d = 0; d < 2; ++d) {
      const lumo::flow::FDSFlow& e = *of.fdsFlow[d];
      EXPECT_EQ(e.finest_scale, 1);
      EXPECT_EQ(e.max_coarsest_scale, 2);
      EXPECT_EQ(e.patch_stride, 4);
      EXPECT_EQ(e.grad_descent_iter, 12);
      EXPECT_EQ(e.descent_period, 10);
      EXPECT_TRUE(e.use_masked_ssd && e.use_row_analysis && e.use_low_texture_constraint);
      EXPECT_EQ(e.low_texture_threshold, 900.f);
      EXPECT_EQ(e.use_temporal_median, c.filter);
      EXPECT_EQ(e.use_hint_flow, c.filter);
      EXPECT_EQ(e.hint_by_densi_mask, c.filter);
      EXPECT_EQ(e.temporal_median_window, c.window);
      EXPECT_TRUE(e.use_max_disparity);
    }
    // The backward engine sees the same motion with the opposite sign, so both bounds are negated
    // for it: (-40, 30) horizontally for engine 0 becomes (40, -30) for engine 1.
    EXPECT_EQ(of.fdsFlow[0]->disparity_bound_a, cv::Vec2f(-40.f, -4.f));
    EXPECT_EQ(of.fdsFlow[0]->disparity_bound_b, cv::Vec2f(30.f, 3.f));
    EXPECT_EQ(of.fdsFlow[1]->disparity_bound_a, cv::Vec2f(40.f, 4.f));
    EXPECT_EQ(of.fdsFlow[1]->disparity_bound_b, cv::Vec2f(-30.f, -3.f));
  }
  // Settings after init wait for the next init.
  OpticalFlow of(lumo::of::kFDS, false);
  of.init(lumo::of::kFDS, 0, 0);
  of.setMaxDisparity({1.f, 1.f}, {1.f, 1.f});
  EXPECT_FALSE(of.fdsFlow[0]->use_max_disparity);
}

TEST(OpticalFlowFacade, ResetFlowStartsEveryCallFromZero) {
  fx::Pair pr = BeltPair();
  auto run = [&](cv::Scalar start) {
    OpticalFlow of(lumo::of::kFDS, false);
    of.init(lumo::of::kFDS, 0, 0);
    of.resetFlow = true;
    // Each run needs its own copies because calc overwrites its images; otherwise the second run
    // could start from already blurred input and the exact comparison would mean nothing.
    cv::Mat I0 = pr.I0.clone(), I1 = pr.I1.clone();
    cv::Mat f(kBelt, CV_32FC2, start), b(kBelt, CV_32FC2, start);
    of.calc(I0, I1, f, b);
    EXPECT_EQ(of.fdsFlow[0]->frame_count, 3);
    // The flag is not used up by a call, so the next calc would start from zero as well.
    EXPECT_TRUE(of.resetFlow);
    return f;
  };
  cv::Mat a = run(cv::Scalar(0, 0)), b = run(cv::Scalar(9, -9));
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  cv::Rect inner(24, 12, 144, 72);
  EXPECT_LT(fx::Epe(a(inner), pr.truth(inner), 0), 0.5);
}

TEST(OpticalFlowFacade, RowRangesDisparitiesAndMerge) {
  OpticalFlow of(lumo::of::kFDS, false);
  of.init(lumo::of::kFDS, 0, 0);  // finest 1, patch 8, stride 3
  std::vector<std::vector<int>> ranges;
  // Finest scale 1 halves the rows, 64 to 32, and patches of 8 start at 0, 3, ..., 24, which makes
  // nine. Back at full size each range spans 16 rows and starts 6 after the one before, so the
  // last is 48 to 64.
  of.getVerticalBlockRanges(ranges, 64);
  ASSERT_EQ(ranges.size(), 9u);
  EXPECT_EQ(ranges.front(), (std::vector<int>{0, 16}));
  EXPECT_EQ(ranges[1], (std::vector<int>{6, 22}));
  EXPECT_EQ(ranges.back(), (std::vector<int>{48, 64}));
  for (int height : {14, 12, 4}) {  // height / 2 below the patch: no range ends past the image
    of.getVerticalBlockRanges(ranges, height);
    EXPECT_TRUE(ranges.empty()) << height;
  }
  of.getVerticalBlockRanges(ranges, 16);
  EXPECT_EQ(ranges, (std::vector<std::vector<int>>{{0, 16}}));

  // Row disparities are held at the finest scale, so scale 1 doubles them on output: 0.5 becomes 1
  // and 2 becomes 4. The second value of each pair, the vertical part, is 0.
  of.fdsFlow[0]->row_disparity = {0.5f, 2.f};
  std::vector<std::vector<float>> disp;
  of.getVerticalBlockDisparity(disp);
  EXPECT_EQ(disp, (std::vector<std::vector<float>>{{1.f, 0.f}, {4.f, 0.f}}));

  of.fdsFlow[0]->small_disparity_rows = {true, false, false};
  // Lists of unequal length, 3 and 2 here, are left as they are. With equal lengths a row flagged
  // in either direction ends up flagged in both.
  of.fdsFlow[1]->small_disparity_rows = {false, false};
  of.mergeSmallDisparityRowsForFDS();
  EXPECT_EQ(of.fdsFlow[0]->small_disparity_rows, (std::vector<bool>{true, false, false}));
  of.fdsFlow[1]->small_disparity_rows = {false, true, false};
  of.mergeSmallDisparityRowsForFDS();
  EXPECT_EQ(of.fdsFlow[0]->small_disparity_rows, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(of.fdsFlow[1]->small_disparity_rows, (std::vector<bool>{true, true, false}));

  OpticalFlow dis(lumo::of::kDIS, false);
  std::vector<std::vector<int>> kept = {{1, 2}};
  std::vector<std::vector<float>> kept_disp = {{3.f, 4.f}};
  // Without FDS engines there are no rows to report, and the caller's lists must keep their old
  // content, not be cleared.
  dis.getVerticalBlockRanges(kept, 64);
  dis.getVerticalBlockDisparity(kept_disp);
  EXPECT_EQ(kept, (std::vector<std::vector<int>>{{1, 2}}));
  EXPECT_EQ(kept_disp, (std::vector<std::vector<float>>{{3.f, 4.f}}));
}

TEST(OpticalFlowFacade, MotionMapCases) {
  OpticalFlow of(lumo::of::kFDS, false);
  cv::Mat a = fx::TexturedImage({64, 48}, 1), m;
  of.calcMotion(a, a, a, a, m);
  EXPECT_EQ(cv::countNonZero(m), 0);

  cv::Mat changed = a.clone();
  // Flipping the top bit moves the value by exactly 128 up or down without saturating, so the
  // change is large whatever the texture holds there.
  changed.at<uint8_t>(20, 30) ^= 0x80;
  of.calcMotion(changed, a, a, a, m);
  // A lone changed pixel is marked 1, not 255; the 255 mark is expected below, inside a changed
  // block of 12x20.
  EXPECT_EQ(m.at<uint8_t>(20, 30), 1);
  EXPECT_EQ(cv::countNonZero(m), 1);

  cv::Mat block = a.clone();
  block(cv::Rect(10, 10, 12, 20)) += cv::Scalar(40);
  of.calcMotion(a, block, a, a, m);
  EXPECT_EQ(m.at<uint8_t>(20, 15), 255);

  struct Tiny {
    cv::Size size;
  } tiny[] = {{{1, 30}}, {{30, 1}}, {{3, 3}}};
  for (const Tiny& t : tiny) {
    cv::Mat img(t.size, CV_8U, cv::Scalar(7)), mm;
    // Images this small count as moving everywhere, although the inputs are identical.
    of.calcMotion(img, img, img, img, mm);
    EXPECT_EQ(cv::countNonZero(mm == 255), img.total()) << t.size;
  }

  // No dynamic regions have been set on this facade, so with the restriction on even the changed
  // block leaves the map empty.
  of.restrictMotionToDynamicRegions = true;
  of.calcMotion(a, block, a, a, m);
  EXPECT_EQ(cv::countNonZero(m), 0);
}

TEST(OpticalFlowFacade, DynamicValidRegions) {
  OpticalFlow of(lumo::of::kFDS, false);
  of.init(lumo::of::kFDS, 0, 0);
  cv::Mat valid = cv::Mat::zeros(kBelt, CV_8U);
  valid(cv::Rect(0, 0, 150, 96)).setTo(255);
  std::vector<cv::Mat> masks = {valid, valid.clone()};
  of.setValidRegionMasks(masks);
  std::vector<cv::Rect> none;
  // An empty region list zeroes the active masks. The valid masks given earlier must survive it,
  // since the next call with rectangles intersects with them again.
  of.setDynamicValidRegions(none);
  ASSERT_EQ(of.validRegionMasks.size(), 2u);
  EXPECT_EQ(cv::countNonZero(of.validRegionMasks[0]), 0);
  EXPECT_FALSE(of.fdsFlow[0]->static_masks);
  EXPECT_TRUE(of.fdsFlow[1]->record_row_disparity);

  of.restrictMotionToDynamicRegions = true;
  std::vector<cv::Rect> rects = {{100, 10, 200, 20}, {-5, 50, 20, 10}};  // partly outside: clipped
  of.setDynamicValidRegions(rects);
  // The first rectangle keeps columns 100 to 149, as validity ends at 150, and the second keeps
  // columns 0 to 14. Their rows do not overlap, so the areas add up to 1000 + 150.
  EXPECT_EQ(cv::countNonZero(of.validRegionMasks[1]), 50 * 20 + 15 * 10);
  EXPECT_EQ(of.validRegionMasks[0].data, of.validRegionMasks[1].data);
  // The outside mask ignores validity and clips only to the image, so the first rectangle counts
  // 92 columns, 100 to 191, instead of 50.
  EXPECT_EQ(cv::countNonZero(of.outsideDynamicMask), 192 * 96 - (92 * 20 + 15 * 10));

  cv::Mat narrower = cv::Mat::zeros(kBelt, CV_8U);
  narrower(cv::Rect(0, 0, 120, 96)).setTo(255);
  std::vector<cv::Mat> again = {narrower, narrower};
  of.setValidRegionMasks(again);
  // New valid masks replace the narrowed ones at once and share the caller's pixels, so the
  // regions have to be set again before they apply.
  EXPECT_EQ(of.validRegionMasks[0].data, narrower.data);
  of.setDynamicValidRegions(rects);
  EXPECT_EQ(cv::countNonZero(of.validRegionMasks[0]), 20 * 20 + 15 * 10);
}

TEST(OpticalFlowFacade, FirstMotionCallIsAPlainCalc) {
  fx::Pair pr = BeltPair();
  OpticalFlow a(lumo::of::kFDS, false), b(lumo::of::kFDS, false);
  a.init(lumo::of::kFDS, 0, 0);
  b.init(lumo::of::kFDS, 0, 0);
  cv::Mat I0 = pr.I0.clone(), I1 = pr.I1.clone(), J0 = pr.I0.clone(), J1 = pr.I1.clone();
  cv::Mat fa = cv::Mat::zeros(kBelt, CV_32FC2), ba = fa.clone(), fb = fa.clone(), bb = fa.clone();
  a.calcWithMotion(I0, I1, fa, ba);
  b.calc(J0, J1, fb, bb);
  EXPECT_EQ(cv::norm(fa, fb, cv::NORM_INF), 0.0);
  // What is kept for the next call is the prepared image: J0 was blurred by b.calc, and prevI0 has
  // to match it exactly.
  EXPECT_EQ(cv::norm(a.prevI0, J0, cv::NORM_INF), 0.0);
  EXPECT_TRUE(a.motionMask.empty());
}

// Per-frame sensor noise on a static belt: the temporal median steadies the flow.
TEST(OpticalFlowFacade, TemporalFilterLowersFrameToFrameVariance) {
  fx::Pair pr = BeltPair(12);
  auto variance = [&](lumo::of::TemporalFilterLevel level) {
    OpticalFlow of(lumo::of::kFDS, false);
    of.setMaxDisparity({16.f, 4.f}, {16.f, 4.f});
    of.setTemporalMedianFilterLevelInDIS(level);
    of.blurSigma = 0.8f;
    of.init(lumo::of::kFDS, 0, 0);
    // The fixed seed gives both filter settings the same noise, so a difference in variance comes
    // from the filter alone.
    cv::RNG rng(77);
    cv::Mat f = cv::Mat::zeros(kBelt, CV_32FC2), b = f.clone(), last;
    double sum = 0;
    int n = 0;
    for (int frame = 0; frame < 12; ++frame) {
      // Signed 16-bit values hold the negative half of the noise; cv::add then saturates the sum
      // to 8 bits.
      cv::Mat noise(kBelt, CV_16S), I0, I1;
      rng.fill(noise, cv::RNG::NORMAL, 0, 14);
      cv::add(pr.I0, noise, I0, cv::noArray(), CV_8U);
      rng.fill(noise, cv::RNG::NORMAL, 0, 14);
      cv::add(pr.I1, noise, I1, cv::noArray(), CV_8U);
      of.calcWithMotion(I0, I1, f, b);
      // The first two frames are skipped as a warm-up, which leaves ten differences from twelve
      // frames. Only the horizontal component is summed.
      if (frame >= 2) {
        cv::Mat d = f - last;
        sum += cv::mean(d.mul(d))[0];
        ++n;
      }
      // The clone is needed because f goes back into the next call, and a plain assignment would
      // share its pixels, so the difference could come out as zero.
      last = f.clone();
    }
    return sum / n;
  };
  const double off = variance(lumo::of::kTemporalFilterOff), on = variance(lumo::of::kTemporalFilterShort);
  std::printf("frame-to-frame flow variance: filter off %.5f, level 1 %.5f\n", off, on);
  EXPECT_LT(on, off);
}

TEST(OpticalFlowFacade, EngineErrorsReachTheCaller) {
  OpticalFlow of(lumo::of::kFDS, false);
  // Heights 48 and 40 break the equal-size condition. The exception has to arrive with its code
  // and expression unchanged, not wrapped or swallowed by the facade.
  cv::Mat I0 = fx::TexturedImage({64, 48}, 1), I1 = fx::TexturedImage({64, 40}, 1), f, b;
  try {
    of.calc(I0, I1, f, b);
    ADD_FAILURE();
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, "I0.sameSize(I1)");
  }
}

TEST(OpticalFlowFacade, BlockFlowInitReportsOnStandardError) {
  OpticalFlow of(lumo::of::kBlockFlow, false);
  testing::internal::CaptureStderr();
  // Width 0 is refused with a message and no exception, and neither search is created.
  of.init(lumo::of::kBlockFlow, 0, 96);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: input width and height is needed for block flow\n");
  EXPECT_FALSE(of.blockFlow[0] || of.blockFlow[1]);
}

TEST(OpticalFlowFacade, BlockFlowInitMakesBothSearches) {
  OpticalFlow of(lumo::of::kBlockFlow, false);
  of.init(lumo::of::kBlockFlow, 128, 96);
  ASSERT_TRUE(of.blockFlow[0] && of.blockFlow[1]);
  EXPECT_NE(of.blockFlow[0], of.blockFlow[1]);
  // A search of the facade's settings finds a plain shift.
  cv::Mat a(96, 128, CV_8UC1), b;
  cv::RNG rng(3);
  rng.fill(a, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(a, a, cv::Size(5, 5), 1.2);
  // The matrix moves content 4 px right and 2 px up. The checks below take absolute values, so
  // they leave the sign convention of ComputeFlow open.
  cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 4, 0, 1, -2);
  cv::warpAffine(a, b, shift, a.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  cv::Mat flow;
  of.blockFlow[0]->ComputeFlow(b, a, flow, true, true);
  ASSERT_EQ(flow.type(), CV_32FC2);
  cv::Vec2f centre = flow.at<cv::Vec2f>(48, 64);
  EXPECT_NEAR(std::abs(centre[0]), 4.0f, 0.5f);
  EXPECT_NEAR(std::abs(centre[1]), 2.0f, 0.5f);
}

}  // namespace
