// The per-frame step and its parts: flow blending over the nadir overlap, the map correction, the
// alpha index, belt intensity matching, frame input, map setters and the getters by layout.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlenderBGR.h"
#include "SeamlessBlenderNV12.h"
#include "log_lines.h"
#include "belt_sampling.h"
#include "optical_flow.h"
#include "seam_rig.h"

namespace zor {
namespace stitcher {
namespace {

// blendFlow pairs rows that lie 971 apart, here 51 to 55 with 1022 to 1026, and gives both rows of
// a pair one common flow. The weight shifts from row to row across the overlap, so a jump between
// the two ends of the belt is spread over five rows.
TEST(SeamFlow, BlendFlowEvensOutTheRowsSeenTwice) {
  SeamlessBlenderNV12 b;
  cv::Mat flow(1080, 3, CV_32FC2, cv::Scalar(0, 0));
  // The patch covers all five upper rows of the pairs and none of the lower ones. A merged value
  // is therefore the upper row's weight itself: at i = 2 it is 0.324 * 1 + 0.676 * 0 = 0.324, and
  // the second channel, which started at 2, gives 0.648.
  for (int j = 40; j < 70; ++j) flow.row(j).setTo(cv::Scalar(1, 2));
  cv::Mat before = flow.clone();
  b.blendFlow(flow, 2.f);
  const float v[5] = {0.047f, 0.139f, 0.324f, 0.509f, 0.695f};
  for (int i = 0; i < 5; ++i) {
    // The two rows are read from different columns on purpose: the input does not vary along a
    // row, so the result must not either.
    const cv::Vec2f a = flow.at<cv::Vec2f>(51 + i, 1), c = flow.at<cv::Vec2f>(1022 + i, 2);
    EXPECT_EQ(a, c) << i;
    EXPECT_NEAR(a[0], v[i], 2e-3) << i;
    EXPECT_NEAR(a[1], 2 * v[i], 4e-3) << i;
  }
  // Rows outside the pairs keep their flow.
  cv::Mat diff = flow != before;
  // Comparing a two-channel matrix gives a two-channel mask, and countNonZero takes one channel,
  // hence the reshape. The three ranges together with the ten paired rows cover all 1080 rows.
  EXPECT_EQ(cv::countNonZero(diff.rowRange(0, 51).reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(diff.rowRange(56, 1022).reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(diff.rowRange(1027, 1080).reshape(1)), 0);
}

// Each panorama pixel looks up its belt position, moves it by (1 - alpha) times the flow found
// there, and reads the fisheye map bilinearly at the new place. Pixels with alpha 0 or 1 lie
// outside the blend and must stay as they were.
TEST(SeamFlow, MapCorrectionMovesAlongTheOtherLensShare) {
  // Fisheye-to-belt map of 4 x 4: x = 0.1 + col / 100, y = 0.2 + row / 100; (1, 3) invalid.
  cv::Mat F(4, 4, CV_32FC2);
  // Both channels are linear in column and row, so a bilinear read at any fractional position has
  // an exact expected value: column 0.5 gives x = 0.105, row 1.5 gives y = 0.215.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) F.at<cv::Vec2f>(r, c) = cv::Vec2f(0.1f + c / 100.f, 0.2f + r / 100.f);
  // One invalid neighbour is enough to reject a read. Pixel 3 at (0.5, 2.5) draws on columns 0 and
  // 1 of rows 2 and 3, which include this element.
  F.at<cv::Vec2f>(3, 1) = cv::Vec2f(-20, -20);
  // Panorama of 1 x 5: alphas 0, 0.5, 1, 0.5, 0.25 at belt positions (1, 1), (1, 1), (1, 1), (0.5, 2.5), (2, 0).
  const cv::Mat A = (cv::Mat_<float>(1, 5) << 0.f, 0.5f, 1.f, 0.5f, 0.25f);
  cv::Mat L(1, 5, CV_32FC2);
  L.at<cv::Vec2f>(0, 0) = L.at<cv::Vec2f>(0, 1) = L.at<cv::Vec2f>(0, 2) = cv::Vec2f(1, 1);
  L.at<cv::Vec2f>(0, 3) = cv::Vec2f(0.5f, 2.5f);
  L.at<cv::Vec2f>(0, 4) = cv::Vec2f(2, 0);
  // A value the map cannot produce, so an output that still holds it was not written.
  const cv::Vec2f keep(9, 9);
  // One uniform flow and the five outputs it must give, with keep standing for a pixel that is
  // left alone.
  struct Case {
    cv::Scalar flow;
    cv::Vec2f out[5];
  } cases[] = {
      // Zero flow: the map at the pixel's own belt position; alpha 0 and 1 untouched, (3) touches
      // the invalid element.
      {{0, 0}, {keep, {0.11f, 0.21f}, keep, keep, {0.12f, 0.2f}}},
      // Flow (2, 0): half of it at alpha 0.5, three quarters at alpha 0.25 (clamped to the last column).
      {{2, 0}, {keep, {0.12f, 0.21f}, keep, keep, {0.13f, 0.2f}}},
      // Flow (0, -2): pixel 3 moves to row 1.5, clear of the invalid element.
      {{0, -2}, {keep, {0.11f, 0.2f}, keep, {0.105f, 0.215f}, {0.12f, 0.2f}}},
  };
  // Worked for flow (2, 0): pixel 1 goes from column 1 to 1 + 0.5 * 2 = 2 and reads x = 0.12;
  // pixel 4 goes from column 2 to 2 + 0.75 * 2 = 3.5, is held at column 3 and reads 0.13. With
  // flow (0, -2), pixel 4 would reach row -1.5 and is held at row 0.
  for (const Case& c : cases) {
    cv::Mat flow(4, 4, CV_32FC2, c.flow);
    cv::Mat out(1, 5, CV_32FC2, cv::Scalar(keep[0], keep[1]));
    SeamlessBlenderImpl::getLeftLineSphereMap(F, flow, A, L, out, 0);
    for (int x = 0; x < 5; ++x) {
      EXPECT_NEAR(out.at<cv::Vec2f>(0, x)[0], c.out[x][0], 1e-6) << c.flow << " " << x;
      EXPECT_NEAR(out.at<cv::Vec2f>(0, x)[1], c.out[x][1], 1e-6) << c.flow << " " << x;
    }
  }
  // Without a flow the positions are not moved; without a map nothing is written.
  cv::Mat out(1, 5, CV_32FC2, cv::Scalar(keep[0], keep[1]));
  // The right lens variant runs on the same inputs. An empty flow counts as zero movement, so
  // pixel 1 reads the map at (1, 1) as in the first case.
  SeamlessBlenderImpl::getRightLineSphereMap(F, cv::Mat(), A, L, out, 0);
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 1)[0], 0.11f, 1e-6);
  cv::Mat untouched(1, 5, CV_32FC2, cv::Scalar(keep[0], keep[1]));
  SeamlessBlenderImpl::getRightLineSphereMap(cv::Mat(), cv::Mat(), A, L, untouched, 0);
  EXPECT_EQ(untouched.at<cv::Vec2f>(0, 1), keep);
}

// Four pixels at a time, each pixel what it is alone (one column at a time): shares of 0, 1 and
// between, positions past the maps and not numbers, map values either side of 1e-8 and not
// numbers, with a flow and without, a tail.
TEST(SeamFlow, MapCorrectionOfFourPixelsIsEachPixelsOwn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The floats directly above and below 1e-8, to catch a validity test that uses the wrong side of
  // the limit or a different comparison in the grouped and the single path.
  const float tiny = std::nextafter(1e-8f, 1.f), below = std::nextafter(1e-8f, 0.f);
  cv::RNG rng(23);
  // One draw in four takes a special value, the others a uniform one between lo and hi. The
  // generator has a fixed seed, so a failure repeats with the same data.
  const auto pick = [&](std::initializer_list<float> special, float lo, float hi) {
    return rng.uniform(0, 4) == 0 ? *(special.begin() + rng.uniform(0, int(special.size()))) : rng.uniform(lo, hi);
  };
  cv::Mat F(9, 11, CV_32FC2), flow(9, 11, CV_32FC2);
  for (int r = 0; r < F.rows; ++r)
    for (int c = 0; c < F.cols; ++c) {
      F.at<cv::Vec2f>(r, c) = {pick({0.f, 1e-8f, tiny, below, nan, -1.f}, 0.f, 1.f),
                               pick({1e-8f, tiny, nan}, 0.f, 1.f)};
      flow.at<cv::Vec2f>(r, c) = {rng.uniform(-4.f, 4.f), rng.uniform(-4.f, 4.f)};
    }
  // 23 columns make five groups of four and a tail of three, so both paths run in each row. Belt
  // positions reach beyond the 11 by 9 map on every side.
  cv::Mat A(5, 23, CV_32F), L(5, 23, CV_32FC2);
  for (int r = 0; r < A.rows; ++r)
    for (int c = 0; c < A.cols; ++c) {
      A.at<float>(r, c) = pick({0.f, 1.f, nan, 0.5f}, 0.f, 1.f);
      L.at<cv::Vec2f>(r, c) = {pick({nan, -3.f, 40.f}, -1.f, 12.f), pick({nan, -3.f, 40.f}, -1.f, 10.f)};
    }
  for (const cv::Mat& f : {flow, cv::Mat()}) {
    // Both outputs start from the same fill, so a pixel skipped by one path and written by the
    // other shows up as a difference.
    cv::Mat all(A.size(), CV_32FC2, cv::Scalar(5, 6)), alone = all.clone();
    SeamlessBlenderImpl::getLeftLineSphereMap(F, f, A, L, all, 0);
    for (int c = 0; c < A.cols; ++c) {
      // The column is a header on the pixels of alone. The correction has to write into it in
      // place; a newly allocated output would leave alone at its fill value.
      cv::Mat column = alone.col(c);
      SeamlessBlenderImpl::getLeftLineSphereMap(F, f, A.col(c), L.col(c), column, 0);
    }
    // Bytes are compared, not values: NaN is unequal to itself, so a numeric comparison could not
    // confirm that both paths produced the same NaN.
    EXPECT_EQ(std::memcmp(all.data, alone.data, all.total() * all.elemSize()), 0) << (f.empty() ? "no flow" : "flow");
    // Guards against agreement by doing nothing: more than ten channel values must have left the
    // fill of 5 and 6.
    EXPECT_GT(cv::countNonZero(all.reshape(1) != 5 & all.reshape(1) != 6), 10);
  }
}

// Index 1 is chosen when flowX falls below t0 or flowY rises above t1 on a tested row between the
// render bounds, otherwise index 0. Each step below changes one value and keeps the earlier ones.
TEST(SeamFlow, AlphaIndexFromTheFlowsAtTheRenderBounds) {
  SeamlessBlenderNV12 b;
  b.flowX = cv::Mat(10, 8, CV_32FC2, cv::Scalar(0, 0));
  b.flowY = cv::Mat(10, 8, CV_32FC2, cv::Scalar(0, 0));
  b.renderBoundTop = 2;
  b.renderBoundBottom = 6;
  b.renderBoundLeft = 5;
  b.renderBoundRight = 3;
  b.lineAlphaEdgeBegin = 4;
  b.lineAlphaEdgeEnd = 3;
  b.lineAlphaEdgeWeight = 0.5f;  // t0 = (3 - 3) / 0.5 = 0, t1 = (5 - 4) / 0.5 = 2
  // flowX equals t0 = 0 exactly here, so reaching the limit is not enough; it has to be passed.
  EXPECT_EQ(b.chooseAlphaIndex(), 0);
  // 2.5 exceeds t1 = 2, and a single element is enough to switch.
  b.flowY.at<cv::Vec2f>(4, 4)[0] = 2.5f;
  EXPECT_EQ(b.chooseAlphaIndex(), 1);
  // A comparison with NaN is false, so an unusable flow value does not switch the index. It stays
  // in place, which means the later change to 1 comes from flowX alone.
  b.flowY.at<cv::Vec2f>(4, 4)[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(b.chooseAlphaIndex(), 0);
  b.flowX.at<cv::Vec2f>(7, 3)[0] = -1.f;  // below the tested rows
  EXPECT_EQ(b.chooseAlphaIndex(), 0);
  b.flowX.at<cv::Vec2f>(5, 3)[0] = -1.f;
  EXPECT_EQ(b.chooseAlphaIndex(), 1);
  // A top bound of -1 means that no bounds are set. The flow that gave index 1 a moment ago is
  // then not considered.
  b.renderBoundTop = -1;
  EXPECT_EQ(b.chooseAlphaIndex(), 0);
}

// The per-frame step tells its refusals apart by code: -11 for a flow engine that is unknown or
// not set up, -4 for a map of the wrong size, -10 for unusable input. A refusal must change
// neither the installed map nor the frame count.
TEST(SeamFlow, PerFrameStepRefusals) {
  auto f = rig::ready({11, OPTFLOWTYPE_DYNAMIC_STITCHER, SPEED_FAST, 400, 200});
  SeamlessBlenderImpl& b = rig::impl(*f);
  const cv::Mat grey(500, 1000, CV_8UC1, cv::Scalar(90));
  const cv::Mat before = b.fish2SphereMap.clone();
  // Calls the step directly, because setFrame reports its refusals as a plain -1, as the colour
  // pair below shows.
  auto code = [&](cv::InputArray in, cv::Mat& map) { return b.getOpFisheye2SphereMap(in, map, 1).code; };
  // The dynamic stitcher before its set-up.
  EXPECT_EQ(code(grey, b.fish2SphereMap), -11);
  EXPECT_EQ(cv::norm(before, b.fish2SphereMap, cv::NORM_INF), 0);
  ASSERT_EQ(f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  // One row more than the two lens maps stacked on each other. It is a separate matrix, so the
  // installed map plays no part in this refusal.
  cv::Mat tall(2 * b.mapHeight + 1, b.mapWidth, CV_32FC2, cv::Scalar(0, 0));
  EXPECT_EQ(code(grey, tall), -4);
  EXPECT_EQ(code(cv::Mat(500, 1000, CV_8UC3), b.fish2SphereMap), -10);
  EXPECT_EQ(code(cv::Mat(), b.fish2SphereMap), -10);
  // The split arrangement needs one image per lens, so a list of one and a single matrix are both
  // refused.
  b.fisheyeArrangement = FISHEYEARRANGEMENT_SPLIT;
  EXPECT_EQ(code(std::vector<cv::Mat>{grey}, b.fish2SphereMap), -10);
  EXPECT_EQ(code(grey, b.fish2SphereMap), -10);
  // The second lens is sampled as one channel too: a colour one was read as grey pixels and reported as done.
  const cv::Mat lens(500, 500, CV_8UC1, cv::Scalar(90)), colour(500, 500, CV_8UC3, cv::Scalar::all(90));
  EXPECT_EQ(code(std::vector<cv::Mat>{lens, colour}, b.fish2SphereMap), -10);
  EXPECT_EQ(f->setFrame(lens, colour), -1);
  EXPECT_EQ(cv::norm(before, b.fish2SphereMap, cv::NORM_INF), 0);
  // The arrangement has to go back before the next checks, or the single grey image would be
  // refused for its form and not for the engine type.
  b.fisheyeArrangement = FISHEYEARRANGEMENT_ONE_IMAGE;
  b.optflowType = static_cast<OPTFLOWTYPE>(7);
  EXPECT_EQ(code(grey, b.fish2SphereMap), -11);
  b.optflowType = OPTFLOWTYPE_DYNAMIC_STITCHER;
  // None of the refused calls above was counted; the count goes up with the accepted frame that
  // follows.
  EXPECT_EQ(b.frameCount, 0);
  EXPECT_EQ(code(grey, b.fish2SphereMap), 0);
  EXPECT_EQ(b.frameCount, 1);
  // A uniform frame measures no flow: the blend zone keeps its positions up to interpolation.
  EXPECT_LT(cv::norm(before, b.fish2SphereMap, cv::NORM_INF), 0.01);
}

TEST(SeamFlow, TwoAlphaSetsWithoutRenderBoundsUseTheFirst) {
  // Lens type 33 keeps two alpha sets; block flow sets no render bounds, so every frame picks 0.
  auto f = rig::ready({33, OPTFLOWTYPE_BLOCK_FLOW, SPEED_FAST, 400, 200}, NV12_CPU);
  SeamlessBlenderImpl& b = rig::impl(*f);
  ASSERT_TRUE(b.renderBoundFlag);
  ASSERT_EQ(b.sphereAlphas.size(), 2u);
  EXPECT_EQ(b.renderBoundTop, -1);
  // Index 1 is forced in the blender and in its template blender, so that the 0 found after the
  // frame is a choice made by the frame and not the starting value.
  b.templateBlender->setAlphaIndex(1);
  b.alphaIndex = 1;
  cv::Mat grey(500, 1000, CV_8UC1);
  cv::randu(grey, 0, 255);
  ASSERT_EQ(f->setFrame(grey), 0);
  EXPECT_EQ(f->getAlphaIndex(), 0);
  EXPECT_EQ(b.templateBlender->alphaIndex, 0);
  // Equal data pointers show that the template blender reads the first set itself and not a copy
  // of it.
  EXPECT_EQ(b.templateBlender->currentAlpha.data, b.sphereAlphas[0].data);
}

// A still has no predecessor to follow, so setImage leaves the engine's reset flag raised, while
// setFrame leaves it down and lets the sequence go on. Stills count as frames too.
TEST(SeamFlow, StillImagesRestartTheOpticalFlow) {
  auto f = rig::ready({11, OPTFLOWTYPE_DIS, SPEED_FAST, 400, 200}, NV12_CPU);
  SeamlessBlenderImpl& b = rig::impl(*f);
  const cv::Mat grey(500, 1000, CV_8UC1, cv::Scalar(90));
  // The flow engine works without the stitcher's set-up.
  EXPECT_EQ(f->setFrame(grey), 0);
  EXPECT_FALSE(b.opticalFlow->resetFlow);
  EXPECT_EQ(f->setImage(grey), 0);
  EXPECT_TRUE(b.opticalFlow->resetFlow);
  EXPECT_EQ(b.lineImageMasks.size(), 2u);
  EXPECT_EQ(b.frameCount, 2);
  // resetOpticalFlow rebuilds the engine with the kept masks; other engines are left alone.
  auto* engine = b.opticalFlow.get();
  f->resetOpticalFlow();
  EXPECT_NE(b.opticalFlow.get(), engine);
  EXPECT_EQ(b.opticalFlow->validRegionMasks.size(), 2u);
  // Only the type field changes; the engine object from before stays. resetOpticalFlow goes by the
  // field and must not replace it.
  b.optflowType = OPTFLOWTYPE_BLOCK_FLOW;
  engine = b.opticalFlow.get();
  f->resetOpticalFlow();
  EXPECT_EQ(b.opticalFlow.get(), engine);
}

TEST(BeltIntensity, RectMeanOfTheMiddleHalf) {
  const cv::Mat four = (cv::Mat_<uint8_t>(2, 2) << 0, 10, 20, 30);
  // The middle two of the four sorted values 0, 10, 20, 30 average (10 + 20) / 2 = 15.
  EXPECT_FLOAT_EQ(SeamlessBlenderImpl::calcRectMeanVal(four, {cv::Rect(0, 0, 2, 2)}), 15.f);
  // Rectangles outside or empty are left out, with a line each.
  float r = 0;
  const std::string log = logged([&] {
    // The second rectangle reaches column and row 3 of a 2 by 2 image and the third has no area.
    // The mean must come out as if the first stood alone.
    r = SeamlessBlenderImpl::calcRectMeanVal(four, {cv::Rect(0, 0, 2, 2), cv::Rect(1, 1, 2, 2), cv::Rect(0, 0, 0, 1)});
  });
  EXPECT_FLOAT_EQ(r, 15.f);
  EXPECT_NE(log.find("rect is out of range: rects[i].area=4, rects: 1 1 2 2"), std::string::npos);
  // An image that does not have one channel gives 0 and is not read as grey.
  EXPECT_FLOAT_EQ(SeamlessBlenderImpl::calcRectMeanVal(cv::Mat(2, 2, CV_8UC3), {cv::Rect(0, 0, 2, 2)}), 0.f);
}

// The grids are made for belts at half size, 30 by 20 here. Grid i covers the eight rows i - 4 to
// i + 3, and rows past either end continue at the other, because the belt closes on itself.
TEST(BeltIntensity, GridRowsWrapAroundTheBelt) {
  SeamlessBlenderNV12 b;
  b.beltHeight = 40;
  b.narrowBeltRect = cv::Rect(0, 0, 60, 40);
  std::vector<std::vector<cv::Rect>> grids;
  b.initGridsForBeltIntensityAdjust(cv::Mat(40, 60, CV_8UC1, cv::Scalar(255)), grids);
  const int hs = 20;
  ASSERT_EQ(grids.size(), static_cast<size_t>(hs));
  using R = std::vector<cv::Rect>;
  // Ws = 30: x from 15 - 10 to 15 + 10.
  EXPECT_EQ(grids[0], R({{5, hs - 4, 20, 4}, {5, 0, 20, 4}}));
  EXPECT_EQ(grids[4], R({{5, 0, 20, 8}}));
  // Rows 15 to 22 of 20: 15 to 19 stay and 20 to 22 become 0 to 2. The wrapped piece comes first
  // in the list, as in grid 0, and the comparison depends on that order.
  EXPECT_EQ(grids[hs - 1], R({{5, 0, 20, 3}, {5, hs - 5, 20, 5}}));
  // Without mask data the band alone limits the rectangles.
  b.initGridsForBeltIntensityAdjust(cv::Mat(), grids);
  EXPECT_EQ(grids[4], R({{5, 0, 20, 8}}));
}

// The belts are matched by raising the darker one; the brighter one is not lowered. Grids depend
// on the belt size and mask, not on the pixels, so one set serves all cases.
TEST(BeltIntensity, TheDarkerBeltIsLifted) {
  SeamlessBlenderNV12 b;
  b.beltHeight = 80;
  b.narrowBeltRect = cv::Rect(0, 0, 60, 80);
  std::vector<std::vector<cv::Rect>> grids;
  b.initGridsForBeltIntensityAdjust(cv::Mat(80, 60, CV_8UC1, cv::Scalar(255)), grids);
  cv::Mat texture(80, 60, CV_8UC1);
  // Values from 60 to 159 leave room for a shift of 10 either way without saturating at 0 or 255,
  // which would blur the expected gain.
  cv::randu(texture, 60, 160);
  struct Case {
    int leftShift, rightShift;
    int leftGain, rightGain;
  } cases[] = {{0, 0, 0, 0}, {0, -10, 0, 10}, {-10, 0, 10, 0}};
  for (const Case& c : cases) {
    cv::Mat left = texture + c.leftShift, right = texture + c.rightShift;
    const cv::Mat l0 = left.clone(), r0 = right.clone();
    b.adjustIntensityOfInputImage(left, right, grids);
    EXPECT_NEAR(cv::mean(left)[0] - cv::mean(l0)[0], c.leftGain, 0.6) << c.leftShift << " " << c.rightShift;
    EXPECT_NEAR(cv::mean(right)[0] - cv::mean(r0)[0], c.rightGain, 0.6) << c.leftShift << " " << c.rightShift;
    // The belt that needs no gain must be identical to its input, not just close in mean. With
    // equal belts this looks at the left one.
    EXPECT_EQ(c.leftGain == 0 ? cv::norm(left, l0, cv::NORM_INF) : cv::norm(right, r0, cv::NORM_INF), 0);
  }
  // Grids for another height: one line, nothing changed; under two rows nothing at all.
  cv::Mat left = texture.clone(), right = texture - 10;
  const cv::Mat r0 = right.clone();
  // Three grids against the 40 half-size rows of an 80-row belt. The right belt is 10 darker, so
  // it would be lifted if the mismatch were let through.
  std::vector<std::vector<cv::Rect>> wrong(3);
  EXPECT_NE(logged([&] { b.adjustIntensityOfInputImage(left, right, wrong); })
                .find("grids.size() != small_h, grids.size()=3, small_h=40"),
            std::string::npos);
  EXPECT_EQ(cv::norm(right, r0, cv::NORM_INF), 0);
  cv::Mat oneRowL(1, 60, CV_8UC1, cv::Scalar(100)), oneRowR(1, 60, CV_8UC1, cv::Scalar(50));
  b.adjustIntensityOfInputImage(oneRowL, oneRowR, {});
  EXPECT_EQ(oneRowR.at<uint8_t>(0, 0), 50);
}

TEST(SeamBelt, ColourBeltImagesAndOversampling) {
  auto f = rig::ready({11, OPTFLOWTYPE_DIS, SPEED_FAST, 400, 200}, NV12_CPU);
  SeamlessBlenderImpl& b = rig::impl(*f);
  const cv::Mat bgr(500, 1000, CV_8UC3, cv::Scalar(10, 90, 200));
  cv::Mat left, right;
  // One image for both lenses only takes the one-image frame, not this form.
  b.getBeltImages(bgr, bgr, left, right);
  EXPECT_TRUE(left.empty());
  b.fisheyeArrangement = static_cast<FISHEYEARRANGEMENT>(2);
  b.getBeltImages(bgr, bgr, left, right);
  ASSERT_EQ(left.size(), cv::Size(60, 1080));
  EXPECT_EQ(left.type(), CV_8UC3);
  // The result is a header on the blender's own colour buffer, not a copy. A caller that needs the
  // pixels beyond the next call has to clone them.
  EXPECT_EQ(left.data, b.leftColorBeltImage.data);
  // Where the lens sees the belt, the colour of the frame; the grey belts stay apart.
  EXPECT_EQ(left.at<cv::Vec3b>(540, 30), cv::Vec3b(10, 90, 200));
  EXPECT_EQ(right.at<cv::Vec3b>(540, 30), cv::Vec3b(10, 90, 200));
  EXPECT_NE(b.leftBeltImage.data, left.data);
  EXPECT_NE(logged([&] { b.getBeltImages(std::vector<cv::Mat>{}, std::vector<cv::Mat>{}, left, right); })
                .find("getBeltImageswrong input!"),
            std::string::npos);
  b.fisheyeArrangement = FISHEYEARRANGEMENT_ONE_IMAGE;

  // Accuracy level 1 renders the belt at full resolution and shrinks it.
  b.setBeltImgAccuracyLevel(1);
  const cv::Mat grey(500, 1000, CV_8UC1, cv::Scalar(77));
  ASSERT_EQ(f->setFrame(grey), 0);
  // The buffer is three times the belt in both directions: 3 * 60 = 180 and 3 * 1080 = 3240.
  EXPECT_EQ(b.leftBeltImageBuffer.size(), cv::Size(180, 3240));
  EXPECT_EQ(b.leftBeltImage.size(), cv::Size(60, 1080));
  EXPECT_EQ(b.leftBeltImage.at<uint8_t>(540, 30), 77);
  // A pixel the map marks invalid gets the fill value.
  cv::Mat small(2, 2, CV_8UC1, cv::Scalar(9));
  cv::Mat map(2, 2, CV_32FC2, cv::Scalar(0.5, 0.5));
  // An x of 0 marks the pixel invalid even though y is usable. The target starts at 9, so the 0
  // read below was written and not merely left over.
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(0, 0.5f);
  sampleBeltImage<cv::Vec<uint8_t, 1>>(cv::Mat(4, 4, CV_8UC1, cv::Scalar(200)), small, map);
  EXPECT_EQ(small.at<uint8_t>(0, 0), 200);
  EXPECT_EQ(small.at<uint8_t>(0, 1), 0);
}

TEST(SeamGetters, MapsAndAlphasByLayout) {
  auto f = rig::ready({11, OPTFLOWTYPE_DIS, SPEED_FAST, 8, 4});
  SeamlessBlenderImpl& b = rig::impl(*f);
  // A frame 10 wide and 20 high makes the half-pixel shift differ by axis: 0.5 / 10 = 0.05 in x
  // and 0.5 / 20 = 0.025 in y, so swapped axes would be noticed.
  b.setFisheyeSize(10, 20);
  b.fish2SphereMap.setTo(cv::Scalar(0, 0));
  b.fish2SphereMap.at<cv::Vec2f>(1, 2) = cv::Vec2f(0.25f, 0.5f);
  b.fish2SphereMap.at<cv::Vec2f>(4 + 1, 2) = cv::Vec2f(0.75f, 0.5f);
  b.fish2SphereMap.at<cv::Vec2f>(1, 0) = cv::Vec2f(0.f, 0.3f);
  b.fish2SphereMap.at<cv::Vec2f>(4 + 1, 0) = cv::Vec2f(0.6f, 0.3f);
  const float a = 0.5f / 10, c = 0.5f / 20;
  // Expected map values at row 1, column 2 for both lenses and at row 1, column 0 for the left.
  // Type 1 adds the half-pixel shift; type 2 first rescales x to the lens's own half, so left 0.25
  // * 2 and right (0.75 - 0.5) * 2 both become 0.5. The invalid point with x = 0 gets neither.
  struct Case {
    int type;
    cv::Vec2f left12, right12, left10;
  } cases[] = {
      {0, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.f, 0.3f}},
      {3, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.f, 0.3f}},
      {-1, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.f, 0.3f}},
      {1, {0.25f + a, 0.5f + c}, {0.75f + a, 0.5f + c}, {0.f, 0.3f}},
      {2, {0.5f + a, 0.5f + c}, {0.5f + a, 0.5f + c}, {0.f, 0.3f}},
  };
  for (const Case& k : cases) {
    cv::Mat l, r;
    f->getLeftMap(l, static_cast<MAPTYPE>(k.type));
    f->getRightMap(r, static_cast<MAPTYPE>(k.type));
    const bool wide = k.type == 1 || k.type == 2;
    EXPECT_EQ(l.cols, wide ? 9 : 8) << k.type;
    // Types 0, 3 and -1 hand out the stored map itself, so writing to the result would change the
    // blender. The wide types need an extra column and therefore their own memory.
    EXPECT_EQ(l.data == b.fish2SphereMap.data, !wide) << k.type;
    EXPECT_NEAR(cv::norm(l.at<cv::Vec2f>(1, 2) - k.left12), 0, 1e-6) << k.type;
    EXPECT_NEAR(cv::norm(r.at<cv::Vec2f>(1, 2) - k.right12), 0, 1e-6) << k.type;
    EXPECT_NEAR(cv::norm(l.at<cv::Vec2f>(1, 0) - k.left10), 0, 1e-6) << k.type;
    if (wide) {
      // The ninth column repeats the first, so that interpolation across the edge of the panorama
      // finds its neighbour.
      EXPECT_EQ(cv::norm(l.col(0), l.col(8), cv::NORM_INF), 0) << k.type;
      EXPECT_EQ(cv::norm(r.col(0), r.col(8), cv::NORM_INF), 0) << k.type;
    }
    cv::Mat alpha;
    f->getLeftTemplateAlpha(alpha, static_cast<MAPTYPE>(k.type));
    EXPECT_EQ(alpha.cols, wide ? 9 : 8);
  }
  // One alpha set: a list of one; anything but a matrix or a list is left alone.
  std::vector<cv::Mat> list;
  f->getLeftTemplateAlpha(list, MAPTYPE_STORED);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].data, b.leftTemplateAlpha.data);
  std::vector<float> other{3.f};
  f->getLeftTemplateAlpha(other, MAPTYPE_STORED);
  EXPECT_EQ(other, std::vector<float>{3.f});
}

