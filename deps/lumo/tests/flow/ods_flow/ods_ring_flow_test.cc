/*
 * Checks two dense flow engines, ODSFlow and RingFlow, on synthetic pairs: Warp yields two images
 * and their true flow, the engine computes its own, and Epe or a norm measures the gap. The
 * helpers Ods and Ring build a new engine for each call, so no engine state passes from one call
 * to the next. Tests that need masks, Reset or internals such as Loss hold an engine themselves.
 */
#include <gtest/gtest.h>

#include "../flow_fixtures.h"
#include "ods_flow.h"
#include "ring_flow.h"

namespace {

using lumo::flow::ODSFlow;
using lumo::flow::RingFlow;
namespace fx = flow_fixtures;

cv::Mat Ods(const cv::Mat& a, const cv::Mat& b, lumo::aError* err = nullptr) {
  cv::Mat flow;
  lumo::aError e = ODSFlow::Create()->Calc(a, b, flow);
  if (err) *err = e;
  return flow;
}

TEST(OdsFlow, IdenticalConstantOrMaskedImagesGiveZeroFlow) {
  cv::Mat tex = fx::TexturedImage({64, 48}, 1), flat(48, 64, CV_8U, cv::Scalar(90));
  lumo::aError err;
  EXPECT_EQ(cv::norm(Ods(tex, tex, &err), cv::NORM_INF), 0.0);
  EXPECT_EQ(err.code, 0);
  EXPECT_EQ(cv::norm(Ods(flat, flat), cv::NORM_INF), 0.0);

  fx::Pair pr = fx::Warp(tex, fx::Translation(1.f, 0.f));
  auto ods = ODSFlow::Create();
  // The pair really moves by one pixel, so zero flow here can only come from the two all-zero
  // masks, which have to be set before Calc.
  cv::Mat zero = cv::Mat::zeros(tex.size(), CV_8U), flow;
  EXPECT_EQ(ods->SetValidMask(zero, zero).code, 0);
  ods->Calc(pr.I0, pr.I1, flow);
  EXPECT_EQ(cv::norm(flow, cv::NORM_INF), 0.0);
}

TEST(OdsFlow, RejectedInputsLeaveTheOutput) {
  cv::Mat g = fx::TexturedImage({64, 48}, 2), colour;
  cv::cvtColor(g, colour, cv::COLOR_GRAY2BGR);
  struct Case {
    cv::Mat a, b;
  } cases[] = {{colour, g}, {cv::Mat(), g}, {g, cv::Mat()}, {g, colour}};
  for (const Case& c : cases) {
    // The 5x5 size and the value (3, 4) match no input, so a reallocated or cleared output would
    // show.
    cv::Mat flow(5, 5, CV_32FC2, cv::Scalar(3, 4));
    lumo::aError e = ODSFlow::Create()->Calc(c.a, c.b, flow);
    EXPECT_EQ(e.code, -10);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(e.module, "lumo");
    EXPECT_EQ(flow.size(), cv::Size(5, 5));
    EXPECT_EQ(flow.at<cv::Vec2f>(2, 2), cv::Vec2f(3, 4));
  }
}

TEST(OdsFlow, TranslationAndRepeatability) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({96, 72}, 3), fx::Translation(1.5f, -1.f));
  auto ods = ODSFlow::Create();
  cv::Mat a, b;
  ods->Calc(pr.I0, pr.I1, a);
  ods->Reset();
  ods->Calc(pr.I0, pr.I1, b);
  // The norm must be exactly zero: after Reset the first Calc may leave no trace in the second.
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  EXPECT_EQ(a.size(), pr.I0.size());
  EXPECT_LT(fx::Epe(a, pr.truth, 12), 0.6);
}

TEST(OdsFlow, SamplesPastTheLevelReadItsLastPixel) {
  lumo::flow::ODSFlowImpl ods;
  cv::Mat img = fx::TexturedImage({40, 30}, 9);
  ods.MakePyramid(img, img);
  const auto &g0x = ods.gradX0Pyr_[0], &g0y = ods.gradY0Pyr_[0], &g1x = ods.gradX1Pyr_[0], &g1y = ods.gradY1Pyr_[0];
  cv::Mat_<cv::Vec2f> prior(g0x.size(), cv::Vec2f(0, 0));
  // With a zero prior the penalty is lambda times the squared offset. From (39, 29) the offset (6,
  // 4.5) lands at (45, 33.5), beyond the 40x30 level, so the image term must equal the one at the
  // edge and the loss grows only by 0.00625 * 56.25, about 0.35.
  const float lambda = (10.f / 40) / 40;
  const float at_edge = ods.Loss(g0x, g0y, g1x, g1y, prior, 39, 29, cv::Vec2f(0, 0));
  EXPECT_FLOAT_EQ(ods.Loss(g0x, g0y, g1x, g1y, prior, 39, 29, cv::Vec2f(6.f, 4.5f)), at_edge + lambda * (36 + 20.25f));
  const float corner = ods.Loss(g0x, g0y, g1x, g1y, prior, 0, 0, cv::Vec2f(0, 0));
  EXPECT_FLOAT_EQ(ods.Loss(g0x, g0y, g1x, g1y, prior, 0, 0, cv::Vec2f(-3.f, -2.f)), corner + lambda * 13);
}

