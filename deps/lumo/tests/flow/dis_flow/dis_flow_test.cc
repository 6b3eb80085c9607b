/*
 * Runs the dense inverse search on textured pairs warped by known offset fields and measures the
 * mean endpoint error, beside OpenCV's own engine at the same preset. The other tests pin down
 * refused inputs, the choice of pyramid levels, buffer sizes, masks, blending with an initial flow
 * and independence from the thread count. The flow argument of calc is both input and output, so
 * tests hand in an empty matrix or a clone depending on whether an initial flow is wanted.
 * Comparisons use a new engine for each run, except where state kept between calls is the subject.
 * Internal fields are read by casting the engine to its implementation class.
 */
#include "dis_flow.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <opencv2/video/tracking.hpp>

#include "../flow_fixtures.h"
#include "dis_flow_impl.h"

namespace {

using lumo::flow::DISOpticalFlow;
using lumo::flow::DISOpticalFlowImpl;
namespace fx = flow_fixtures;

const cv::Size kSize(256, 192);

// The offset g goes to Warp, which yields both the image pair and the true flow that the error is
// measured against.
struct FieldCase {
  const char* name;
  fx::Offset g;
};

// Bounds of the mean endpoint error per preset (0, 1, 2), and the margin over the reference.
const double kMaxEpe[3] = {0.35, 0.3, 0.15};
const double kReferenceMargin = 0.05;

// All but the translation are built for kSize, so the base image has to have that size. A field
// added here is run at all three presets.
std::vector<FieldCase> Fields() {
  return {{"translation", fx::Translation(3.5f, -1.25f)},
          {"rotation2deg", fx::Rotation(kSize, 2.f)},
          {"zoom3pct", fx::Zoom(kSize, 1.03f)},
          {"sinusoid", fx::Sinusoid(kSize, 2.f)},
          {"belt", fx::Belt(kSize, 1.f, 7.f)}};
}

// A new engine and an empty flow mean that no masks, initial flow or buffers carry over between
// cases.
cv::Mat RunOurs(int preset, const cv::Mat& I0, const cv::Mat& I1) {
  auto dis = DISOpticalFlow::create(preset);
  cv::Mat flow;
  dis->calc(I0, I1, flow, cv::noArray(), cv::noArray());
  return flow;
}

cv::Mat RunReference(int preset, const cv::Mat& I0, const cv::Mat& I1) {
  auto ref = cv::DISOpticalFlow::create(preset);
  cv::Mat flow;
  ref->calc(I0, I1, flow);
  return flow;
}

// Against known fields, and beside the library's own dense inverse search at the same preset.
TEST(DisFlow, EndpointErrorOnKnownFieldsBesideReference) {
  const cv::Mat base = fx::TexturedImage(kSize, 7);
  for (const FieldCase& fc : Fields()) {
    fx::Pair pr = fx::Warp(base, fc.g);
    for (int preset = 0; preset <= 2; ++preset) {
      const double ours = fx::Epe(RunOurs(preset, pr.I0, pr.I1), pr.truth, 16);
      const double ref = fx::Epe(RunReference(preset, pr.I0, pr.I1), pr.truth, 16);
      // Both figures are printed before the checks, so they can be read when the bounds hold too.
      // The relative bound can be the tighter one: with a reference of 0.05 at preset 2, ours must
      // stay below 0.10 although the fixed limit is 0.15.
      std::printf("%-13s preset %d: EPE %.3f, reference %.3f\n", fc.name, preset, ours, ref);
      EXPECT_LT(ours, ref + kReferenceMargin) << fc.name << " preset " << preset;
      EXPECT_LT(ours, kMaxEpe[preset]) << fc.name << " preset " << preset;
    }
  }
}

// Sizes at and under the limit. 12 x 12 is accepted, and one long side does not make up for a side
// of 7, as 100 x 7 and 7 x 100 are refused like 11 x 11.
TEST(DisFlow, SizeRules) {
  struct Case {
    cv::Size size;
    bool ok;
  } cases[] = {{{12, 12}, true}, {{11, 11}, false}, {{100, 7}, false}, {{7, 100}, false}};
  for (const Case& c : cases) {
    auto dis = DISOpticalFlow::create(1);
    cv::Mat I0 = fx::TexturedImage(c.size, 3), I1 = I0.clone(), flow;
    if (c.ok) {
      dis->calc(I0, I1, flow, cv::noArray(), cv::noArray());
      EXPECT_EQ(flow.size(), c.size);
      EXPECT_EQ(dis->getFinestScale(), 0);
      EXPECT_EQ(dis->getPatchSize(), 8);
    } else {
      try {
        dis->calc(I0, I1, flow, cv::noArray(), cv::noArray());
        // Reached only when calc returns normally, since without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << c.size;
      } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsBadSize);
        EXPECT_EQ(e.err, "The input image must have either width or height >= 12");
        EXPECT_EQ(e.func, "calc");
      }
    }
  }
}

