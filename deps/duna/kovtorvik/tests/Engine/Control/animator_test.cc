/*
 * Checks the easing curves and the keyframe animator built on them. BeginWith sets the value at
 * fraction 0, Keyframe adds later points with an optional curve, and Update turns a given fraction
 * or the time since Start into a value. The death tests fix the order in which these calls must
 * come.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "Engine/Control/Animator.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace animator_test {

TEST(Interpolator, ValuesAtZeroHalfOne) {
  // The factor is doubled in the exponent: at 0.5, factor 1 gives 1 − 0.5² = 0.75.
  DecelerateInterpolator dec1(1.0f), dec2(2.0f);
  AccelerateDecelerateInterpolator acc;
  struct Case {
    const Interpolator* interp;
    float at0, atHalf, at1;
  } cases[] = {
      {&dec1, 0.0f, 0.75f, 1.0f},
      {&dec2, 0.0f, 0.9375f, 1.0f},  // 1 − 0.5⁴
      {&acc, 0.0f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.interp->GetInterpolation(0.0f), c.at0, 1e-6f);
    EXPECT_NEAR(c.interp->GetInterpolation(0.5f), c.atHalf, 1e-6f);
    EXPECT_NEAR(c.interp->GetInterpolation(1.0f), c.at1, 1e-6f);
  }
  // The curve is (1 − cos(πt)) / 2. At a quarter, cos(π/4) = √0.5, which gives about 0.146.
  EXPECT_NEAR(acc.GetInterpolation(0.25f), 0.5f - std::sqrt(0.5f) / 2, 1e-6f);
}

TEST(Animator, KeyframePairsInterpolateThroughTheLaterKeyframe) {
  Animator<glm::vec2> anim;
  anim.BeginWith(glm::vec2(0, 10))
      .Keyframe(0.5f, glm::vec2(1, 20))
      .Keyframe(1.0f, glm::vec2(3, 20), std::make_shared<DecelerateInterpolator>(1.0f));
  // Fractions outside 0 to 1 give the first or last value. 0.25 lies halfway between the points at
  // 0 and 0.5, so both components are halfway too: (0.5, 15).
  struct Case {
    float fraction;
    glm::vec2 value;
  } cases[] = {
      {-1.0f, {0, 10}}, {0.0f, {0, 10}},  {0.25f, {0.5f, 15}}, {0.5f, {1, 20}},
      {0.75f, {2.5f, 20}},  // decelerated: 1 + 0.75 · 2
      {1.0f, {3, 20}},  {2.0f, {3, 20}},
  };
  for (const Case& c : cases) {
    const glm::vec2 v = anim.Update(c.fraction);
    EXPECT_NEAR(v.x, c.value.x, 1e-5f) << c.fraction;
    EXPECT_NEAR(v.y, c.value.y, 1e-5f) << c.fraction;
  }
}

TEST(Animator, FinishesAtFractionOneAndRestartSaysSo) {
  // With a duration of 0 the first Update after Start already lands on the last keyframe.
  Animator<glm::vec4> anim(0);
  EXPECT_FALSE(anim.IsRunning());
  anim.BeginWith(glm::vec4(0.0f)).Keyframe(1.0f, glm::vec4(1, 2, 3, 4), std::make_shared<AccelerateDecelerateInterpolator>());
  testing::internal::CaptureStdout();
  anim.Start();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(anim.IsRunning());
  EXPECT_FALSE(anim.IsFinished());
  EXPECT_EQ(anim.Update(), glm::vec4(1, 2, 3, 4));
  EXPECT_TRUE(anim.IsFinished());

  // So long a duration keeps the Update right after Start near fraction 0, far from the end value
  // 4 of w.
  anim.SetDuration(3600LL * 1000 * 1000);
  testing::internal::CaptureStdout();
  anim.Start();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Animator: start again\n");
  EXPECT_FALSE(anim.IsFinished());
  const glm::vec4 early = anim.Update();
  EXPECT_FALSE(anim.IsFinished());
  EXPECT_LT(early.w, 0.01f);
}

TEST(AnimatorDeath, Misuse) {
  Animator<float> anim;
  EXPECT_TORVIK_DEATH(anim.Keyframe(0.5f, 1.0f), "Animator: must call BeginWith before @method Keyframe\n");
  anim.BeginWith(0.0f);
  EXPECT_TORVIK_DEATH(anim.Update(0.5f), "Animator: must set at least one keyframe with @method Keyframe\n");
  anim.Keyframe(0.6f, 1.0f);
  // Fractions may not go down: 0.4 after 0.6 is refused.
  EXPECT_TORVIK_DEATH(anim.Keyframe(0.4f, 2.0f),
                      "Animator: Keyframe fraction small than the previous one, current: 0.40, prev: 0.60\n");
}

}  // namespace animator_test
}  // namespace Torvik
