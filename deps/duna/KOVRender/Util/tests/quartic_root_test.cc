#include "quartic_root.h"

#include <gtest/gtest.h>

namespace {

struct RootCase {
  double c[5];
  double lo, hi;
  double expected;
  double tolerance;
};

TEST(QuarticRoot, PicksTheFirstCandidateInRange) {
  const RootCase cases[] = {
      // Roots 1, 2, 3, 4: the candidate order gives 2 first.
      {{24, -50, 35, -10, 1}, 0, 10, 2, 1e-9},
      {{24, -50, 35, -10, 1}, 2.5, 10, 3, 1e-9},
      // Within 1e-4 below the lower end still counts.
      {{24, -50, 35, -10, 1}, 4.00005, 10, 4, 1e-9},
      // The real part of the complex roots +-i comes before the real root 1.
      {{-1, 0, 0, 0, 1}, 0, 2, 0, 1e-9},
      // No fourth-degree term: no root.
      {{-6, 11, -6, 1, 0}, 0, 10, -1, 0},
      // Roots 1..4 but none in range.
      {{24, -50, 35, -10, 1}, 5, 10, -1, 0},
  };
  for (const auto& rc : cases) {
    EXPECT_NEAR(kovrender::SolveQuarticRootInRange(rc.c[0], rc.c[1], rc.c[2], rc.c[3], rc.c[4], rc.lo, rc.hi),
                rc.expected, rc.tolerance)
        << rc.c[0] << " " << rc.lo << ".." << rc.hi;
  }
}

TEST(QuarticRoot, InvertsAnIncreasingLensPolynomial) {
  // Image height h(t) = t + 1e-4 t^2 - 1e-6 t^3 + 1e-9 t^4, inverted at a height of 60.
  const double k[5] = {0, 1, 1e-4, -1e-6, 1e-9};
  const double t = kovrender::SolveQuarticRootInRange(k[0] - 60, k[1], k[2], k[3], k[4], 0, 100);
  ASSERT_GT(t, 0);
  EXPECT_NEAR(k[0] + k[1] * t + k[2] * t * t + k[3] * t * t * t + k[4] * t * t * t * t, 60, 1e-6);
}

}  // namespace