TEST(DisFlow, AutomaticLevelChoiceAndCap) {
  auto dis = DISOpticalFlow::create(1);
  auto* impl = static_cast<DISOpticalFlowImpl*>(dis.get());
  // The cap of 1 does not decide this case: the automatic choice below ends at level 3. In the
  // second half, with the finest level set to 0, a cap of 0 does hold.
  dis->setMaxCoarsestScale(1);
  cv::Mat I0 = fx::TexturedImage({1920, 64}, 5), flow;
  dis->calc(I0, I0, flow, cv::noArray(), cv::noArray());
  // The width alone would pick level 6, which a 64-row image cannot hold: bounded to 3.
  EXPECT_EQ(impl->coarsest_scale, 3);
  EXPECT_LE(impl->finest_scale, impl->coarsest_scale);
  // Identical images must give a flow of exactly zero. The reshape to one channel is needed
  // because countNonZero takes single-channel input only.
  EXPECT_EQ(cv::countNonZero(flow.reshape(1) != 0), 0);

  auto capped = DISOpticalFlow::create(1);
  capped->setFinestScale(0);
  capped->setMaxCoarsestScale(0);
  cv::Mat J = fx::TexturedImage({64, 48}, 6);
  capped->calc(J, J, flow, cv::noArray(), cv::noArray());
  EXPECT_EQ(static_cast<DISOpticalFlowImpl*>(capped.get())->coarsest_scale, 0);
}

// Patch 32 and stride 16 pass the stride check, but on 160 x 120 the levels are chosen
// from the width with patch 8: the sparse buffers must still hold that grid.
TEST(DisFlow, StrideAboveTheChosenPatchStaysInsideTheBuffers) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({160, 120}, 4), fx::Translation(1.25f, -0.75f));
  auto dis = DISOpticalFlow::create(0);
  dis->setPatchSize(32);
  dis->setPatchStride(16);
  cv::Mat flow = cv::Mat::zeros(pr.I0.size(), CV_32FC2);
  dis->calc(pr.I0, pr.I1, flow, cv::noArray(), cv::noArray());
  const auto* impl = static_cast<DISOpticalFlowImpl*>(dis.get());
  // These two checks guard the premise: calc must have replaced patch size 32 by 8 while the
  // stride stayed 16. Otherwise the buffer checks below would pass without covering the case.
  ASSERT_EQ(impl->patch_size, 8);
  ASSERT_GT(impl->patch_stride, impl->patch_size);
  // The sparse buffers hold one entry per patch, hs rows of ws. The auxiliary buffer checked after
  // them needs ws entries for each of the level's h rows.
  for (const cv::Mat* m : {&impl->Sx, &impl->Sy, &impl->I0xx_buf, &impl->I0y_buf})
    EXPECT_GE(m->total(), static_cast<size_t>(impl->hs * impl->ws));
  EXPECT_GE(impl->I0xx_buf_aux.total(), static_cast<size_t>(impl->h * impl->ws));
  // checkRange fails on NaN and infinity, which values read from outside a buffer could bring into
  // the flow.
  EXPECT_TRUE(cv::checkRange(flow));
  EXPECT_LT(fx::Epe(flow, pr.truth, 16), 0.3);
}

TEST(DisFlow, PreconditionErrors) {
  cv::Mat g = fx::TexturedImage({64, 48}, 1), colour, other = fx::TexturedImage({64, 40}, 1);
  cv::cvtColor(g, colour, cv::COLOR_GRAY2BGR);
  // A 64-column view into an 80-column image keeps the parent's row step, so it has the right size
  // and type but is not continuous.
  cv::Mat wide = fx::TexturedImage({80, 48}, 1), strided = wide(cv::Rect(0, 0, 64, 48));
  struct Case {
    cv::Mat a, b;
    int stride;
    const char* text;
  } cases[] = {
      {colour, g, 4, "!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1"},
      {g, cv::Mat(), 4, "!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1"},
      {g, other, 4, "I0.sameSize(I1)"},
      {strided, g, 4, "I0.isContinuous()"},
      {g, strided, 4, "I1.isContinuous()"},
      {g, g, 9, "patch_stride <= patch_size"},
  };
  // The expected text is the condition as spelled in the assertion, so rewording a check in calc
  // breaks this test. Order matters as well: an empty second image also fails the size match, and
  // must be reported by the emptiness check first.
  for (const Case& c : cases) {
    auto dis = DISOpticalFlow::create(1);
    dis->setPatchStride(c.stride);
    cv::Mat flow;
    try {
      dis->calc(c.a, c.b, flow, cv::noArray(), cv::noArray());
      ADD_FAILURE() << c.text;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.text);
    }
  }
}

