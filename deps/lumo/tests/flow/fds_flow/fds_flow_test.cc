/*
 * Runs the FDSFlow engine on textured pairs warped by known fields and checks the endpoint error,
 * then its options one at a time: disparity bounds, descent period, row analysis, hint points,
 * temporal filter and masks. Options are public fields set between create and calc, and the same
 * object is inspected afterwards for levels, buffers and patch flows. The flow passed to calc
 * serves as initial flow when it has the right size and type, and receives the result. Exact
 * comparisons between runs rely on engines with equal settings and no leftover state.
 */
#include "fds_flow.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdio>

#include "../flow_fixtures.h"

namespace {

using lumo::flow::FDSFlow;
namespace fx = flow_fixtures;

const cv::Size kSize(256, 192);

// The flow starts out empty, so runs made through this helper have no initial flow. Tests that
// need one call calc directly.
cv::Mat RunFds(FDSFlow& e, const fx::Pair& pr, std::vector<cv::Mat> masks = {}, cv::Mat motion = cv::Mat()) {
  cv::Mat flow;
  e.calc(pr.I0, pr.I1, flow, masks, motion);
  return flow;
}

TEST(FdsFlow, EndpointErrorOnKnownFields) {
  const double max_epe[3] = {0.35, 0.3, 0.15};
  const cv::Mat base = fx::TexturedImage(kSize, 7);
  const std::pair<const char*, fx::Offset> fields[] = {{"translation", fx::Translation(3.5f, -1.25f)},
                                                       {"rotation2deg", fx::Rotation(kSize, 2.f)},
                                                       {"zoom3pct", fx::Zoom(kSize, 1.03f)},
                                                       {"sinusoid", fx::Sinusoid(kSize, 2.f)},
                                                       {"belt", fx::Belt(kSize, 1.f, 7.f)}};
  for (const auto& [name, g] : fields) {
    fx::Pair pr = fx::Warp(base, g);
    for (int preset = 0; preset <= 2; ++preset) {
      // The warped pair is shared by the presets, but each gets a new engine so that nothing from
      // one run reaches the next.
      auto e = FDSFlow::create(preset);
      const double epe = fx::Epe(RunFds(*e, pr), pr.truth, 16);
      std::printf("%-13s preset %d: EPE %.3f\n", name, preset, epe);
      EXPECT_LT(epe, max_epe[preset]) << name << " preset " << preset;
    }
  }
}

TEST(FdsFlow, SizeErrorAndReplacedFlow) {
  cv::Mat tiny = fx::TexturedImage({11, 11}, 1), flow;
  try {
    FDSFlow::create(1)->calc(tiny, tiny, flow, cv::noArray(), cv::noArray());
    ADD_FAILURE();
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsBadSize);
    EXPECT_EQ(e.err, "The input image must have either width or height >= 12");
  }
  fx::Pair pr = fx::Warp(fx::TexturedImage({96, 64}, 2), fx::Translation(1.f, 0.5f));
  // The size is right but there is one channel instead of two, so the 4s must not be taken as an
  // initial flow and the matrix has to be replaced.
  cv::Mat one_channel(pr.I0.size(), CV_32F, cv::Scalar(4.f)), fresh;
  FDSFlow::create(1)->calc(pr.I0, pr.I1, one_channel, cv::noArray(), cv::noArray());
  FDSFlow::create(1)->calc(pr.I0, pr.I1, fresh, cv::noArray(), cv::noArray());
  EXPECT_EQ(one_channel.type(), CV_32FC2);
  EXPECT_EQ(cv::norm(one_channel, fresh, cv::NORM_INF), 0.0);
}

// The automatic level choice sets patch 8 under a stride of 16: the buffers hold its grid.
TEST(FdsFlow, StrideAboveTheChosenPatchStaysInsideTheBuffers) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({160, 120}, 4), fx::Translation(1.25f, -0.75f));
  auto e = FDSFlow::create(1);
  // The fields are written directly, so the border is raised by hand along with the patch size.
  e->patch_size = 32;
  e->border_size = 32;
  e->patch_stride = 16;
  e->use_row_analysis = true;
  const cv::Mat flow = RunFds(*e, pr);
  // The premise of the test: the level choice must have brought the patch back to 8, below the
  // stride of 16.
  ASSERT_EQ(e->patch_size, 8);
  for (const cv::Mat* m : {&e->Sx, &e->Sy, &e->I0xx_buf, &e->I0w_buf})
    EXPECT_GE(m->total(), static_cast<size_t>(e->hs * e->ws));
  EXPECT_GE(e->I0w_buf_aux.total(), static_cast<size_t>(e->h * e->ws));
  EXPECT_TRUE(cv::checkRange(flow));
  EXPECT_LT(fx::Epe(flow, pr.truth, 16), 0.3);
}