TEST(SeamGetters, TwoAlphaSetsAndTheRefinedLeftAlpha) {
  auto f = rig::make({33, OPTFLOWTYPE_DYNAMIC_STITCHER, SPEED_FAST, 400, 200});
  // Both flags are set before init, which builds the alphas according to them.
  f->setDynamicAlphaFlag(true);
  f->setBlendUsingFisheyeMask(true);
  ASSERT_EQ(f->init(rig::offsetOf(33)).code, 0);
  SeamlessBlenderImpl& b = rig::impl(*f);
  ASSERT_EQ(b.sphereAlphas.size(), 2u);
  std::vector<cv::Mat> list;
  f->getLeftTemplateAlpha(list, MAPTYPE_WRAPPED_LENS);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].cols, 400);  // refined, without the wrap column
  EXPECT_EQ(list[1].cols, 401);
  EXPECT_EQ(cv::norm(list[1].colRange(0, 400), b.sphereAlphas[1](b.lensMapRects[0]), cv::NORM_INF), 0);
  // The flag is also consulted when the alphas are fetched: once it is off, the first entry is the
  // stored template alpha again, without a new init.
  b.dynamicAlphaFlag = false;
  std::vector<cv::Mat> plain;
  f->getLeftTemplateAlpha(plain, MAPTYPE_STORED);
  // The left lens lies at the top of the stacked alpha matrix, so its part and the whole set begin
  // at the same address.
  EXPECT_EQ(plain[0].data, b.leftTemplateAlpha.data);
  EXPECT_EQ(plain[1].data, b.sphereAlphas[1].data);
}