TEST(OdsFlow, NarrowImages) {
  cv::Mat eight = fx::TexturedImage({8, 40}, 4), seven = fx::TexturedImage({7, 40}, 4), flow;
  EXPECT_EQ(ODSFlow::Create()->Calc(eight, eight, flow).code, 0);
  // Width 7 ends in an exception, not in an error code as the rejected inputs above do.
  EXPECT_THROW(ODSFlow::Create()->Calc(seven, seven, flow), cv::Exception);
}

// A cv::Mat passed by value still shares its pixels and calc writes to flow, so callers hand in
// prior.clone() to keep the prior intact for comparison.
cv::Mat Ring(const cv::Mat& a, const cv::Mat& b, cv::Mat flow = cv::Mat(), const cv::Mat& mask = cv::Mat()) {
  RingFlow(RingFlow::kHintAny).calc(a, b, flow, mask);
  return flow;
}

TEST(RingFlow, IdenticalAndConstantImagesGiveNearZeroFlow) {
  cv::Mat tex = fx::TexturedImage({80, 64}, 5), flat(64, 80, CV_8U, cv::Scalar(120));
  for (const cv::Mat& img : {tex, flat}) {
    cv::Mat flow = Ring(img, img);
    ASSERT_EQ(flow.size(), img.size());
    ASSERT_EQ(flow.type(), CV_32FC2);
    // The descent step is always taken, so only a small drift away from zero.
    EXPECT_LT(cv::mean(cv::abs(flow))[0], 0.05);
  }
}

TEST(RingFlow, TranslationWithinTheSearchWindowAndOddSizes) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({121, 87}, 6), fx::Translation(3.f, 2.f));
  cv::Mat flow = Ring(pr.I0, pr.I1);
  EXPECT_EQ(flow.size(), pr.I0.size());
  EXPECT_LT(fx::Epe(flow, pr.truth, 12), 0.75);
}

TEST(RingFlow, StaticMaskKeepsNinetyPercentOfThePrior) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({80, 64}, 7), fx::Translation(2.f, 0.f));
  const cv::Mat prior(pr.I0.size(), CV_32FC2, cv::Scalar(-1.f, 1.f));
  cv::Mat plain = Ring(pr.I0, pr.I1), moving = Ring(pr.I0, pr.I1, prior.clone(), cv::Mat(pr.I0.size(), CV_8U, cv::Scalar(1)));
  // Mask 0 marks static pixels. If the search finds the true x flow of 2, the blend gives 0.9 * -1
  // + 0.1 * 2 = -0.7, which is 0.3 from the prior and inside the 0.35 bound.
  cv::Mat still = Ring(pr.I0, pr.I1, prior.clone(), cv::Mat::zeros(pr.I0.size(), CV_8U));
  // Every level and the output lean 90 % on the prior.
  EXPECT_LT(cv::norm(still, prior, cv::NORM_INF), 0.35);
  EXPECT_GT(cv::norm(moving, prior, cv::NORM_INF), 1.0);
  // Without a mask the incoming flow is ignored.
  EXPECT_EQ(cv::norm(Ring(pr.I0, pr.I1, prior.clone()), plain, cv::NORM_INF), 0.0);
}

TEST(RingFlow, HintOutsideTheTableStartsFromZero) {
  cv::Mat I0 = fx::TexturedImage({40, 40}, 8), flow = cv::Mat::ones(40, 40, CV_32FC2);
  // The flow starts as ones, so the zeros expected below must have been written by
  // adjustInitialFlow.
  RingFlow none(static_cast<RingFlow::DirectionHint>(9));
  cv::Mat a, b;
  cv::resize(I0, a, cv::Size(20, 20));
  none.adjustInitialFlow(a, a, flow, none.hint_);
  EXPECT_EQ(cv::norm(flow, cv::NORM_INF), 0.0);
  // The patch error favours zero motion by 0.8 and grows with the offset.
  cv::Mat f;
  a.convertTo(f, CV_32F, 1 / 255.0);
  EXPECT_EQ(RingFlow::computePatchError(f, 5, 5, f, 5, 5), 0.f);
}

}  // namespace