// The border is the larger of its current value and the patch size: patch 4 leaves it at 16, patch
// 24 lifts it to 24.
TEST(DisFlow, PatchSizeRaisesButNeverLowersBorder) {
  auto dis = DISOpticalFlow::create(1);
  auto* impl = static_cast<DISOpticalFlowImpl*>(dis.get());
  dis->setPatchSize(4);
  EXPECT_EQ(impl->border_size, 16);
  dis->setPatchSize(24);
  EXPECT_EQ(impl->border_size, 24);
}

// One level only, no refinement: the output is the level's flow itself.
std::shared_ptr<DISOpticalFlow> SingleLevel() {
  auto dis = DISOpticalFlow::create(0);
  dis->setFinestScale(0);
  dis->setMaxCoarsestScale(0);
  return dis;
}

TEST(DisFlow, InitialFlowUsedOrReplacedAndStaticMotionBlend) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({96, 64}, 11), fx::Translation(1.5f, 0.5f));
  cv::Mat init(pr.I0.size(), CV_32FC2, cv::Scalar(1.f, 0.25f));

  // Each run gets its own clone because calc overwrites the initial flow with its result.
  cv::Mat computed = init.clone();
  SingleLevel()->calc(pr.I0, pr.I1, computed, cv::noArray(), cv::noArray());

  cv::Mat blended = init.clone(), zero_motion = cv::Mat::zeros(pr.I0.size(), CV_8U);
  SingleLevel()->calc(pr.I0, pr.I1, blended, cv::noArray(), zero_motion);
  // Where the motion mask is zero, the result keeps 98 percent of the initial flow. With a
  // computed x of 1.5 and an initial x of 1, that is 0.98 + 0.03 = 1.01.
  cv::Mat expected = 0.98 * init + 0.02 * computed;
  EXPECT_LT(cv::norm(blended, expected, cv::NORM_INF), 1e-4);

  // A flow of another type is replaced, with I1's size, and gives no candidates.
  cv::Mat wrong(10, 10, CV_32FC1, cv::Scalar(5)), fresh;
  SingleLevel()->calc(pr.I0, pr.I1, wrong, cv::noArray(), cv::noArray());
  SingleLevel()->calc(pr.I0, pr.I1, fresh, cv::noArray(), cv::noArray());
  EXPECT_EQ(wrong.type(), CV_32FC2);
  EXPECT_EQ(wrong.size(), pr.I1.size());
  EXPECT_EQ(cv::norm(wrong, fresh, cv::NORM_INF), 0.0);

  // A motion mask without any initial flow has nothing to blend with: no change.
  cv::Mat with_motion;
  SingleLevel()->calc(pr.I0, pr.I1, with_motion, cv::noArray(), zero_motion);
  EXPECT_EQ(cv::norm(with_motion, fresh, cv::NORM_INF), 0.0);
}

TEST(DisFlow, SizeChangeDropsKeptMasksAndInitialFlow) {
  auto dis = DISOpticalFlow::create(1);
  cv::Mat a = fx::TexturedImage({128, 96}, 2), flow(a.size(), CV_32FC2, cv::Scalar(0, 0));
  std::vector<cv::Mat> masks = {cv::Mat(a.size(), CV_8U, cv::Scalar(255)), cv::Mat(a.size(), CV_8U, cv::Scalar(255))};
  dis->calc(a, a, flow, masks, cv::noArray());
  cv::Mat b = fx::TexturedImage({200, 120}, 3), out, fresh;
  fx::Pair pr = fx::Warp(b, fx::Translation(2.f, 1.f));
  // The zero motion mask makes leftovers visible: an initial flow kept from the first call would
  // pull this result towards it, and it would differ from that of a new engine.
  dis->calc(pr.I0, pr.I1, out, cv::noArray(), cv::Mat::zeros(b.size(), CV_8U));
  DISOpticalFlow::create(1)->calc(pr.I0, pr.I1, fresh, cv::noArray(), cv::noArray());
  EXPECT_EQ(cv::norm(out, fresh, cv::NORM_INF), 0.0);
}

