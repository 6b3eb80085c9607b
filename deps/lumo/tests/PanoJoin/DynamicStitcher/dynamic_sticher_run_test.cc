/*
 * Runs the whole stitcher on synthetic belts and checks the flow it delivers. The belts carry one
 * known disparity in the upper half and another in the lower, so the flow can be compared with
 * plain numbers away from the split and the belt ends. Image mode (last argument 0) starts afresh
 * on each call, while video mode (1) carries frame count, match history and static rows from call
 * to call. The later tests cover runs without matching and the independence of the result from the
 * number of threads.
 */
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "belt_fixture.h"
#include "dynamic_sticher.h"
#include "sticher_fixture.h"

namespace {

using belt_test::InitSticher;

// Largest |flow x - expected| over the filling band of the rows [y0, y1).
float BandError(const cv::Mat& flow, int y0, int y1, float expected) {
  // Columns 15 to 44 are the middle half of a 60 pixel belt; outside them the flow is zero by
  // design and would count as an error.
  float worst = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 15; x < 45; ++x) worst = std::max(worst, std::fabs(flow.at<cv::Vec2f>(y, x)[0] - expected));
  return worst;
}

// The belts are shifted sideways only, so the expected vertical flow is zero.
float BandErrorY(const cv::Mat& flow, int y0, int y1) {
  float worst = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 15; x < 45; ++x) worst = std::max(worst, std::fabs(flow.at<cv::Vec2f>(y, x)[1]));
  return worst;
}

void ExpectMirror(const cv::Mat& left, const cv::Mat& right) {
  cv::Mat sum;
  cv::add(left, right, sum);
  EXPECT_EQ(cv::countNonZero(sum.reshape(1) != 0), 0);
}

TEST(DynamicSticherRun, ImageModeRecoversTwoLevels) {
  const cv::Mat tex = belt_test::Texture(60, 1080, 31);
  cv::Mat left, right;
  belt_test::MakeBelts(tex, 60, belt_test::TwoLevels(540, 2, -1), left, right);
  zor::DynamicSticher s;
  InitSticher(s);
  cv::Mat flowL(1080, 60, CV_32FC2), flowR(1080, 60, CV_32FC2);
  // Run smooths its inputs, so it gets copies; the originals serve for the comparison below and
  // for the second run.
  cv::Mat l = left.clone(), r = right.clone();
  s.Run(l, r, flowL, flowR, 0);
  EXPECT_EQ(s.frameCount, 0);
  // The ranges stay 60 rows clear of the split at 540, because the flow ramps between the two
  // levels there.
  EXPECT_LT(BandError(flowL, 60, 480, 2.f), 0.5f);
  EXPECT_LT(BandError(flowL, 600, 1000, -1.f), 0.5f);
  EXPECT_LT(BandErrorY(flowL, 60, 1000), 0.5f);
  ExpectMirror(flowL, flowR);
  EXPECT_EQ(flowL.at<cv::Vec2f>(300, 0), cv::Vec2f(0, 0)) << "outside the filling band";
  EXPECT_GT(cv::norm(l, left, cv::NORM_INF), 0) << "the belts are smoothed in place";

  // The same images again give the same flow.
  const cv::Mat first = flowL.clone();
  l = left.clone();
  r = right.clone();
  s.Run(l, r, flowL, flowR, 0);
  EXPECT_EQ(cv::norm(first, flowL, cv::NORM_INF), 0);
  EXPECT_EQ(s.frameCount, 0);
}

TEST(DynamicSticherRun, MultiResolutionRefinesAtTheHigherBelt) {
  const cv::Mat tex = belt_test::Texture(60, 1080, 32), hiTex = belt_test::Texture(180, 3240, 33);
  cv::Mat left, right, hiLeft, hiRight;
  belt_test::MakeBelts(tex, 60, belt_test::TwoLevels(540, 2, -1), left, right);
  // The higher belt is three times as large, so its shifts 7 and -3 correspond to 7 / 3 and -1 in
  // the pixels of the flow.
  belt_test::MakeBelts(hiTex, 180, belt_test::TwoLevels(1620, 7, -3), hiLeft, hiRight);
  zor::DynamicSticher s;
  InitSticher(s, 60, 1080, 180, 3240);
  cv::Mat flowL, flowR;
  s.Run(left, right, hiLeft, hiRight, flowL, flowR, 0);
  // An empty caller matrix does not receive the flow; the member holds it.
  EXPECT_TRUE(flowL.empty());
  EXPECT_LT(BandError(s.flowLeft, 60, 480, 7.f / 3), 0.5f);
  EXPECT_LT(BandError(s.flowLeft, 600, 1000, -1.f), 0.5f);
}

