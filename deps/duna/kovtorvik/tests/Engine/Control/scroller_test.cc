/*
 * Checks the scroller that turns a fling's velocity into a duration and a final point, then moves
 * along a spline table as time passes. Fling starts a run, each ComputeScrollOffset updates the
 * current point, and IsRunning turns false at the end or on Cancel. The live tests use the real
 * clock, so they bracket positions instead of expecting exact ones.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Engine/Control/Scroller.h"

namespace Torvik {
namespace scroller_test {

// Passed as a limit, it leaves that side unbounded.
const float inf = std::numeric_limits<float>::infinity();

// The position the spline gives after elapsed microseconds.
float splineX(const Scroller& s, int64_t elapsed) {
  // Also keeps the code below in range: with t under 1, i is at most 99 and i + 1 still a table
  // entry. A duration of 0 returns here before the division.
  if (elapsed >= s.GetDuration()) return s.GetFinalX();
  const double t = static_cast<double>(elapsed) / s.GetDuration();
  const int i = static_cast<int>(100 * t);
  const float d0 = Scroller::SplinePosition(i), d1 = Scroller::SplinePosition(i + 1);
  // Entries are 1/100 apart, so the factor 100 turns the rest into a share of one step. For t =
  // 0.505, i is 50 and the rest 0.005, half of the way to entry 51.
  const double coef = d0 + (t - i / 100.0) * (d1 - d0) * 100.0;
  return static_cast<float>(s.GetStartX() + coef * (s.GetFinalX() - s.GetStartX()));
}

TEST(Scroller, SplineTableRisesFromZeroToOne) {
  Scroller s;
  EXPECT_NEAR(Scroller::SplinePosition(0), 0.0000229f, 0.000002f);
  EXPECT_NEAR(Scroller::SplinePosition(50), 0.8584f, 0.0001f);
  EXPECT_NEAR(Scroller::SplinePosition(99), 0.99996f, 0.00001f);
  EXPECT_EQ(Scroller::SplinePosition(100), 1.0f);
  // The strict rise is what lets the live test treat an earlier time as a lower bound.
  for (int i = 1; i <= 100; i++) EXPECT_GT(Scroller::SplinePosition(i), Scroller::SplinePosition(i - 1)) << i;
}

TEST(Scroller, FlingOf1000) {
  struct Case {
    float maxX;
    float finalX;
  } cases[] = {{inf, 296.811f}, {100.0f, 100.0f}};
  // The limit of 100 cuts only the final point; the duration stays that of the free fling.
  for (const Case& c : cases) {
    Scroller s;
    EXPECT_FALSE(s.IsRunning());
    s.Fling(0, 0, 1000, 0, -inf, c.maxX, -inf, inf);
    EXPECT_TRUE(s.IsRunning());
    EXPECT_NEAR(s.GetDuration(), 848030, 100);
    EXPECT_NEAR(s.GetFinalX(), c.finalX, 0.01f);
    EXPECT_EQ(s.GetFinalY(), 0.0f);
    EXPECT_EQ(s.GetStartX(), 0.0f);
  }
}

TEST(Scroller, LiveFlingFollowsSplineAndEndsAtFinalPoint) {
  Scroller s;
  s.Fling(10, 20, 600, -800, -inf, inf, -inf, inf);
  // Direction (0.6, -0.8); the path is the same as for speed 1000.
  EXPECT_NEAR(s.GetFinalX(), 10 + 0.6f * 296.811f, 0.02f);
  EXPECT_NEAR(s.GetFinalY(), 20 - 0.8f * 296.811f, 0.02f);
  int steps = 0;
  // The step limit ends the loop should the scroller never stop.
  while (s.IsRunning() && steps < 100000) {
    // The time the scroller uses lies between these two readings, and x grows with time, so its
    // position has to lie between lo and hi.
    const int64_t before = Clock::Now() - s.GetStartTime();
    s.ComputeScrollOffset();
    const int64_t after = Clock::Now() - s.GetStartTime();
    const float lo = splineX(s, before), hi = splineX(s, after);
    EXPECT_GE(s.GetCurrentX(), lo - 1e-3f);
    EXPECT_LE(s.GetCurrentX(), hi + 1e-3f);
    // Straight line from start to final.
    EXPECT_NEAR((s.GetCurrentY() - 20) * 0.6f, -(s.GetCurrentX() - 10) * 0.8f, 0.01f);
    steps++;
    ::usleep(5000);
  }
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.GetCurrentX(), s.GetFinalX());
  EXPECT_EQ(s.GetCurrentY(), s.GetFinalY());
}

TEST(Scroller, BoundedFlingNeverPassesTheBound) {
  Scroller s;
  s.Fling(0, 0, 1000, 0, -inf, 100, -inf, inf);
  int steps = 0;
  while (s.IsRunning() && steps < 100000) {
    s.ComputeScrollOffset();
    // Checked at each step, since an overshoot halfway would not show in the final position.
    EXPECT_LE(s.GetCurrentX(), 100.0f);
    steps++;
    ::usleep(5000);
  }
  EXPECT_EQ(s.GetCurrentX(), 100.0f);
}

TEST(Scroller, CancelAndZeroVelocity) {
  Scroller s;
  s.Fling(5, 5, 0, 3000, -inf, inf, -inf, inf);
  s.ComputeScrollOffset();
  s.Cancel();
  EXPECT_FALSE(s.IsRunning());
  // Cancel sets the points to 0; it does not keep the start (5, 5) or the place reached.
  EXPECT_EQ(s.GetCurrentX(), 0.0f);
  EXPECT_EQ(s.GetCurrentY(), 0.0f);
  EXPECT_EQ(s.GetFinalY(), 0.0f);

  // Without velocity the limits still apply: x = 5 is below its maximum 6 and stays, y = 7 is
  // below its minimum 8.
  s.Fling(5, 7, 0, 0, -inf, 6, 8, inf);
  EXPECT_EQ(s.GetDuration(), 0);
  EXPECT_EQ(s.GetFinalX(), 5.0f);
  EXPECT_EQ(s.GetFinalY(), 8.0f);  // raised to its minimum
  // Even a fling of no length runs until the next ComputeScrollOffset, which moves to the final
  // point and stops.
  EXPECT_TRUE(s.IsRunning());
  s.ComputeScrollOffset();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.GetCurrentY(), 8.0f);
}

}  // namespace scroller_test
}  // namespace Torvik