TEST(FdsFlow, BoundsPerLevelAndAcceptedPatchFlows) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({256, 128}, 9), fx::Translation(6.f, 1.f));
  auto e = FDSFlow::create(0);
  e->use_max_disparity = true;
  // The two vectors are the lower and the upper limit for x and y. At level 2 they are divided by
  // 16, so x runs from -32 / 16 = -2 to 16 / 16 = 1.
  e->disparity_bound_a = cv::Vec2f(-32.f, -8.f);
  e->disparity_bound_b = cv::Vec2f(16.f, 4.f);
  RunFds(*e, pr);
  ASSERT_EQ(e->finest_scale, 2);
  EXPECT_EQ(e->level_disparity_bound_a[2], cv::Vec2f(-2.f, -0.5f));
  EXPECT_EQ(e->level_disparity_bound_b[2], cv::Vec2f(1.f, 0.25f));
  const float* sx = e->Sx.ptr<float>();
  const float* sy = e->Sy.ptr<float>();
  // The true x shift of 6 is 1.5 at level 2, above the limit of 1, so the upper bound has work to
  // do. For y only the larger limit, 0.5, is checked on both sides.
  for (int k = 0; k < e->hs * e->ws; ++k) {
    ASSERT_LT(sx[k], 1.f);
    ASSERT_GT(sx[k], -2.f);
    ASSERT_LT(std::fabs(sy[k]), 0.5f);
  }
}

TEST(FdsFlow, StaticMotionBlendUsesTheReferenceFlow) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({96, 64}, 11), fx::Translation(1.5f, 0.5f));
  // Working on level 0 alone leaves no coarser level to take part, and a new engine for each call
  // keeps the two runs independent.
  auto single = [] {
    auto e = FDSFlow::create(0);
    e->finest_scale = 0;
    e->max_coarsest_scale = 0;
    return e;
  };
  cv::Mat init(pr.I0.size(), CV_32FC2, cv::Scalar(1.f, 0.25f));
  cv::Mat computed = init.clone(), blended = init.clone();
  single()->calc(pr.I0, pr.I1, computed, cv::noArray(), cv::noArray());
  single()->calc(pr.I0, pr.I1, blended, cv::noArray(), cv::Mat::zeros(pr.I0.size(), CV_8U));
  EXPECT_LT(cv::norm(blended, 0.98 * init + 0.02 * computed, cv::NORM_INF), 1e-4);
}

TEST(FdsFlow, DescentPeriodAndSmallDisparityRowsOverASequence) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({192, 128}, 5), fx::Translation(2.f, 1.f));
  auto e = FDSFlow::create(0);
  // With a period of 2, frames 0 and 2 run the descent and frames 1 and 3 skip it.
  e->descent_period = 2;
  e->use_row_analysis = true;
  for (int frame = 0; frame < 5; ++frame) {
    // A zero flow is handed in anew for every frame. Passing on the previous result would give the
    // frames without descent a good candidate, and they would no longer stay at zero.
    cv::Mat flow = cv::Mat::zeros(pr.I0.size(), CV_32FC2);
    e->calc(pr.I0, pr.I1, flow, cv::noArray(), cv::noArray());
    const double epe = fx::Epe(flow, pr.truth, 16);
    if (frame == 4) {
      // From here on every row is weighted (small disparity): not compared.
    } else if (frame % 2 == 0) {
      EXPECT_LT(epe, 0.35) << frame;
    } else {
      // No descent and only zero candidates: the flow stays at zero.
      EXPECT_LT(cv::norm(flow, cv::NORM_INF), 1e-6) << frame;
    }
    EXPECT_EQ(e->frame_count, frame + 1);
    // The row list is still empty after frames 0 to 2 and filled after frame 3, which is why frame
    // 4 is the first one it affects.
    EXPECT_EQ(e->small_disparity_rows.empty(), frame < 3) << frame;
  }
  // 2 px of shift is below cols / 12 at the finest level: every row is a small-disparity row.
  for (bool r : e->small_disparity_rows) EXPECT_TRUE(r);
}