TEST(DynamicSticherRun, GreyBeltGivesZeroFlow) {
  cv::Mat left(1080, 60, CV_8UC1, cv::Scalar(128)), right = left.clone();
  zor::DynamicSticher s;
  InitSticher(s);
  // Filled with 5 beforehand, so zeros in the result prove that the pass wrote them.
  cv::Mat flowL(1080, 60, CV_32FC2, cv::Scalar(5, 5)), flowR(1080, 60, CV_32FC2);
  s.Run(left, right, flowL, flowR, 0);
  EXPECT_EQ(cv::countNonZero(s.texMask), 0);
  EXPECT_EQ(cv::countNonZero(flowL.reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(flowR.reshape(1)), 0);
}

TEST(DynamicSticherRun, TextureMasks) {
  // The belt is flat except for one vertical edge at column 30. Its direction decides whether
  // texture is found, and the blur switch decides whether the same rising edge also fills
  // detailMask.
  struct Case {
    int leftValue, rightValue;
    bool blur, textured, detail;
  } cases[] = {
      {200, 50, false, false, false},  // falling to the right: no gradient pixel
      {50, 200, false, true, false},
      {50, 200, true, true, true},
  };
  for (const Case& c : cases) {
    cv::Mat left(1080, 60, CV_8UC1, cv::Scalar(c.leftValue));
    left.colRange(30, 60).setTo(c.rightValue);
    cv::Mat right = left.clone(), flowL, flowR;
    zor::DynamicSticher s;
    s.Init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, c.blur, 60, 1080, -1, -1, 60, 7, 400.f / 1080);
    s.Run(left, right, flowL, flowR, 0);
    EXPECT_EQ(cv::countNonZero(s.texMask) > 0, c.textured) << c.leftValue << " blur " << c.blur;
    EXPECT_EQ(cv::countNonZero(s.detailMask) > 0, c.detail) << c.leftValue << " blur " << c.blur;
  }
}

// One video: the lower half moves from -1 to +1 px at frame 15.
struct Video {
  // The left belt is the same crop in each frame; the change at frame 15 shows in the right belt
  // alone.
  cv::Mat tex = belt_test::Texture(60, 1080, 34);
  void Frame(int index, cv::Mat& left, cv::Mat& right) const {
    belt_test::MakeBelts(tex, 60, belt_test::TwoLevels(540, 2, index < 15 ? -1 : 1), left, right);
  }
};

TEST(DynamicSticherRun, VideoTracksAChangeAndFindsStaticRows) {
  const Video video;
  zor::DynamicSticher s;
  InitSticher(s);
  cv::Mat flowL(1080, 60, CV_32FC2), flowR(1080, 60, CV_32FC2), left, right;
  for (int i = 0; i < 40; ++i) {
    video.Frame(i, left, right);
    s.Run(left, right, flowL, flowR, 1);
    EXPECT_EQ(s.frameCount, i + 1);
    if (i == 0) {
      // The history entry is 2 for a full match and 1 for a check of the earlier result; the first
      // frame has nothing to check and must match.
      for (int r = 2; r < 28; ++r) ASSERT_EQ(s.statusBuffs[r][0].back().first, 2) << "matched in the first frame";
      EXPECT_LT(BandError(flowL, 600, 1000, -1.f), 0.5f);
    }
    if (i == 1) EXPECT_EQ(s.statusBuffs[5][0].back().first, 1) << "checked in the second";
    if (i == 10) {
      int rows = 0;
      // Static rows can be judged here because the disparities have not changed yet: the jump
      // comes five frames later.
      for (int r = 0; r < 60; ++r) rows += s.staticRowFlags[r];
      EXPECT_GE(rows, 50) << "textured rows become static after ten steady frames";
    }
  }
  // Frames 15 to 39 give the stitcher 25 frames with the new disparity, enough to leave the static
  // state and match the lower rows again.
  EXPECT_LT(BandError(flowL, 60, 480, 2.f), 0.5f);
  EXPECT_LT(BandError(flowL, 600, 1000, 1.f), 0.5f) << "the new disparity within the re-match period";
  ExpectMirror(flowL, flowR);

  // Reset starts over with a full pass.
  s.Reset();
  EXPECT_EQ(s.frameCount, 0);
  // Reset keeps the coarse grid allocated at its size, so the next Run needs no new Init.
  EXPECT_EQ(s.coarseFlow.size(), cv::Size(6, 108));
  video.Frame(39, left, right);
  s.Run(left, right, flowL, flowR, 1);
  // A history of one entry shows that the 40 earlier frames are gone. Rows without any history are
  // passed over.
  for (int r = 2; r < 58; ++r)
    if (!s.statusBuffs[r].empty()) EXPECT_EQ(s.statusBuffs[r][0].size(), 1u) << "fresh history in row " << r;
  EXPECT_LT(BandError(flowL, 600, 1000, 1.f), 0.5f);
}

