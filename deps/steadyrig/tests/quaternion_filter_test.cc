/*
 * Compares the box filter with a direct average of each window, on tracks whose quaternion signs
 * alternate. The direct form is slow but simple, and shows whether the running sum adds and drops
 * the right samples. Other cases cover tracks too short to filter, outputs longer than the input
 * and filtering in place.
 */
#include "quaternion_filter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "quat_test_util.h"

namespace zor {
namespace {

using test::AboutAxis;
using test::SameCoeffs;
using test::SameRotation;

// A wandering track; every other sample has its sign flipped, which the
// average must not notice.
QuaternionList Track(int n) {
  QuaternionList qs;
  for (int i = 0; i < n; ++i) {
    Eigen::Quaterniond q = AboutAxis(7.0 * i + 3.0 * (i % 3), Eigen::Vector3d(1, 0.5 * (i % 4), 2));
    if (i % 2) q.coeffs() = -q.coeffs();
    qs.push_back(q);
  }
  return qs;
}

// Both ends are included: from 1 to 9 averages nine samples.
Eigen::Quaterniond WindowAverage(const QuaternionList& in, int from, int to) {
  QuaternionList window(in.begin() + from, in.begin() + to + 1);
  return averageQuaternions(window);
}

TEST(QuaternionFilterTest, AverageIgnoresSign) {
  const Eigen::Quaterniond q = AboutAxis(50, Eigen::Vector3d(0, 1, 1));
  QuaternionList pair{q, Eigen::Quaterniond(-q.coeffs())};
  const Eigen::Quaterniond avg = averageQuaternions(pair);
  EXPECT_NEAR(avg.norm(), 1.0, 1e-12);
  EXPECT_TRUE(SameRotation(avg, q));

  QuaternionList around{AboutAxis(-10, Eigen::Vector3d::UnitZ()), AboutAxis(10, Eigen::Vector3d::UnitZ())};
  EXPECT_TRUE(SameRotation(averageQuaternions(around), Eigen::Quaterniond::Identity()));
}

TEST(QuaternionFilterTest, EachOutputAveragesAWindowCentredOnIt) {
  struct Case {
    // k is the smaller of window / 2 and n / 2 - 1: for n = 11 and window 20 that is min(10, 4) =
    // 4, for n = 17 and window 6 it is min(3, 7) = 3.
    int n, window, k;
  } cases[] = {{11, 20, 4}, {17, 6, 3}, {9, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const QuaternionList in = Track(c.n);
    QuaternionList out;
    QuaternionBoxFilter(c.window, in, out);
    ASSERT_EQ(out.size(), in.size());
    for (int i = 0; i < c.n; ++i) {
      // The distance to the nearer end limits the window: with n = 11 and k = 4, out[1] averages 0
      // to 2 and out[9] averages 8 to 10.
      const int half = std::min({i, c.n - 1 - i, c.k});
      EXPECT_TRUE(SameRotation(out[i], WindowAverage(in, i - half, i + half), 1e-9)) << i;
    }
    if (c.n == 11) EXPECT_TRUE(SameRotation(out[5], WindowAverage(in, 1, 9)));
  }
}

TEST(QuaternionFilterTest, TooShortTracksAreCopied) {
  for (int n : {0, 3, 5, 10}) {  // 10 with window 20: k = 4 and W + 2 = n
    SCOPED_TRACE(n);
    const QuaternionList in = Track(n);
    QuaternionList out;
    QuaternionBoxFilter(20, in, out);
    ASSERT_EQ(out.size(), in.size());
    for (int i = 0; i < n; ++i) EXPECT_TRUE(SameCoeffs(out[i], in[i]));
  }
}

TEST(QuaternionFilterTest, LongerOutputKeepsItsTailAndInPlaceMatches) {
  const QuaternionList in = Track(15);
  QuaternionList separate;
  QuaternionBoxFilter(8, in, separate);

  // A recognisable filler: the call must leave the five elements past the input's end alone.
  QuaternionList longer(20, Eigen::Quaterniond(0, 0, 1, 0));
  QuaternionBoxFilter(8, in, longer);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(SameCoeffs(longer[i], separate[i]));
  for (int i = 15; i < 20; ++i) EXPECT_TRUE(SameCoeffs(longer[i], Eigen::Quaterniond(0, 0, 1, 0)));

  QuaternionList inPlace = in;
  QuaternionBoxFilter(8, inPlace, inPlace);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(SameCoeffs(inPlace[i], separate[i])) << i;
}

}  // namespace
}  // namespace zor