TEST(FdsFlow, HintFlowPointsAndValues) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({128, 64}, 6), fx::Translation(1.f, 0.f));
  auto e = FDSFlow::create(1);
  // Fixing the levels at 1 and 2 makes the sizes predictable: 128 x 64 becomes 64 x 32 and then 32
  // x 16.
  e->finest_scale = 1;
  e->max_coarsest_scale = 2;
  e->use_temporal_median = true;
  e->use_hint_flow = true;
  e->hint_by_densi_mask = true;
  cv::Mat flow = cv::Mat::zeros(pr.I0.size(), CV_32FC2);
  e->calc(pr.I0, pr.I1, flow, cv::noArray(), cv::noArray());
  ASSERT_EQ(e->I0s[1].size(), cv::Size(64, 32));
  ASSERT_EQ(e->coarsest_scale, 2);
  // 15 x 7 patch centres plus the 2 x 2 blocks below the 7 x 3 coarser centres, once each.
  EXPECT_EQ(e->hint_points[1].size(), 168u);
  EXPECT_EQ(cv::countNonZero(e->densi_mask), 168);
  const cv::Mat &fine = e->initial_Ux[1], &coarse = e->initial_Ux[2];
  for (int y = 0; y < fine.rows; ++y)
    for (int x = 0; x < fine.cols; ++x)
      if (!e->densi_mask.at<uint8_t>(y, x)) ASSERT_EQ(fine.at<float>(y, x), 0.f);
  int checked = 0;
  for (const cv::Point& q : e->hint_points[2]) {
    // A coarse value is the mean of its 2 x 2 fine block, halved because a shift covers half as
    // many pixels at half the resolution.
    const float mean = 0.25f * (fine.at<float>(2 * q.y, 2 * q.x) + fine.at<float>(2 * q.y, 2 * q.x + 1) +
                                fine.at<float>(2 * q.y + 1, 2 * q.x) + fine.at<float>(2 * q.y + 1, 2 * q.x + 1));
    EXPECT_FLOAT_EQ(coarse.at<float>(q.y, q.x), 0.5f * mean);
    ++checked;
  }
  EXPECT_EQ(checked, 21);
  // Mean times total is the sum over the plane, which is then shared among the 21 hint points
  // only. A shift of 1 px at full size is 0.25 px at level 2.
  EXPECT_NEAR(cv::mean(coarse)[0] * coarse.total() / checked, 0.25, 0.1);  // half of the level's 0.5 px
}

TEST(FdsFlow, TemporalFilterKeepsItsFirstSizeAndZeroBinsWithoutBounds) {
  auto e = FDSFlow::create(1);
  e->use_temporal_median = true;
  fx::Pair a = fx::Warp(fx::TexturedImage({128, 96}, 1), fx::Translation(1.f, 0.f));
  fx::Pair b = fx::Warp(fx::TexturedImage({200, 160}, 2), fx::Translation(1.f, 0.f));
  RunFds(*e, a);
  auto filter = e->temporal_median_filter;
  ASSERT_TRUE(filter);
  RunFds(*e, b);
  // The same filter object must survive the change from 128 x 96 to 200 x 160.
  EXPECT_EQ(e->temporal_median_filter, filter);
  // Without bounds the filter has no bins and changes nothing.
  auto filtered = FDSFlow::create(1);
  filtered->use_temporal_median = true;
  EXPECT_EQ(cv::norm(RunFds(*filtered, b), RunFds(*FDSFlow::create(1), b), cv::NORM_INF), 0.0);
}

TEST(FdsFlow, ForwardBackwardAgreeAndThreadCountDoesNotMatter) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({192, 128}, 13), fx::Translation(2.5f, -1.5f));
  std::vector<cv::Mat> masks = {cv::Mat(pr.I0.size(), CV_8U, cv::Scalar(255)),
                                cv::Mat(pr.I0.size(), CV_8U, cv::Scalar(255))};
  masks[0](cv::Rect(0, 0, 20, 128)).setTo(0);
  // All three runs need the same settings, so that only direction or thread count differs between
  // them.
  auto configured = [] {
    auto e = FDSFlow::create(1);
    e->use_masked_ssd = true;
    e->use_row_analysis = true;
    return e;
  };
  cv::Mat fwd = RunFds(*configured(), pr, masks), single;
  // The reverse run swaps the masks as well, so each stays with its image. The pair is swapped
  // back because the single-threaded run below repeats the forward direction.
  std::swap(pr.I0, pr.I1);
  cv::Mat bwd = RunFds(*configured(), pr, {masks[1], masks[0]});
  std::swap(pr.I0, pr.I1);
  // The region starts at column 40, clear of the 20 columns masked out on the left, and stays 16
  // pixels away from the other borders.
  cv::Mat roi(fwd, cv::Rect(40, 16, 136, 96)), back(bwd, cv::Rect(40, 16, 136, 96));
  EXPECT_LT(cv::mean(cv::abs(roi + back))[0], 0.2);
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    single = RunFds(*configured(), pr, masks);
  }
  EXPECT_EQ(cv::norm(single, fwd, cv::NORM_INF), 0.0);
}

TEST(FdsFlow, KeptMasksAreDroppedWhenTheSizeChanges) {
  auto e = FDSFlow::create(1);
  cv::Mat a = fx::TexturedImage({128, 96}, 3);
  // All-zero masks on the first, smaller pair would alter the second result if they were kept. The
  // second run passes no masks and must equal that of a new engine.
  RunFds(*e, {a, a, cv::Mat()}, {cv::Mat::zeros(a.size(), CV_8U), cv::Mat::zeros(a.size(), CV_8U)});
  fx::Pair pr = fx::Warp(fx::TexturedImage({160, 120}, 4), fx::Translation(2.f, 1.f));
  EXPECT_EQ(cv::norm(RunFds(*e, pr), RunFds(*FDSFlow::create(1), pr), cv::NORM_INF), 0.0);
}

}  // namespace