TEST(DynamicSticherRun, DisabledMatchingKeepsTheFlow) {
  const Video video;
  zor::DynamicSticher s;
  // The third argument is 1 here and 0 where matching is wanted. The caller's flow then keeps its
  // value 3, yet the video frame is still counted.
  s.Init(cv::Mat(), cv::Mat(), 1, 20, "", false, true, true, true, 60, 1080, -1, -1, 60, 7, 400.f / 1080);
  cv::Mat left, right, flowL(1080, 60, CV_32FC2, cv::Scalar(3, 0)), flowR(1080, 60, CV_32FC2);
  video.Frame(0, left, right);
  s.Run(left, right, flowL, flowR, 1);
  EXPECT_EQ(flowL.at<cv::Vec2f>(100, 30), cv::Vec2f(3, 0));
  EXPECT_EQ(s.frameCount, 1);

  // Flows the pass makes itself start at zero: with matching off, or after an Init that
  // built nothing, no flow update follows. Freed memory of the same size lies ready beneath.
  zor::DynamicSticher refused;
  // The row count is 0 where s has 60, which is why this Init builds nothing.
  refused.Init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, 60, 1080, -1, -1, 0, 7, 400.f / 1080);
  for (zor::DynamicSticher* made : {&s, &refused}) {
    // Several buffers of the flow's size are filled with huge values and freed, so a flow
    // allocated without being cleared would very likely show them.
    for (int k = 0; k < 4; ++k) cv::Mat(1080, 60, CV_32FC2, cv::Scalar(1e30f, -1e30f)).release();
    cv::Mat emptyL, emptyR;
    made->Run(left, right, emptyL, emptyR, 1);
    ASSERT_EQ(made->flowLeft.size(), cv::Size(60, 1080));
    ASSERT_EQ(made->flowRight.size(), cv::Size(60, 1080));
    EXPECT_EQ(cv::countNonZero(cv::Mat(made->flowLeft).reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(cv::Mat(made->flowRight).reshape(1)), 0);
  }
}

// Flows of an image and of a short video with the given parallelism.
std::vector<cv::Mat> Flows(size_t threads) {
  // The limit holds as long as this object lives, so it is created before any stitcher and ends
  // with the function, leaving the next call free to set its own.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::vector<cv::Mat> out;
  const Video video;
  cv::Mat left, right;
  zor::DynamicSticher image;
  InitSticher(image);
  cv::Mat flowL(1080, 60, CV_32FC2), flowR(1080, 60, CV_32FC2);
  video.Frame(0, left, right);
  image.Run(left, right, flowL, flowR, 0);
  // Run writes into the same flowL on later calls, so without a clone the stored entries would
  // share one buffer and compare the last frame with itself.
  out.push_back(flowL.clone());
  zor::DynamicSticher seq;
  InitSticher(seq);
  // The short range still includes the change at frame 15, so matching, checking and the jump run
  // under both thread counts.
  for (int i = 12; i < 20; ++i) {
    video.Frame(i, left, right);
    seq.Run(left, right, flowL, flowR, 1);
    out.push_back(flowL.clone());
  }
  return out;
}

TEST(DynamicSticherRun, OneThreadAndAllAgree) {
  const std::vector<cv::Mat> one = Flows(1), all = Flows(tbb::info::default_concurrency());
  ASSERT_EQ(one.size(), all.size());
  // The comparison is exact: splitting the rows over threads must not change a single value. Entry
  // 0 is the image flow, and entry i from 1 on is video frame 11 + i.
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(cv::norm(one[i], all[i], cv::NORM_INF), 0) << "frame " << i;
}

}  // namespace