// Only a list of exactly two masks counts; one or three give the same flow as none. With static
// masks, which is how a new engine starts, the first pair stays in force for later calls.
TEST(DisFlow, MasksTakeEffectOnlyAsAPairAndStayWhileStatic) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({128, 96}, 4), fx::Translation(2.f, 0.f));
  cv::Mat full(pr.I0.size(), CV_8U, cv::Scalar(255)), left = cv::Mat::zeros(pr.I0.size(), CV_8U);
  left(cv::Rect(0, 0, 64, 96)).setTo(255);
  auto run = [&](std::shared_ptr<DISOpticalFlow> dis, std::vector<cv::Mat> masks) {
    cv::Mat flow;
    dis->calc(pr.I0, pr.I1, flow, masks, cv::noArray());
    return flow;
  };
  cv::Mat none = run(DISOpticalFlow::create(1), {});
  EXPECT_EQ(cv::norm(run(DISOpticalFlow::create(1), {left}), none, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(run(DISOpticalFlow::create(1), {left, left, left}), none, cv::NORM_INF), 0.0);
  cv::Mat with_left = run(DISOpticalFlow::create(1), {left, left});
  EXPECT_GT(cv::norm(with_left, none, cv::NORM_INF), 0.0);

  auto kept = DISOpticalFlow::create(1);
  run(kept, {left, left});
  // The full masks are ignored here because the engine still uses the left-half pair from its
  // first call. Once static masks are switched off, the next call takes the new pair.
  EXPECT_EQ(cv::norm(run(kept, {full, full}), with_left, cv::NORM_INF), 0.0);
  kept->setStaticMasks(false);
  EXPECT_EQ(cv::norm(run(kept, {full, full}), run(DISOpticalFlow::create(1), {full, full}), cv::NORM_INF), 0.0);
}

TEST(DisFlow, AcceptedPatchFlowsStayWithinLevelBounds) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({256, 128}, 9), fx::Translation(6.f, 3.f));
  auto dis = DISOpticalFlow::create(0);
  auto* impl = static_cast<DISOpticalFlowImpl*>(dis.get());
  // The true shift of (6, 3) is (1.5, 0.75) at level 2, well beyond the bounds there, so the
  // limits really come into play.
  dis->setMaxDisparity(8.f, 2.f);
  cv::Mat flow;
  dis->calc(pr.I0, pr.I1, flow, cv::noArray(), cv::noArray());
  ASSERT_EQ(impl->finest_scale, 2);
  // At level 2 the bounds are the given values divided by 16: 8 / 16 = 0.5 and 2 / 16 = 0.125.
  EXPECT_FLOAT_EQ(impl->level_max_disparity[2][0], 0.5f);
  EXPECT_FLOAT_EQ(impl->level_max_disparity[2][1], 0.125f);
  const float* sx = impl->Sx.ptr<float>();
  const float* sy = impl->Sy.ptr<float>();
  for (int k = 0; k < impl->hs * impl->ws; ++k) {
    ASSERT_LE(std::fabs(sx[k]), 0.5f + 1e-6f);
    ASSERT_LE(std::fabs(sy[k]), 0.125f + 1e-6f);
  }
}

TEST(DisFlow, ForwardAndBackwardAgreeAndThreadCountDoesNotMatter) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({192, 128}, 13), fx::Translation(2.5f, -1.5f));
  cv::Mat fwd, bwd, single;
  DISOpticalFlow::create(1)->calc(pr.I0, pr.I1, fwd, cv::noArray(), cv::noArray());
  DISOpticalFlow::create(1)->calc(pr.I1, pr.I0, bwd, cv::noArray(), cv::noArray());
  // Forward and backward flow should cancel out. The outer 16 pixels are left out, as content
  // there may have moved out of the other image.
  cv::Mat roi(fwd, cv::Rect(16, 16, 160, 96)), back(bwd, cv::Rect(16, 16, 160, 96));
  EXPECT_LT(cv::mean(cv::abs(roi + back))[0], 0.2);
  {
    // The limit lasts as long as this object, so the inner scope confines it to the
    // single-threaded run. The result must match the parallel one bit for bit.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    DISOpticalFlow::create(1)->calc(pr.I0, pr.I1, single, cv::noArray(), cv::noArray());
  }
  EXPECT_EQ(cv::norm(single, fwd, cv::NORM_INF), 0.0);
}

TEST(DisFlow, CollectGarbageKeepsTheEngineUsable) {
  fx::Pair pr = fx::Warp(fx::TexturedImage({96, 64}, 21), fx::Translation(1.f, 1.f));
  auto dis = DISOpticalFlow::create(1);
  cv::Mat a, b;
  dis->calc(pr.I0, pr.I1, a, cv::noArray(), cv::noArray());
  // The second run has to rebuild whatever was released and still reach the identical flow.
  dis->collectGarbage();
  dis->calc(pr.I0, pr.I1, b, cv::noArray(), cv::noArray());
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

}  // namespace
