/*
 * Checks how one disparity per belt row becomes a dense flow for the left and right belt. The
 * tests write aveRowDis and the row flags directly, run the image or the video update, and read
 * either coarseFlow, whose cells stand for 10 by 10 belt pixels, or the full flowLeft. The video
 * update also depends on frameCount and on what the call before it stored, so the order of calls
 * matters there.
 */
#include <vector>

#include <gtest/gtest.h>

#include "dynamic_sticher.h"
#include "sticher_fixture.h"

namespace {

struct BeltFlow : testing::Test {
  zor::DynamicSticher s;
  void SetUp() override {
    belt_test::InitSticher(s);
    s.flowLeft.create(1080, 60);
    s.flowRight.create(1080, 60);
  }
  float Coarse(int row, int col) const { return s.coarseFlow(row, col)[0]; }
  // Right must be the exact negative of left, so the sum is compared with zero without a
  // tolerance.
  void ExpectMirror() const {
    cv::Mat sum;
    cv::add(s.flowLeft, s.flowRight, sum);
    EXPECT_EQ(cv::countNonZero(sum.reshape(1) != 0), 0);
  }
};

TEST_F(BeltFlow, RampWeightsAndWrap) {
  s.aveRowDis[58] = s.aveRowDis[59] = cv::Vec2f(100, 0);
  s.UpdateFlowMapAveForMergedPtdis2_Image();
  ASSERT_EQ(s.coarseFlow.size(), cv::Size(6, 108));
  // Past the last row centre the value falls by about 26 per coarse row, towards row 0, whose
  // disparity is zero here.
  const float expect[] = {100, 100, 98.05f, 72.08f, 46.10f, 20.13f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(Coarse(102 + i, 2), expect[i], 0.05) << "coarse row " << 102 + i;
  EXPECT_EQ(Coarse(0, 2), 0.f);
  EXPECT_EQ(Coarse(1, 2), 0.f);
  EXPECT_EQ(Coarse(104, 0), 0.f) << "outside the filling band";
  EXPECT_EQ(Coarse(104, 5), 0.f);
  EXPECT_NEAR(Coarse(104, 4), 98.05f, 0.05);
  ExpectMirror();
  // Segment 1: coarse rows 1, 2, 3 with weights 0, 0, 1.
  s.aveRowDis.assign(60, cv::Vec2f(0, 0));
  s.aveRowDis[1] = cv::Vec2f(10, 0);
  s.UpdateFlowMapAveForMergedPtdis2_Image();
  EXPECT_EQ(Coarse(2, 1), 0.f);
  EXPECT_EQ(Coarse(3, 1), 10.f);
}

TEST_F(BeltFlow, FillingBands) {
  // The expected columns run from floor(low * 6) up to, but not including, ceil(high * 6), clamped
  // to 0..6: 0.25 and 0.75 give 1 to 4, and 0.52 and 0.55 give 3 alone.
  struct Case {
    float low, high;
    std::vector<int> written;
  } cases[] = {{0.25f, 0.75f, {1, 2, 3, 4}}, {0.5f, 0.5f, {}}, {0.52f, 0.55f, {3}}, {-1.f, 2.f, {0, 1, 2, 3, 4, 5}}};
  // Equal rows make the interpolation constant, so a written cell holds exactly (3, 1).
  s.aveRowDis.assign(60, cv::Vec2f(3, 1));
  for (const Case& c : cases) {
    s.SetFlowFillingRange(c.low, c.high);
    s.UpdateFlowMapAveForMergedPtdis2_Image();
    std::vector<int> written;
    for (int col = 0; col < 6; ++col)
      if (s.coarseFlow(50, col) == cv::Vec2f(3, 1)) written.push_back(col);
    EXPECT_EQ(written, c.written) << c.low << " " << c.high;
    if (c.written.empty()) EXPECT_EQ(cv::countNonZero(s.flowLeft.reshape(1)), 0);
  }
}

TEST_F(BeltFlow, InvalidAndExcludedRows) {
  s.rowInvalidFlags.assign(60, true);
  s.aveRowDis.assign(60, cv::Vec2f(4, 0));
  s.UpdateFlowMapAveForMergedPtdis2_Image();
  EXPECT_EQ(cv::countNonZero(s.flowLeft.reshape(1)), 0) << "all rows invalid";

  // One valid row between invalid ones holds its value over both segments;
  // towards an excluded row it ramps to that row's zero.
  s.aveRowDis.assign(60, cv::Vec2f(0, 0));
  s.aveRowDis[30] = cv::Vec2f(5, 0);
  s.rowInvalidFlags[30] = false;
  s.excludedRows = {31};
  // The flags are emptied together with each change of the list, so the update cannot go by flags
  // set for an earlier list.
  s.excludedRowFlags.clear();
  s.UpdateFlowMapAveForMergedPtdis2_Image();
  for (int belt = 516; belt < 535; ++belt) EXPECT_FLOAT_EQ(s.flowLeft(belt, 30)[0], 5.f) << belt;
  EXPECT_NEAR(s.flowLeft(545, 30)[0], 0.f, 1e-6) << "ramps to the excluded row";
  s.excludedRows.clear();
  s.excludedRowFlags.clear();
  s.UpdateFlowMapAveForMergedPtdis2_Image();
  // 32 * 17 - 3 = 541 lies between belt row 534, still 5 above, and 545, which had reached 0 while
  // row 31 was excluded.
  EXPECT_FLOAT_EQ(s.flowLeft(32 * 17 - 3, 30)[0], 5.f) << "held across a row without a match";
  ExpectMirror();
}

TEST_F(BeltFlow, VideoAveragesWithThePreviousFrame) {
  for (int r = 0; r < 60; ++r) s.aveRowDis[r] = cv::Vec2f(r < 30 ? 2.f : -1.f, 0);
  s.frameCount = 0;
  s.UpdateFlowMapAveForMergedPtdis2();
  const cv::Mat first = s.flowLeft.clone();
  s.UpdateFlowMapAveForMergedPtdis2_Image();
  EXPECT_EQ(cv::norm(first, s.flowLeft, cv::NORM_INF), 0) << "a first frame averages with itself";

  s.frameCount = 1;
  s.aveRowDis.assign(60, cv::Vec2f(4, 0));
  s.UpdateFlowMapAveForMergedPtdis2();
  // Belt row 300 had 2 before, giving (2 + 4) / 2 = 3; belt row 800 had -1, giving 1.5.
  EXPECT_FLOAT_EQ(s.flowLeft(300, 30)[0], 3.f);
  EXPECT_FLOAT_EQ(s.flowLeft(800, 30)[0], 1.5f);
  ExpectMirror();

  // Rows invalid now but valid before keep the previous half.
  s.rowInvalidFlags.assign(60, true);
  s.frameCount = 2;
  s.UpdateFlowMapAveForMergedPtdis2();
  // The previous half is the row disparity 4 itself, not the averaged 3 that was written to the
  // flow.
  EXPECT_FLOAT_EQ(s.flowLeft(300, 30)[0], 4.f);
  s.frameCount = 3;
  s.UpdateFlowMapAveForMergedPtdis2();
  EXPECT_EQ(cv::countNonZero(s.flowLeft.reshape(1)), 0) << "invalid in both frames";
}

TEST_F(BeltFlow, TooSmallFlowsAreZero) {
  s.aveRowDis.assign(60, cv::Vec2f(4, 0));
  // Nine rows, and five columns further down, are less than one coarse cell of 10, so no flow can
  // be built; the 7s show that zeros are really written.
  s.flowLeft.create(9, 60);
  s.flowLeft.setTo(cv::Vec2f(7, 7));
  s.UpdateFlowMapAveForMergedPtdis2_Image();
  EXPECT_EQ(cv::countNonZero(s.flowLeft.reshape(1)), 0);
  EXPECT_EQ(s.flowRight.size(), cv::Size(60, 9));
  s.flowLeft.create(1080, 5);
  s.UpdateFlowMapAveForMergedPtdis2();
  EXPECT_EQ(cv::countNonZero(s.flowLeft.reshape(1)), 0);
}

}  // namespace
