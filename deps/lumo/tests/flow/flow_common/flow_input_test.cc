// What the flow engines and the facade take from their callers: flows with
// non-finite values, empty outputs, images that change size.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "../flow_fixtures.h"
#include "dis_flow.h"
#include "fds_flow.h"
#include "inverse_search.h"
#include "optical_flow.h"
#include "ring_flow.h"

namespace {

namespace fx = flow_fixtures;
using lumo::of::OpticalFlow;

// Width first: 96 columns and 64 rows, so the cv::Rect(0, 0, 48, 64) set in the motion maps below
// is exactly the left half.
const cv::Size kSize(96, 64);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A starting flow of 1.5 px right with one bad value in every 7th component.
cv::Mat StartFlow(float bad) {
  // A freshly allocated Mat has no row padding, so one float pointer can run over all 96 * 64 * 2
  // = 12288 components.
  cv::Mat flow(kSize, CV_32FC2, cv::Scalar(1.5f, 0.f));
  float* v = flow.ptr<float>();
  // The step is odd, so the bad values fall on both components in turn: index 0 is the x flow of
  // pixel 0, 7 the y flow of pixel 3, 14 the x flow of pixel 7.
  for (size_t i = 0; i < flow.total() * 2; i += 7) v[i] = bad;
  return flow;
}

// In quiet mode checkRange returns false instead of throwing. NaN and the infinities fail it, as
// does a finite value outside the range.
bool AllFinite(const cv::Mat& flow) { return cv::checkRange(flow, true, nullptr, -1e6, 1e6); }

using Engine = std::function<void(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow)>;

// Each engine runs twice on the same pair. The two start flows differ only in the planted
// components, 0 in one and the bad value in the other, so equal results mean the bad value was
// read as zero.
TEST(FlowInput, NonFiniteStartFlowCountsAsZero) {
  const fx::Pair pr = fx::Warp(fx::TexturedImage(kSize, 5), fx::Translation(2.f, 0.f));
  cv::Mat motion(kSize, CV_8U, cv::Scalar(0));
  // Half of the map is set and half is zero, so one run meets both kinds of pixel.
  motion(cv::Rect(0, 0, 48, 64)).setTo(255);
  const struct {
    const char* name;
    Engine run;
  } engines[] = {
      {"DIS",
       [&](const cv::Mat& a, const cv::Mat& b, cv::Mat& f) {
         // The engine is created inside the lambda, so no engine object carries state from the
         // zeroed run into the run with bad values.
         lumo::flow::DISOpticalFlow::create(1)->calc(a, b, f, cv::noArray(), motion);
       }},
      {"FDS",
       [&](const cv::Mat& a, const cv::Mat& b, cv::Mat& f) {
         lumo::flow::FDSFlow::create(1)->calc(a, b, f, cv::noArray(), motion);
       }},
      {"RingFlow",
       [&](const cv::Mat& a, const cv::Mat& b, cv::Mat& f) {
         lumo::flow::RingFlow(lumo::flow::RingFlow::kHintAny).calc(a, b, f, motion);
       }},
  };
  for (const auto& e : engines) {
    for (float bad : {kNaN, kInf, -kInf}) {
      SCOPED_TRACE(std::string(e.name) + " with " + std::to_string(bad));
      cv::Mat zeroed = StartFlow(0.f), flow = StartFlow(bad);
      e.run(pr.I0, pr.I1, zeroed);
      e.run(pr.I0, pr.I1, flow);
      // The size must hold before the norm below, which throws on Mats of different sizes.
      ASSERT_EQ(flow.size(), kSize);
      // Finiteness needs its own check, since comparisons with NaN are false and a maximum norm
      // need not show one.
      EXPECT_TRUE(AllFinite(flow));
      EXPECT_EQ(cv::norm(flow, zeroed, cv::NORM_INF), 0.0);
    }
  }
}

// Start flows at the float limits are finite but far outside any image: the
// samples they lead to stay inside the levels.
TEST(FlowInput, RingFlowTakesStartFlowsAtTheFloatLimits) {
  const fx::Pair pr = fx::Warp(fx::TexturedImage(kSize, 5), fx::Translation(2.f, 0.f));
  cv::Mat motion(kSize, CV_8U, cv::Scalar(0));
  motion(cv::Rect(0, 0, 48, 64)).setTo(255);
  for (float bad : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
    SCOPED_TRACE(bad);
    // The largest float passes a finiteness test, so the rule of the test above does not turn it
    // into zero. Doubling it already gives infinity.
    cv::Mat flow = StartFlow(bad);
    lumo::flow::RingFlow(lumo::flow::RingFlow::kHintAny).calc(pr.I0, pr.I1, flow, motion);
    // Only the shape of the result is checked; the flow values themselves are left open.
    ASSERT_EQ(flow.size(), kSize);
    ASSERT_EQ(flow.type(), CV_32FC2);
  }
}

// The seam blender's FDS facade.
OpticalFlow FdsFacade() {
  OpticalFlow of(lumo::of::kFDS, false);
  // The blur is set before init, so it is already in place when init runs.
  of.blurSigma = 0.8f;
  of.init(lumo::of::kFDS, 0, 0);
  return of;
}

// An empty output must give exactly the flow that a zero output gives, on each of the three call
// paths.
TEST(FlowInput, FdsFacadeSizesEmptyOutputs) {
  const fx::Pair pr = fx::Warp(fx::TexturedImage(kSize, 9), fx::Translation(2.f, 0.f));
  // Covers x 16 to 79 and y 12 to 51, which keeps the image borders out of the means.
  const cv::Rect inner(16, 12, 64, 40);
  const struct {
    const char* name;
    bool motion, reset;
  } paths[] = {{"calc", false, false}, {"calc with reset", false, true}, {"calcWithMotion", true, false}};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    // The outputs come in as Mat headers by value, so buffers allocated during the calls reach the
    // caller only through the returned pair.
    auto run = [&](cv::Mat f, cv::Mat b) {
      OpticalFlow of = FdsFacade();
      of.resetFlow = p.reset;
      // A motion call on a new facade takes the first call's path, so a second call is needed to
      // reach the motion path.
      for (int k = 0; k < (p.motion ? 2 : 1); ++k) {
        cv::Mat I0 = pr.I0.clone(), I1 = pr.I1.clone();
        if (p.motion)
          of.calcWithMotion(I0, I1, f, b);
        else
          of.calc(I0, I1, f, b);
      }
      return std::make_pair(f, b);
    };
    const auto empty = run(cv::Mat(), cv::Mat());
    const auto zero = run(cv::Mat::zeros(kSize, CV_32FC2), cv::Mat::zeros(kSize, CV_32FC2));
    ASSERT_EQ(empty.first.size(), kSize);
    ASSERT_EQ(empty.second.size(), kSize);
    EXPECT_EQ(cv::norm(empty.first, zero.first, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(empty.second, zero.second, cv::NORM_INF), 0.0);
    // The equality checks would also pass if both runs returned zeros. The known shift of 2 px
    // rules that out: +2 forward, -2 backward.
    EXPECT_NEAR(cv::mean(empty.first(inner))[0], 2.0, 0.5);
    EXPECT_NEAR(cv::mean(empty.second(inner))[0], -2.0, 0.5);
  }
}

// The RingFlow engines take the outputs as the prior of a motion call: one that is not
// a flow of the image's size starts as a zero flow, as in the FDS facade.
TEST(FlowInput, RingFacadeMotionCallSizesItsOutputs) {
  const fx::Pair pr = fx::Warp(fx::TexturedImage(kSize, 9), fx::Translation(2.f, 0.f));
  auto run = [&](cv::Mat f, cv::Mat b) {
    OpticalFlow of(lumo::of::kRingFlow, false);
    cv::Mat f0, b0, I0 = pr.I0.clone(), I1 = pr.I1.clone();
    // This first call uses outputs of its own, so that f and b are first seen by the second call,
    // where they are the prior.
    of.calcWithMotion(I0, I1, f0, b0);
    I0 = pr.I0.clone();
    I1 = pr.I1.clone();
    of.calcWithMotion(I0, I1, f, b);
    return std::make_pair(f, b);
  };
  const auto zero = run(cv::Mat::zeros(kSize, CV_32FC2), cv::Mat::zeros(kSize, CV_32FC2));
  // Each case breaks one condition: no data, the right type at 12 x 10 pixels, the right size with
  // one channel. The fill of 1 differs from the zero prior it is compared with.
  const struct {
    const char* name;
    cv::Mat flow;
  } outputs[] = {{"empty", cv::Mat()},
                 {"smaller", cv::Mat(10, 12, CV_32FC2, cv::Scalar(1.f, 1.f))},
                 {"one channel", cv::Mat(kSize, CV_32F, cv::Scalar(1.f))}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.name);
    std::pair<cv::Mat, cv::Mat> got;
    // Copying a Mat shares its pixels. The clones give the forward and backward outputs separate
    // buffers and leave the table unchanged.
    ASSERT_NO_THROW(got = run(o.flow.clone(), o.flow.clone()));
    ASSERT_EQ(got.first.size(), kSize);
    ASSERT_EQ(got.second.type(), CV_32FC2);
    EXPECT_EQ(cv::norm(got.first, zero.first, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(got.second, zero.second, cv::NORM_INF), 0.0);
  }
}

TEST(FlowInput, MotionCallAfterSizeChangeStartsOver) {
  // A new size goes through the first call's path, as a fresh facade would.
  const cv::Size sizes[] = {kSize, cv::Size(128, 80)};
  for (int algo : {lumo::of::kDIS, lumo::of::kFDS, lumo::of::kRingFlow}) {
    SCOPED_TRACE(algo);
    OpticalFlow of(static_cast<lumo::of::Algo>(algo), false);
    if (algo == lumo::of::kFDS) of.init(lumo::of::kFDS, 0, 0);
    // The outputs live through all rounds, so after each change of size they arrive with the
    // previous size.
    cv::Mat f, b;
    // The second round returns to 96 x 64 after 128 x 80, so a size used earlier must start over
    // as well.
    for (int round = 0; round < 2; ++round) {
      for (const cv::Size& size : sizes) {
        const fx::Pair pr = fx::Warp(fx::TexturedImage(size, 11), fx::Translation(2.f, 0.f));
        for (int k = 0; k < 2; ++k) {
          cv::Mat I0 = pr.I0.clone(), I1 = pr.I1.clone();
          ASSERT_NO_THROW(of.calcWithMotion(I0, I1, f, b)) << size;
          ASSERT_EQ(f.size(), size);
          ASSERT_EQ(b.size(), size);
          // The stored previous images must have followed the new size, or the next motion call
          // would compare images of different sizes.
          EXPECT_EQ(of.prevI0.size(), size);
          EXPECT_EQ(of.prevI1.size(), size);
          // The second call of a size runs the motion path with a map of that size.
          if (k == 1) EXPECT_EQ(of.motionMask.size(), size);
          EXPECT_TRUE(AllFinite(f));
        }
      }
    }
  }
}

TEST(FlowInput, CoarsestScaleOfEmptySidesOrPatches) {
  // The result is -1 where there is no usable scale: an empty side, a patch of zero or less, or a
  // side shorter than the patch, as 7 rows against 8.
  const struct {
    int rows, cols, patch, expected;
  } cases[] = {{0, 0, 8, -1}, {0, 640, 8, -1}, {480, 0, 8, -1}, {480, 640, 0, -1}, {480, 640, -8, -1},
               {7, 640, 8, -1}, {480, 640, 8, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(lumo::flow::AutoCoarsestScale(c.rows, c.cols, c.patch), c.expected)
        << c.rows << "x" << c.cols << " patch " << c.patch;
}

}  // namespace