// In a map for separate lens images x runs from 0 to 1 per lens. For one image holding both side
// by side, x is halved and the second lens moved by 0.5: 0.4 becomes 0.2 on the left and 0.7 on
// the right.
TEST(SeamInput, StillWakeMapsAreConvertedForOneImage) {
  for (int arrangement : {0, 1}) {
    auto f = rig::make({11, OPTFLOWTYPE_DIS, SPEED_FAST, 8, 4});
    f->setFisheyeArrangement(static_cast<FISHEYEARRANGEMENT>(arrangement));
    ASSERT_EQ(f->init(rig::offsetOf(11)).code, 0);
    SeamlessBlenderImpl& b = rig::impl(*f);
    cv::Mat map(8, 8, CV_32FC2, cv::Scalar(0.4, 0.3));
    map.at<cv::Vec2f>(0, 0) = map.at<cv::Vec2f>(4, 0) = cv::Vec2f(0, 0);
    map.at<cv::Vec2f>(0, 1) = map.at<cv::Vec2f>(4, 1) = cv::Vec2f(0, 0.3f);
    f->setFisheye2SphereMapForStillWake(map);
    // The caller's matrix is converted in place and installed without a copy, so the caller, the
    // blender and the template blender share one memory.
    EXPECT_EQ(b.fish2SphereMap.data, map.data);
    EXPECT_EQ(b.templateBlender->fisheye2SphereMap.data, map.data);
    const bool one = arrangement == 0;
    EXPECT_EQ(map.at<cv::Vec2f>(1, 3), one ? cv::Vec2f(0.2f, 0.3f) : cv::Vec2f(0.4f, 0.3f));
    EXPECT_EQ(map.at<cv::Vec2f>(5, 3), one ? cv::Vec2f(0.7f, 0.3f) : cv::Vec2f(0.4f, 0.3f));
    EXPECT_EQ(map.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
    EXPECT_EQ(map.at<cv::Vec2f>(0, 1), cv::Vec2f(0, 0.3f));
    // With a y other than 0 the point counts as a real position at the left edge of its lens: 0 /
    // 2 + 0.5 = 0.5. The point (0, 0) is the mark for no position and is not moved.
    EXPECT_EQ(map.at<cv::Vec2f>(4, 1), one ? cv::Vec2f(0.5f, 0.3f) : cv::Vec2f(0, 0.3f));
  }
}

TEST(SeamInput, FrameFormsConvertOrRefuse) {
  auto f = rig::ready({11, OPTFLOWTYPE_DIS, SPEED_FAST, 400, 200}, BGR_CPU);
  SeamlessBlenderImpl& b = rig::impl(*f);
  const cv::Mat bgr(500, 1000, CV_8UC3, cv::Scalar(10, 90, 200)), bgra(500, 1000, CV_8UC4, cv::Scalar::all(80));
  // The two-channel image is never filled, since its type alone decides the outcome.
  const cv::Mat grey(500, 1000, CV_8UC1, cv::Scalar(90)), two(500, 1000, CV_8UC2);
  // One call on the shared blender with its return value. The line field works as a yes or no: the
  // loop looks for the timing text and compares its presence with line being set.
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    const char* line;  // expected on standard output, or nullptr for none
  } cases[] = {
      {"BGR still", [&] { return f->setImage(bgr); }, 0, "setImage time:"},
      {"BGRA still", [&] { return f->setImage(bgra); }, 0, "setImage time:"},
      {"grey still", [&] { return f->setImage(grey); }, -1, nullptr},
      {"two-channel still", [&] { return f->setImage(two); }, -1, nullptr},
      {"empty still", [&] { return f->setImage(cv::Mat()); }, -1, nullptr},
      {"BGR frame", [&] { return f->setFrame(bgr); }, 0, nullptr},
      {"grey frame", [&] { return f->setFrame(grey); }, 0, nullptr},
      {"BGRA frame", [&] { return f->setFrame(bgra); }, -1, nullptr},
      {"two-channel frame", [&] { return f->setFrame(two); }, -1, nullptr},
      {"list of three", [&] { return b.setImage(std::vector<cv::Mat>{bgr, two, two}, true); }, 0, nullptr},
      {"empty list", [&] { return b.setImage(std::vector<cv::Mat>{}, true); }, -1, nullptr},
      {"joined BGR pair", [&] { return b.setFrame(std::vector<cv::Mat>{bgr.colRange(0, 500), bgr.colRange(500, 1000)}); },
       -1, nullptr},
      {"joined grey pair",
       [&] { return b.setFrame(std::vector<cv::Mat>{grey.colRange(0, 500), grey.colRange(500, 1000)}); }, 0, nullptr},
      {"pair for one image", [&] { return f->setFrame(grey, grey); }, -1, nullptr},
  };
  for (const Case& c : cases) {
    int r = 0;
    testing::internal::CaptureStdout();
    r = c.call();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(out.find("setImage time:") != std::string::npos, c.line != nullptr) << c.what << ": " << out;
  }
  int r = 0;
  EXPECT_NE(logged([&] { r = b.setImage(cv::noArray(), false); }).find("setImagewrong input!"), std::string::npos);
  EXPECT_EQ(r, -1);
}

