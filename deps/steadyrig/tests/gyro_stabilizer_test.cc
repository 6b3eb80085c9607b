/*
 * Queries a GyroStabilizer built from short rings of times and rotations, for one time or a whole
 * list, and checks the interpolated attitude together with the status. The cases fix what happens
 * off the ends of the track, on equal times, on opposite quaternion signs and on rings with too
 * few entries.
 */
#include "gyro_stabilizer.h"

#include <gtest/gtest.h>

#include "quat_test_util.h"

namespace zor {
namespace Stabilizer {
namespace {

using test::AboutAxis;
using test::SameCoeffs;
using test::SameRotation;

const Eigen::Vector3d kZ = Eigen::Vector3d::UnitZ();

// Samples pushed into rings whose storage has wrapped: two slots were filled
// and dropped first, so element 0 does not sit at storage[0].
GyroStabilizer Make(const std::vector<double>& times, const QuaternionList& rotations) {
  // Two samples make the capacity 3: the two drops leave the head at slot 2, so the first sample
  // lands there and the second wraps round to slot 0.
  const size_t capacity = std::max(times.size(), rotations.size()) + 1;
  RotationRing r(capacity);
  TimestampRing t(capacity);
  for (int i = 0; i < 2; ++i) {
    r.push_back(Eigen::Quaterniond(0, 1, 0, 0));
    t.push_back(-100);
  }
  r.pop_front(), r.pop_front(), t.pop_front(), t.pop_front();
  for (const auto& q : rotations) r.push_back(q);
  for (double v : times) t.push_back(v);
  return GyroStabilizer(std::move(r), std::move(t));
}

// Status 0 covers times before the last sample, even those before the first, and 3 starts at the
// last time itself, from where the newest rotation is returned.
TEST(GyroStabilizerTest, SingleQueryStatusAndSlerp) {
  auto s = Make({0, 1}, {Eigen::Quaterniond::Identity(), AboutAxis(90, kZ)});
  struct Case {
    double t;
    int status;
    Eigen::Quaterniond q;
  } cases[] = {
      {0.5, 0, AboutAxis(45, kZ)},
      {0.25, 0, AboutAxis(22.5, kZ)},
      {-1, 0, Eigen::Quaterniond::Identity()},  // h clamped to 0
      {1, 3, AboutAxis(90, kZ)},
      {2, 3, AboutAxis(90, kZ)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    Eigen::Quaterniond q;
    EXPECT_EQ(s.getSmoothedQuaternion(q, c.t), c.status);
    EXPECT_TRUE(SameCoeffs(q, c.q));
  }
  EXPECT_EQ(s.getAheadTimestamp(), 0);
  EXPECT_EQ(s.getTailTimestamp(), 1);
}

TEST(GyroStabilizerTest, EqualTimesDoNotDivideByZero) {
  // The first interval has length 0, so a plain (t - t0) / (t1 - t0) would divide -0.5 by 0.
  auto s = Make({1, 1, 2}, {AboutAxis(10, kZ), AboutAxis(20, kZ), AboutAxis(30, kZ)});
  Eigen::Quaterniond q;
  EXPECT_EQ(s.getSmoothedQuaternion(q, 0.5), 0);
  EXPECT_TRUE(q.coeffs().allFinite());
  EXPECT_TRUE(SameCoeffs(q, AboutAxis(10, kZ)));
}

TEST(GyroStabilizerTest, OppositeSignsOfOneRotationTakeNoDetour) {
  const Eigen::Quaterniond q = AboutAxis(30, Eigen::Vector3d::UnitX());
  const Eigen::Quaterniond minus(-q.w(), -q.x(), -q.y(), -q.z());
  // At t = 0.5 a plain blend of these two would cancel to a zero quaternion.
  auto s = Make({0, 1}, {q, minus});
  for (double t : {0.1, 0.5, 0.9}) {
    Eigen::Quaterniond out;
    EXPECT_EQ(s.getSmoothedQuaternion(out, t), 0);
    EXPECT_TRUE(SameCoeffs(out, q)) << t;
  }
}

TEST(GyroStabilizerTest, FewerThanTwoTimes) {
  auto none = Make({}, {});
  // Starts as a half turn about x, so the identity expected below must have been written by the
  // call.
  Eigen::Quaterniond q(0, 1, 0, 0);
  EXPECT_EQ(none.getSmoothedQuaternion(q, 3), 2);
  EXPECT_TRUE(SameCoeffs(q, Eigen::Quaterniond::Identity()));
  QuaternionList out{Eigen::Quaterniond::Identity()};
  EXPECT_EQ(none.getMultipleQuaternions({1, 2}, out), -1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(none.getAheadTimestamp(), 0);
  EXPECT_EQ(none.getTailTimestamp(), 0);

  const Eigen::Quaterniond stored = AboutAxis(40, kZ);
  auto one = Make({5}, {stored});
  for (double t : {-10.0, 5.0, 50.0}) {
    EXPECT_EQ(one.getSmoothedQuaternion(q, t), 2);
    EXPECT_TRUE(SameCoeffs(q, stored));
  }
  EXPECT_EQ(one.getMultipleQuaternions({1, 5, 9}, out), 0);
  ASSERT_EQ(out.size(), 3u);
  for (const auto& e : out) EXPECT_TRUE(SameCoeffs(e, stored));
}

TEST(GyroStabilizerTest, MultipleQueryAgreesWithSingleIncludingTheLastInterval) {
  const std::vector<double> times = {0, 0.1, 0.25, 0.3, 0.6};
  QuaternionList rotations;
  for (int i = 0; i < 5; ++i) rotations.push_back(AboutAxis(17.0 * i, Eigen::Vector3d(1, 2, 3)));
  // Doubling the length shows that a stored length is not passed on to the result.
  rotations[0].coeffs() *= 2;  // stored unnormalised
  auto s = Make(times, rotations);

  AlignedVector<double> queries = {-0.5, -0.1, 0, 0.05, 0.1, 0.2, 0.28, 0.3, 0.45, 0.59, 0.6, 0.9};
  QuaternionList out;
  ASSERT_EQ(s.getMultipleQuaternions(queries, out), 0);
  ASSERT_EQ(out.size(), queries.size());
  EXPECT_TRUE(SameCoeffs(out[0], rotations[0].normalized()));  // before every sample
  EXPECT_TRUE(SameCoeffs(out[1], rotations[0].normalized()));
  for (size_t i = 2; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i]);
    Eigen::Quaterniond single;
    s.getSmoothedQuaternion(single, queries[i]);
    EXPECT_TRUE(SameCoeffs(out[i], single));
  }
  // Query 8 is 0.45, halfway from 0.3 to 0.6.
  EXPECT_TRUE(SameRotation(out[8], rotations[3].slerp(0.5, rotations[4])));  // inside the last interval
}

TEST(GyroStabilizerTest, TimesWithoutRotationsThrowAndReleaseTheLock) {
  TimestampRing t(4);
  // Two times, so that the short-list answer with status 2 is not taken and the empty rotation
  // ring is really read.
  t.push_back(0), t.push_back(1);
  GyroStabilizer s(RotationRing(4), std::move(t));
  Eigen::Quaterniond q;
  for (int i = 0; i < 2; ++i) {  // a second call would deadlock on a held lock
    // EXPECT_THROW checks only the type; the message needs a catch.
    try {
      s.getSmoothedQuaternion(q, 0.5);
      ADD_FAILURE() << "no throw";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Deque: cannot access element in empty deque");
    }
  }
  QuaternionList out;
  EXPECT_THROW(s.getMultipleQuaternions({0.5}, out), std::out_of_range);
}

}  // namespace
}  // namespace Stabilizer
}  // namespace zor