// The map holds a brightness factor for each frame pixel, read from a curve over the distance to
// the lens centre relative to the circle radius. Each lens has its own curve, and pixels outside
// both circles keep 1.
TEST(SeamInput, ColourAdjustMapFromTheLensCircles) {
  SeamlessBlenderNV12 b;
  b.setOffset(legacyOffset(11, 12, {0, 0, 0}, {0, 0, 0}, 100, 100));  // circles r 45 at (50, 50), (150, 50)
  cv::Mat map;
  b.calcFisheyeColorAdjustMap(map, 200, 100);
  ASSERT_EQ(map.size(), cv::Size(200, 100));
  EXPECT_FLOAT_EQ(map.at<float>(50, 50), 1.f);
  EXPECT_FLOAT_EQ(map.at<float>(50, 150), 1.f);
  SeamlessBlenderNV12 c;
  // The map height equals the image height given here, so centres and radii count directly in map
  // pixels: column 180 is 180 / 200 = 0.9 of the radius, and column 580 is (580 - 400) / 200 = 0.9
  // for the second lens.
  c.offsetImageHeights = {100};
  c.circleCenterX = {0.f, 400.f};
  c.circleCenterY = {0.f, 0.f};
  c.circleRadius = {200.f, 200.f};
  c.calcFisheyeColorAdjustMap(map, 800, 100);
  EXPECT_NEAR(map.at<float>(0, 180), 1.007041f, 1e-6);                      // 0.9 of the radius
  EXPECT_NEAR(map.at<float>(0, 201), 0.5f * (1.08617f + 1.105328f), 1e-6);  // 1.005
  EXPECT_FLOAT_EQ(map.at<float>(0, 202), 1.f);                              // 1.01: outside
  EXPECT_NEAR(map.at<float>(0, 580), 1.003658f, 1e-6);                      // curve B at 0.9
  // Odd width: the last column keeps 1.
  c.circleRadius = {1.f, 1.f};
  // Width 7 splits into two halves of three columns, and column 6 belongs to neither lens.
  c.calcFisheyeColorAdjustMap(map, 7, 100);
  EXPECT_FLOAT_EQ(map.at<float>(0, 6), 1.f);
  // An output that is not a plain matrix is left alone: it keeps its 3 columns and does not grow
  // to 7.
  cv::UMat gpu(3, 3, CV_32FC1, cv::Scalar(7));
  c.calcFisheyeColorAdjustMap(gpu, 7, 100);
  EXPECT_EQ(gpu.cols, 3);
}

// Before init there is no template blender to pass calls on to, so each call has to return without
// one. After init, cancelBlend leaves its request as -1 in the template blender's atomic state.
TEST(SeamInput, CancelAndSettersBeforeInitDoNothing) {
  SeamlessBlenderBGR b;
  b.cancelBlend();
  b.setRotation(cv::Mat::eye(3, 3, CV_32F));
  b.setTemplateAlpha(std::vector<cv::Mat>{});
  EXPECT_NE(logged([&] { b.setLogoImage(cv::Mat(2, 2, CV_8UC3)); }).find("before init"), std::string::npos);
  cv::Mat m;
  b.getLeftMap(m, MAPTYPE_WRAPPED_LENS);
  EXPECT_TRUE(m.empty());
  auto f = rig::ready({11, OPTFLOWTYPE_DIS, SPEED_FAST, 400, 200});
  rig::impl(*f).cancelBlend();
  EXPECT_EQ(rig::impl(*f).templateBlender->cancelState.load(), -1);
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
